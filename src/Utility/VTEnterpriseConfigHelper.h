#pragma once
// The operator's settings from the build's "EnterpriseConfig.xml", one getter per setting.
// Every getter reads the held document anew; texts are nothing when the element is absent.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Utility/VTMoney.h"
#include "src/Utility/VTXMLDocument.h"

class VTEnterpriseConfigHelper {
 public:
  // Created once; a configuration that cannot be read ends the process.
  static VTEnterpriseConfigHelper& sharedInstance();

  // For tests and tools: a helper over a given document.
  explicit VTEnterpriseConfigHelper(std::shared_ptr<VTXMLDocument> document);
  void loadConfigXml();  // reads the bundle resource; ends the process when it does not parse
  std::shared_ptr<VTXMLDocument> configDocument() const { return configDocument_; }
  void setConfigDocument(std::shared_ptr<VTXMLDocument> document) {
    configDocument_ = std::move(document);
  }

  using Text = std::optional<std::string>;
  Text appCity() const;
  Text feature() const;
  Text createMemberCardFlg() const;
  Text marketPriceFlg() const;
  Text unfoldShowFlag() const;
  int32_t unfoldShowFlagExNum() const;
  Text loginTime() const;
  Text ticketTypeAutoSelect() const;
  Text memberCardBindingOption() const;
  Text theatreModule() const;
  Text cinemaAutoSelect() const;
  Text showCinemaScheduleNotice() const;
  std::optional<VTXMLElementList> bindMemberCardTipCinema() const;
  Text MBCInfoOnlyAllowModifyPhoneNum() const;
  Text MBCBuyTicketsShowConfirmId() const;
  Text MBCAllInOne() const;
  Text appDefaultCity() const;
  Text MBCLoginForbidden() const;
  Text showFilmPage() const;
  Text copyrightShow() const;
  Text showLocationSelectorFirstLaunch() const;
  Text modifyMBCInfosAccordingToIDCard() const;
  Text selectSeatNotice() const;
  Text payMethodBookingNotice() const;
  Text payMethodBuyNotice() const;
  Text MBCOrderSuccessNotice() const;
  Text MBCBookedSuccessNotice() const;
  Text otherOrderSuccessNotice() const;
  Text otherBookedSuccessNotice() const;
  Text cinemaScheduleNotice() const;
  Text bindMemberCardTipFeature() const;
  Text buyNotice() const;
  Text bookingNotice() const;
  std::optional<VTXMLElementList> screenTicketType() const;
  Text MemberCardBindHint() const;
  std::optional<std::vector<std::string>> ScreenMBCTickeTypeForDiscount() const;
  double fixedFee() const;
  double RechargeTimes() const;
  // The same settings as exact amounts; nothing when absent or not an amount.
  std::optional<VTMoney> fixedFeeAmount() const;
  std::optional<VTMoney> RechargeTimesAmount() const;
  bool showHintForFirstBindCard() const;
  bool unbindInterfacebeta() const;

  // The name a setting gives inside its blanks and line breaks (an element may be written over
  // several lines); nothing when it is absent or blank.
  static Text named(const Text& setting);

  // The yes/no switches: true only for "Y" (absent or anything else is no).
  static bool isYes(const Text& setting) { return setting && *setting == "Y"; }
  bool createMemberCardFlgOn() const { return isYes(createMemberCardFlg()); }
  bool marketPriceFlgOn() const { return isYes(marketPriceFlg()); }
  bool unfoldShowFlagOn() const { return isYes(unfoldShowFlag()); }
  bool ticketTypeAutoSelectOn() const { return isYes(ticketTypeAutoSelect()); }
  bool theatreModuleOn() const { return isYes(theatreModule()); }
  bool cinemaAutoSelectOn() const { return isYes(cinemaAutoSelect()); }
  bool MBCInfoOnlyAllowModifyPhoneNumOn() const { return isYes(MBCInfoOnlyAllowModifyPhoneNum()); }
  bool MBCBuyTicketsShowConfirmIdOn() const { return isYes(MBCBuyTicketsShowConfirmId()); }
  bool MBCAllInOneOn() const { return isYes(MBCAllInOne()); }
  bool MBCLoginForbiddenOn() const { return isYes(MBCLoginForbidden()); }
  bool showFilmPageOn() const { return isYes(showFilmPage()); }
  bool copyrightShowOn() const { return isYes(copyrightShow()); }
  bool showLocationSelectorFirstLaunchOn() const {
    return isYes(showLocationSelectorFirstLaunch());
  }
  bool modifyMBCInfosAccordingToIDCardOn() const {
    return isYes(modifyMBCInfosAccordingToIDCard());
  }

 private:
  VTEnterpriseConfigHelper();
  Text textOf(const std::string& path) const;
  Text notice(const std::string& path, bool tabs, bool leadTime) const;
  std::shared_ptr<VTXMLDocument> configDocument_;
};
