/*
 * Keeps the app's global settings in the standard preferences. Every write through VTUserDefaults
 * is synchronised at once, and VTGlobal's setters go through those helpers. One exception is
 * isFirstLoad, which writes without synchronising. The file also formats a member card's display
 * price and decides from a cinema configuration whether a confirmation text message may be sent
 * for an operation type.
 */
#include "src/Utility/VTGlobal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"

namespace {
rg::Preferences& prefs() { return rg::Preferences::standard(); }
// A stored null, or no stored value at all, gives nothing. Anything else is read as text.
std::optional<std::string> optText(const std::string& key) {
  auto v = prefs().objectForKey(key);
  if (v.isNull()) return std::nullopt;
  return v.asString();
}
// Storing nothing removes the key, because setSharedObject treats a null value as removal.
void setOptText(const std::string& key, const std::optional<std::string>& value) {
  VTUserDefaults::setSharedObject(value ? rg::Value(*value) : rg::Value(), key);
}
// Formats one double into a 64-byte buffer. snprintf cuts longer output short and still ends the
// string.
std::string format2(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}
}  // namespace

// Each write is synchronised straight away, so a fresh reader of the preferences file sees it.
void VTUserDefaults::setSharedObject(const rg::Value& value, const std::string& key) {
  if (value.isNull())
    prefs().removeObject(key);
  else
    prefs().setObject(key, value);
  prefs().synchronize();
}
void VTUserDefaults::setSharedInteger(int64_t value, const std::string& key) {
  prefs().setObject(key, rg::Value(static_cast<long long>(value)));
  prefs().synchronize();
}
void VTUserDefaults::setSharedBool(bool value, const std::string& key) {
  prefs().setObject(key, rg::Value(value));
  prefs().synchronize();
}
rg::Value VTUserDefaults::sharedObjectForKey(const std::string& key) {
  return prefs().objectForKey(key);
}
int64_t VTUserDefaults::sharedIntegerForKey(const std::string& key) {
  return prefs().integerForKey(key);
}
bool VTUserDefaults::sharedBoolForKey(const std::string& key) { return prefs().boolForKey(key); }
std::optional<rg::ValueDict> VTUserDefaults::sharedMutableDictionaryForKey(const std::string& key) {
  return prefs().dictionaryForKey(key);
}

// The notification is posted on every call, even when the city does not change.
void VTGlobal::setCurrentCity(const std::optional<std::string>& city) {
  setOptText("current_city", city);
  rg::NotificationCenter::defaultCenter().post(kVTNotificationLocationChange);
}
std::optional<std::string> VTGlobal::currentCity() { return optText("current_city"); }
void VTGlobal::setFilmDisplayMode(int32_t mode) {
  VTUserDefaults::setSharedInteger(mode, "film_display_mode");
}
// Reads 0 when no mode has been stored.
int32_t VTGlobal::filmDisplayMode() {
  return static_cast<int32_t>(prefs().integerForKey("film_display_mode"));
}
void VTGlobal::setLastMemberCard(const std::optional<std::string>& card) {
  setOptText("last_member_card", card);
}
std::optional<std::string> VTGlobal::lastMemberCard() { return optText("last_member_card"); }
// Stored as a boolean value through setSharedObject, so it is synchronised like the other setters.
void VTGlobal::setHasNewest(bool value) {
  VTUserDefaults::setSharedObject(rg::Value(value), "has_newest");
}
bool VTGlobal::hasNewest() { return prefs().boolForKey("has_newest"); }
void VTGlobal::setNolongerSeatTips(bool v) {
  VTUserDefaults::setSharedBool(v, "nolonger_seat_tips");
}
bool VTGlobal::nolongerSeatTips() { return prefs().boolForKey("nolonger_seat_tips"); }
void VTGlobal::setNolongerFeeFor3DGlassesTips(bool v) {
  VTUserDefaults::setSharedBool(v, "nolonger_fee_for_3D_glasses_tips");
}
bool VTGlobal::nolongerFeeFor3DGlassesTips() {
  return prefs().boolForKey("nolonger_fee_for_3D_glasses_tips");
}
void VTGlobal::setNolongerQCSeatTips1(bool v) {
  VTUserDefaults::setSharedBool(v, "nolonger_quellon_cinema_seat_tips1");
}
bool VTGlobal::nolongerQCSeatTips1() {
  return prefs().boolForKey("nolonger_quellon_cinema_seat_tips1");
}
void VTGlobal::setNolongerQCSeatTips2(bool v) {
  VTUserDefaults::setSharedBool(v, "nolonger_quellon_cinema_seat_tips2");
}
bool VTGlobal::nolongerQCSeatTips2() {
  return prefs().boolForKey("nolonger_quellon_cinema_seat_tips2");
}

// Compares the bundle's short version string with the one recorded at the last run. A missing or
// different record returns true and stores the current version.
bool VTGlobal::isFirstLoad() {
  std::string version = rg::Bundle::main().infoValue("CFBundleShortVersionString").asString();
  auto stored = optText("last_run_version_of_application");
  if (stored && *stored == version) return false;
  // Persisted by the platform later, not synchronised at once.
  prefs().setObject("last_run_version_of_application", version);
  return true;
}

// Only the exact text "5" in the card's upgradePolicyCd marks a points card.
bool VTGlobal::isDisplayDiscountWithCardInfo(const VTXMLElementPtr& card) {
  return card && card->valueForKeyPath("upgradePolicyCd.text.#content").text() ==
                     std::optional<std::string>("5");
}

// For a points card, price ÷ discount × 100, rounded to two places. For example, 30 ÷ 0.8 × 100 =
// 3750.00点.
std::string VTGlobal::calDisplayDiscount(double price, const VTXMLElementPtr& card) {
  if (isDisplayDiscountWithCardInfo(card)) {
    auto d = card->valueForKeyPath("gradeDiscount.text.#content").text();
    // A missing or unreadable factor parses as 0 and falls through to the plain price.
    double discount = d ? std::strtod(d->c_str(), nullptr) : 0.0;
    // Without a usable discount factor the plain price is shown.
    if (discount != 0.0 && std::isfinite(discount))
      return format2("%.2f点", std::round(price / discount * 100 * 100) / 100);
  }
  // Rounded to cents before printing: 0.125 × 100 = 12.5, which rounds to 13, giving "￥0.13".
  return format2("￥%.2f", std::round(price * 100) / 100);
}

bool VTGlobal::allowSendingMessage(const VTXMLElementPtr& config, int typeKey) {
  if (!config) return false;
  auto entries = config->valueForKeyPath("smsIdentities.smsIdentity[]").asList();
  if (!entries || entries->empty()) return false;
  // Maps operation types 0 to 6 to smsIdentity typeKey names. Types 0, 4 and 6 all use the same
  // name.
  static const char* const keys[] = {"modifyMemberCardBalance",
                                     "fixTicket",
                                     "resTicket",
                                     "fixPos",
                                     "modifyMemberCardBalance",
                                     "createMemberCard",
                                     "modifyMemberCardBalance"};
  // Types outside 0 to 6 are refused before the table is indexed.
  if (typeKey < 0 || typeKey > 6) return false;
  VTXMLElementPtr match;
  // Every matching entry replaces the previous one, so the last entry with that typeKey decides.
  for (auto& e : *entries)
    if (e->attributeForName("typeKey") == std::optional<std::string>(keys[typeKey])) match = e;
  // Only the exact text "Y" allows sending, so "y" refuses.
  return match && match->attributeForName("isAvailable") == std::optional<std::string>("Y");
}

// A null document refuses. Otherwise its root element is checked.
bool VTGlobal::allowSendingMessage(const std::shared_ptr<VTXMLDocument>& config, int typeKey) {
  return config ? allowSendingMessage(config->rootElement(), typeKey) : false;
}
