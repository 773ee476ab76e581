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
  // The held dictionary is a mutable copy: replaces (or with nothing removes) one entry.
  static void setValueForKey(const std::string& key, std::optional<rg::Value> value);

  // Triple-DES (CBC, PKCS#7 padding, the key text's first 24 UTF-8 bytes, zero-filled when
  // shorter, and the program's 8-character vector). Operation 0 encrypts the text's UTF-8 bytes
  // and answers Base64; 1 decodes Base64, decrypts and answers the UTF-8 text. Nothing when the
  // input cannot be decoded, decrypted or read as UTF-8, or the operation is neither.
  static std::optional<std::string> TripleDES(const std::string& text, int encryptOrDecrypt,
                                              const std::string& key);
};
