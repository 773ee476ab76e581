/*
 * Reads the operator settings from the bundle's EnterpriseConfig.xml into one VTXMLDocument and
 * answers each setting by looking up a key path in it on every call. Plain settings go through
 * textOf, which reads the element's text content. Notices go through notice, which also turns
 * written escape sequences into real line breaks and tabs and may rewrite a lead time from the
 * preferences. The shared instance loads the file when created and registers a reset that reloads
 * it; a file that is missing or does not parse ends the process.
 */
#include "src/Utility/VTEnterpriseConfigHelper.h"

#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTLog.h"

VTEnterpriseConfigHelper& VTEnterpriseConfigHelper::sharedInstance() {
  // Allocated once and never deleted, so the reset callback registered below can always reach it.
  static VTEnterpriseConfigHelper* instance = new VTEnterpriseConfigHelper();
  // A static initializer runs only on the first call, so the reset is registered once; the comma
  // expression registers it and then yields true.
  static const bool registered =
      (rg::registerSharedReset("VTEnterpriseConfigHelper", [] { instance->loadConfigXml(); }),
       true);
  (void)registered;
  return *instance;
}

VTEnterpriseConfigHelper::VTEnterpriseConfigHelper() { loadConfigXml(); }

// Loads nothing; with a null document the text getters answer nothing and the number getters
// answer 0.
VTEnterpriseConfigHelper::VTEnterpriseConfigHelper(std::shared_ptr<VTXMLDocument> document)
    : configDocument_(std::move(document)) {}

void VTEnterpriseConfigHelper::loadConfigXml() {
  rg::Error error;
  std::shared_ptr<VTXMLDocument> doc;
  if (auto path = rg::Bundle::main().pathForResource("EnterpriseConfig", "xml")) {
    if (auto bytes = rg::paths::readFile(*path, &error))
      doc = VTXMLDocument::documentWithData(*bytes, &error);
  } else {
    // Fills the error so that the warning below says why there is no document.
    error = rg::Error("VTXMLErrorDomain", -1, "EnterpriseConfig.xml not found");
  }
  if (!doc) {
    // Nothing can run without the operator configuration.
    VTLog("WARN", "EnterpriseConfig cannot be read: " + error.description);
    std::abort();
  }
  // The held document is replaced only after a successful parse.
  configDocument_ = doc;
}

VTEnterpriseConfigHelper::Text VTEnterpriseConfigHelper::textOf(const std::string& path) const {
  if (!configDocument_) return std::nullopt;
  // The setting "AppCity" is read from "AppCity.text.#content".
  return configDocument_->valueForKeyPath(path + ".text.#content").text();
}

VTEnterpriseConfigHelper::Text VTEnterpriseConfigHelper::notice(const std::string& path, bool tabs,
                                                                bool leadTime) const {
  auto t = textOf(path);
  if (!t) return t;
  // Turns the two characters backslash and n into a real line break; the match ignores case, so a
  // backslash followed by capital N is replaced too.
  std::string s = rg::text::replaceCaseInsensitive(*t, "\\n", "\n");
  if (tabs) s = rg::text::replaceCaseInsensitive(s, "\\t", "\t");
  if (leadTime) {
    auto& prefs = rg::Preferences::standard();
    // The lead time is rewritten only when the preference exists and is positive.
    if (prefs.hasKey("resBeforeShowTime")) {
      int64_t v = prefs.integerForKey("resBeforeShowTime");
      if (v > 0) {
        // Only a "40" that stands as a number of its own is the lead time.
        if (auto re = rg::text::Regex::compile("(?<![0-9])40(?![0-9])"))
          s = re->replaceAll(s, std::to_string(v + 10));
      }
    }
  }
  return s;
}

using Text = VTEnterpriseConfigHelper::Text;
Text VTEnterpriseConfigHelper::appCity() const { return textOf("AppCity"); }

VTEnterpriseConfigHelper::Text VTEnterpriseConfigHelper::named(const Text& setting) {
  if (!setting) return std::nullopt;
  // Trimming lets an element written over several lines still give its bare name.
  std::string name = rg::text::trim(*setting);
  if (name.empty()) return std::nullopt;
  return name;
}
Text VTEnterpriseConfigHelper::feature() const { return textOf("Feature"); }
Text VTEnterpriseConfigHelper::createMemberCardFlg() const { return textOf("CreateMemberCardFlg"); }
Text VTEnterpriseConfigHelper::marketPriceFlg() const { return textOf("MarketPriceFlg"); }
Text VTEnterpriseConfigHelper::unfoldShowFlag() const { return textOf("UnfoldShowFlag"); }
int32_t VTEnterpriseConfigHelper::unfoldShowFlagExNum() const {
  if (!configDocument_) return 0;
  // Reads the exNum attribute; strtol turns "12abc" into 12 and text with no number into 0.
  auto t = configDocument_->valueForKeyPath("UnfoldShowFlag.^exNum").text();
  return t ? static_cast<int32_t>(std::strtol(t->c_str(), nullptr, 10)) : 0;
}
Text VTEnterpriseConfigHelper::loginTime() const { return textOf("LoginTime"); }
Text VTEnterpriseConfigHelper::ticketTypeAutoSelect() const {
  return textOf("TicketTypeAutoSelect");
}
Text VTEnterpriseConfigHelper::memberCardBindingOption() const {
  return textOf("MemberCardBindingOption");
}
Text VTEnterpriseConfigHelper::theatreModule() const { return textOf("TheatreModule"); }
Text VTEnterpriseConfigHelper::cinemaAutoSelect() const { return textOf("CinemaAutoSelect"); }
Text VTEnterpriseConfigHelper::showCinemaScheduleNotice() const {
  return textOf("ShowCinemaScheduleNotice");
}
std::optional<VTXMLElementList> VTEnterpriseConfigHelper::bindMemberCardTipCinema() const {
  if (!configDocument_) return std::nullopt;
  // Every LinkId element under the Cinema element, as a list.
  return configDocument_->valueForKeyPath("BindMemberCardTip.Cinema.LinkId[]").asList();
}
Text VTEnterpriseConfigHelper::MBCInfoOnlyAllowModifyPhoneNum() const {
  return textOf("MBCInfoOnlyAllowModifyPhoneNum");
}
Text VTEnterpriseConfigHelper::MBCBuyTicketsShowConfirmId() const {
  return textOf("MBCBuyTicketsShowConfirmId");
}
Text VTEnterpriseConfigHelper::MBCAllInOne() const { return textOf("MBCAllInOne"); }
Text VTEnterpriseConfigHelper::appDefaultCity() const { return textOf("AppDefaultCity"); }
Text VTEnterpriseConfigHelper::MBCLoginForbidden() const { return textOf("MBCLoginForbidden"); }
Text VTEnterpriseConfigHelper::showFilmPage() const { return textOf("ShowFilmPage"); }
Text VTEnterpriseConfigHelper::copyrightShow() const { return textOf("CopyrightShow"); }
Text VTEnterpriseConfigHelper::showLocationSelectorFirstLaunch() const {
  return textOf("ShowLocationSelectorFirstLaunch");
}
Text VTEnterpriseConfigHelper::modifyMBCInfosAccordingToIDCard() const {
  return textOf("ModifyMBCInfosAccordingToIDCard");
}
Text VTEnterpriseConfigHelper::selectSeatNotice() const {
  return notice("SelectSeatNotice", false, false);
}
Text VTEnterpriseConfigHelper::payMethodBookingNotice() const {
  return notice("PayMethodBookingNotice", false, false);
}
Text VTEnterpriseConfigHelper::payMethodBuyNotice() const {
  return notice("PayMethodBuyNotice", false, false);
}
Text VTEnterpriseConfigHelper::MBCOrderSuccessNotice() const {
  return notice("MBCOrderSuccessNotice", false, false);
}
Text VTEnterpriseConfigHelper::MBCBookedSuccessNotice() const {
  return notice("MBCBookedSuccessNotice", false, true);
}
Text VTEnterpriseConfigHelper::otherOrderSuccessNotice() const {
  return notice("OtherOrderSuccessNotice", false, true);
}
Text VTEnterpriseConfigHelper::otherBookedSuccessNotice() const {
  return notice("OtherBookedSuccessNotice", false, true);
}
Text VTEnterpriseConfigHelper::cinemaScheduleNotice() const {
  return notice("CinemaScheduleNotice", false, false);
}
Text VTEnterpriseConfigHelper::bindMemberCardTipFeature() const {
  return notice("BindMemberCardTip.Feature", true, false);
}
Text VTEnterpriseConfigHelper::buyNotice() const { return notice("BuyNotice", true, false); }
// Reads the element named BookNotice.
Text VTEnterpriseConfigHelper::bookingNotice() const { return notice("BookNotice", true, true); }
std::optional<VTXMLElementList> VTEnterpriseConfigHelper::screenTicketType() const {
  if (!configDocument_) return std::nullopt;
  // An absent screen attribute, or any value other than "Y", answers nothing.
  if (configDocument_->valueForKeyPath("ScreenTicketType.^screen").text() !=
      std::optional<std::string>("Y"))
    return std::nullopt;
  return configDocument_->valueForKeyPath("ScreenTicketType.TicketType[]").asList();
}
Text VTEnterpriseConfigHelper::MemberCardBindHint() const { return textOf("MemberCardBindHint"); }
std::optional<std::vector<std::string>> VTEnterpriseConfigHelper::ScreenMBCTickeTypeForDiscount()
    const {
  if (!configDocument_) return std::nullopt;
  if (configDocument_->valueForKeyPath("ScreenMBCTickeTypeForDiscount.^screen").text() !=
      std::optional<std::string>("Y"))
    return std::nullopt;
  auto l = configDocument_->valueForKeyPath("ScreenMBCTickeTypeForDiscount.Date[]").asList();
  if (!l) return std::nullopt;
  std::vector<std::string> out;
  // The text of each Date element, in document order.
  for (auto& e : *l) out.push_back(e->stringValue());
  return out;
}
double VTEnterpriseConfigHelper::fixedFee() const {
  auto t = textOf("Fixedfee");
  // Parsed as a float, so a value like "0.1" is only approximate; text with no number gives 0.
  // fixedFeeAmount answers the exact amount.
  return t ? static_cast<double>(std::strtof(t->c_str(), nullptr)) : 0.0;
}
double VTEnterpriseConfigHelper::RechargeTimes() const {
  auto t = textOf("RechargeTimes");
  return t ? static_cast<double>(std::strtof(t->c_str(), nullptr)) : 0.0;
}
std::optional<VTMoney> VTEnterpriseConfigHelper::fixedFeeAmount() const {
  auto t = textOf("Fixedfee");
  return t ? VTMoney::fromDecimalText(*t) : std::nullopt;
}
std::optional<VTMoney> VTEnterpriseConfigHelper::RechargeTimesAmount() const {
  auto t = textOf("RechargeTimes");
  return t ? VTMoney::fromDecimalText(*t) : std::nullopt;
}
bool VTEnterpriseConfigHelper::showHintForFirstBindCard() const {
  // True only for exactly "Y".
  return isYes(textOf("ShowHintForFirstBindCard"));
}
bool VTEnterpriseConfigHelper::unbindInterfacebeta() const {
  return isYes(textOf("unbindInterfacebeta"));
}
