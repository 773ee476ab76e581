#pragma once
// Global state kept in the user preferences, the member-card display rules and the rule that
// decides whether a confirmation text message may be sent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "src/Utility/VTXMLDocument.h"

inline constexpr const char* kVTNotificationLocationChange = "kVTNotificationLocationChange";

// Write-and-synchronise access to the standard user preferences.
class VTUserDefaults {
 public:
  static void setSharedObject(const rg::Value& value, const std::string& key);  // null removes
  static void setSharedInteger(int64_t value, const std::string& key);
  static void setSharedBool(bool value, const std::string& key);
  static rg::Value sharedObjectForKey(const std::string& key);
  static int64_t sharedIntegerForKey(const std::string& key);
  static bool sharedBoolForKey(const std::string& key);
  // A copy of the dictionary stored under the key; nothing when no dictionary is stored there.
  static std::optional<rg::ValueDict> sharedMutableDictionaryForKey(const std::string& key);
};

class VTGlobal {
 public:
  static void setCurrentCity(
      const std::optional<std::string>& city);  // posts kVTNotificationLocationChange
  static std::optional<std::string> currentCity();
  static void setFilmDisplayMode(int32_t mode);
  static int32_t filmDisplayMode();
  static void setLastMemberCard(const std::optional<std::string>& card);
  static std::optional<std::string> lastMemberCard();
  static void setHasNewest(bool value);
  static bool hasNewest();
  static void setNolongerSeatTips(bool value);
  static bool nolongerSeatTips();
  static void setNolongerFeeFor3DGlassesTips(bool value);
  static bool nolongerFeeFor3DGlassesTips();
  static void setNolongerQCSeatTips1(bool value);
  static bool nolongerQCSeatTips1();
  static void setNolongerQCSeatTips2(bool value);
  static bool nolongerQCSeatTips2();
  // YES once per installed version ("CFBundleShortVersionString").
  static bool isFirstLoad();

  // "%.2f点" for a points card, else "￥%.2f".
  static std::string calDisplayDiscount(double price, const VTXMLElementPtr& cardInfo);
  static bool isDisplayDiscountWithCardInfo(const VTXMLElementPtr& cardInfo);
  // Operation types 0..6; the last matching smsIdentity decides.
  static bool allowSendingMessage(const VTXMLElementPtr& cinemaConfig, int typeKey);
  static bool allowSendingMessage(const std::shared_ptr<VTXMLDocument>& cinemaConfig, int typeKey);
};
