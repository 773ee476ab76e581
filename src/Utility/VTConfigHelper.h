#pragma once
// The build's application configuration ("AppConfig", flat keys such as "WSConfigure.USER_ID")
// and member-card information ("MemberCardInfo"), read once and kept for the process.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class VTConfigHelper {
 public:
  // The same dictionary object on every call; empty when "AppConfig" is missing or unreadable.
  static const rg::ValueDict& sharedConfig();
  // Reads "AppConfig" again (first use does this).
  static void initConfig();
  // Nothing when "MemberCardInfo" is missing.
  static const std::optional<rg::ValueDict>& getMemberCardInfo();

  // The text under a flat key, "" when absent.
  static std::string stringForKey(const std::string& key);
};
