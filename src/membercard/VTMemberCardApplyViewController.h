#pragma once
// Opening a new card: region, cinema and card grade from three chained drop-downs, the grade's
// costs, the holder form; then the wallet payment of the opening, its confirmation by the
// payment poller, the confirmation text message, the binding of the new card and the result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/membercard/VTMemberCardApplyCosts.h"
#include "src/membercard/VTMemberCardOpening.h"
#include "src/membercard/VTMemberCardSupport.h"
#include "src/payment/VTAlipayPayReslut.h"

class VTMemberCardApplyViewController : public VTBaseViewController {
 public:
  VTMemberCardApplyViewController();
  ~VTMemberCardApplyViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;

  // The form.
  void onShowLocationListClick();
  void onShowCinemaListClick();
  void onShowCardTypeListClick();
  void onDismissDataListViewClick();
  void onRegetCostDataClick();
  void onConfirmClick();
  void loadLocation();
  void loadCinema();
  void loadCinemaConfig();
  void loadMemberCardGradeList();
  void loadUsePolicyDetail();
  void hideDataListView(int which);
  void hideListView();
  static double calculateHeightWithData(size_t count) { return 44.0 * count; }
  void setupMemberCardApplyCostViewClear(bool clear);
  bool checkData();
  void didSelectLocation(size_t row);
  void didSelectCinema(size_t row);
  void didSelectCardType(size_t row);

  // Payment and binding. Past the checks and any notice of an earlier opening still pending:
  // the text-message warning, then the payment.
  void confirmOpening();
  void applyMemberCard();
  void alipayResult(const rg::Notification& notification);
  void alipayPaymentWithResult(const std::optional<VTAlipayPayReslut>& result);
  // The wallet reported the payment made or could not tell: the payment service confirms it.
  void confirmPaid();
  // The wallet reported it not made: the payment service is asked once whether it was, then
  // `failure` (when the wallet gave one) is shown.
  void settleUnpaid(const std::optional<std::string>& failure);
  void queryPayment();
  void sendMessage(const std::string& cardNum);
  void bindMemberCardWithCardNum(const std::string& cardNum);
  // The opening as chosen and typed on the form, for the payment `paymentId`.
  VTMemberCardOpening opening() const;

  const VTMemberCardDropDown& location() const { return *location_; }
  const VTMemberCardDropDown& cinema() const { return *cinema_; }
  const VTMemberCardDropDown& cardType() const { return *cardType_; }
  const std::optional<std::string>& currentSelectedLocation() const {
    return currentSelectedLocation_;
  }
  const VTXMLElementPtr& currentSelectedCinema() const { return currentSelectedCinema_; }
  const VTXMLElementPtr& currentSelectedCardType() const { return currentSelectedCardType_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  const std::shared_ptr<VTXMLDocument>& usePolicyDetail() const { return usePolicyDetail_; }
  int64_t paymentId() const { return paymentId_; }
  int sendingMsgTimes() const { return sendingMsgTimes_; }
  const std::shared_ptr<rg::Control>& dismissViewControl() const { return dismissViewControl_; }
  const std::shared_ptr<rg::View>& memberCardApplyCostLoadingView() const {
    return costPanel_->loadingView;
  }
  const std::shared_ptr<rg::View>& memberCardApplyCostView() const { return costPanel_->view; }
  const std::shared_ptr<rg::Button>& costRetryButton() const { return costPanel_->retryButton; }
  // Fee, card cost, validity and first deposit.
  std::shared_ptr<rg::Label> costLabel(int index) const;
  const std::shared_ptr<rg::Button>& confirmButton() const { return confirmButton_; }
  const std::shared_ptr<rg::TextField>& memberCardPasswordTextField() const {
    return memberCardPasswordTextField_;
  }
  const std::shared_ptr<rg::TextField>& memberCardRepeatPasswordTextField() const {
    return memberCardRepeatPasswordTextField_;
  }
  const std::shared_ptr<rg::TextField>& idCardTextField() const { return idCardTextField_; }
  const std::shared_ptr<rg::TextField>& cardUserNameTextField() const {
    return cardUserNameTextField_;
  }
  const std::shared_ptr<rg::TextField>& mobileTextField() const { return mobileTextField_; }

 private:
  void openList(VTMemberCardDropDown& list, size_t entries);
  void closeList(VTMemberCardDropDown& list);
  VTMemberCardDropDown* openListOtherThan(const VTMemberCardDropDown& list);
  void clearBelowRegion();
  // What opening the chosen grade costs by its use policy.
  VTMemberCardOpeningCosts openingCosts() const;
  // The first deposit, the card's cost and the opening fee of the use policy added exactly.
  // Nothing, once the customer has been told, when the policy gives no first deposit, one of
  // them names no amount or the sum cannot be held: nothing is sent then.
  std::optional<VTMoney> openingTotal() const;

  std::optional<std::string> currentSelectedLocation_, lastSelectedLocation_;
  VTXMLElementPtr currentSelectedCinema_, lastSelectedCinema_, currentSelectedCardType_,
      lastSelectedCardType_;
  std::shared_ptr<VTXMLDocument> locationListDic_, cinemaListDic_, cardTypeListDic_, cinemaConfig_,
      usePolicyDetail_;
  std::shared_ptr<VTXMLElementList> locations_ = std::make_shared<VTXMLElementList>();
  std::shared_ptr<VTXMLElementList> cinemas_ = std::make_shared<VTXMLElementList>();
  std::shared_ptr<VTXMLElementList> grades_ = std::make_shared<VTXMLElementList>();
  int64_t paymentId_ = 0;
  int sendingMsgTimes_ = 0;
  int pollRounds_ = 0;  // poller rounds of the current series that found the payment pending

  std::shared_ptr<rg::ScrollView> scroll_;
  std::unique_ptr<VTMemberCardDropDown> location_, cinema_, cardType_;
  std::shared_ptr<rg::Control> dismissViewControl_;
  rg::Rect dismissFrame_;
  std::unique_ptr<VTMemberCardApplyCostPanel> costPanel_;
  std::shared_ptr<rg::Button> confirmButton_;
  std::shared_ptr<rg::TextField> memberCardPasswordTextField_, memberCardRepeatPasswordTextField_,
      idCardTextField_, cardUserNameTextField_, mobileTextField_;
};
