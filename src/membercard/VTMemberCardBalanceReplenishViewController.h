#pragma once
// Topping up a card through the wallet ("会员卡充值"): the card's top-up policy (its minimum), the
// amount typed or, for a count card, picked as a number of uses, the optional mobile number, the
// checks; then the wallet payment of the top-up operation, the payment query (control 1), the
// card-information change notice and the confirmation text message.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "src/Utility/VTMoney.h"
#include "src/membercard/VTMemberCardScreenSupport.h"

class VTMemberCardBalanceReplenishViewController : public VTMemberCardScreen,
                                                   public rg::PickerViewDataSource,
                                                   public rg::PickerViewDelegate {
 public:
  VTMemberCardBalanceReplenishViewController()
      : VTMemberCardScreen("VTMemberCardBalanceReplenishViewController") {}
  ~VTMemberCardBalanceReplenishViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;
  bool textFieldShouldReturn(rg::TextField& field) override;
  int numberOfRowsInComponent(rg::PickerView&, int component) override;
  rg::ViewPtr viewForRow(rg::PickerView&, int row, int component, rg::ViewPtr reusing) override;
  double rowHeightForComponent(rg::PickerView&, int) override { return 60; }

  // The form.
  void setupMobileTextField();
  void loadCardPolicyDetailData();
  void onRegetminInAmtClick() { loadCardPolicyDetailData(); }
  void setupCountCardReplenishData(const std::string& minInAmt);
  void onShowReplenishCountPickerClick();
  void onConfirmPickingClick();
  void onCancelPickingClick();
  void onDismissViewClick() { onCancelPickingClick(); }
  bool checkData();
  bool isRightMultiple() const;
  void onConfirmClick();
  // The payment.
  void alipayResult(const rg::Notification& notification);
  void alipayPaymentWithResult(const rg::ValueDict* result);
  void queryPayment();
  void sendMessage(const std::shared_ptr<VTXMLDocument>& result);

  bool isCountCard() const { return cardText("isCountPayCard") == "Y"; }
  int minInAmtStatus() const { return minInAmtStatus_; }
  const std::string& replenishPriceStr() const { return replenishPriceStr_; }
  const std::vector<std::string>& countCardReplenishCountArray() const { return counts_; }
  const std::vector<std::string>& countCardReplenishPriceArray() const { return prices_; }
  // Why the count picker offers no rows; empty when it does.
  const std::string& countCardRefusal() const { return countRefusal_; }
  int64_t paymentId() const { return paymentId_; }
  int sendingMsgTimes() const { return sendingMsgTimes_; }
  const std::shared_ptr<VTXMLDocument>& cardPolicyDetail() const { return cardPolicyDetail_; }

  const std::shared_ptr<rg::TextField>& replenishSumTextField() const { return sumField_; }
  const std::shared_ptr<rg::TextField>& mobileTextField() const { return mobileField_; }
  const std::shared_ptr<rg::Label>& memberCardNumLabel() const { return cardNumLabel_; }
  const std::shared_ptr<rg::Label>& cinemaNameLabel() const { return cinemaNameLabel_; }
  const std::shared_ptr<rg::Label>& minInAmtLabel() const { return minInAmtLabel_; }
  const std::shared_ptr<rg::ActivityIndicator>& minInAmtIndicator() const { return indicator_; }
  const std::shared_ptr<rg::Button>& regetMinInAmtButton() const { return regetButton_; }
  const std::shared_ptr<rg::Button>& countCardReplenishPriceButton() const { return priceButton_; }
  const std::shared_ptr<rg::PickerView>& countCardReplenishPricePicker() const { return picker_; }
  const std::shared_ptr<rg::View>& pickerPanel() const { return pickerPanel_; }
  const std::shared_ptr<rg::Button>& dismissViewControl() const { return dismissControl_; }
  const std::shared_ptr<rg::View>& mobileRow() const { return mobileRow_; }
  const std::shared_ptr<rg::Button>& confirmButton() const { return confirmButton_; }

 private:
  std::shared_ptr<VTXMLDocument> cardPolicyDetail_;
  int minInAmtStatus_ = 0;
  std::vector<std::string> counts_, prices_;
  // Why a count card's picker offers no rows: its policy's minimum or its uses cannot be read.
  std::string countRefusal_;
  // A stored-value card's minimum as the price reader reads it, while one is held to (status 1),
  // or why it cannot be.
  std::optional<VTMoney> minInAmt_;
  std::string minInAmtRefusal_;
  std::string replenishPriceStr_;
  std::optional<int> confirmedRow_;
  int64_t paymentId_ = 0;
  int sendingMsgTimes_ = 0;

  std::shared_ptr<rg::TextField> sumField_, mobileField_;
  std::shared_ptr<rg::Label> cardNumLabel_, cinemaNameLabel_, minInAmtLabel_;
  std::shared_ptr<rg::ActivityIndicator> indicator_;
  std::shared_ptr<rg::Button> regetButton_, priceButton_, dismissControl_, confirmButton_;
  std::shared_ptr<rg::PickerView> picker_;
  std::shared_ptr<rg::View> pickerPanel_, mobileRow_, rowsContainer_;
};
