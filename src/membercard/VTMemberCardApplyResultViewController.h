#pragma once
// The outcome of opening a card: cinema, number and holder, that the card was opened, and whether
// it is bound to the account. An unbound card can be bound again here, and leaving asks first,
// because the number and password are held nowhere else. Without its password (an opening
// finished after the device lost it) binding asks for it first, in the card-password pop-up. A
// card bound here ends the opening kept on the device, as the binding after the payment does.
#include <memory>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTMemberVerifyViewController;

class VTMemberCardApplyResultViewController : public VTBaseViewController,
                                              public rg::TableViewDataSource,
                                              public rg::TableViewDelegate {
 public:
  VTMemberCardApplyResultViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  int numberOfRowsInSection(rg::TableView& table, int section) override;
  double heightForRowAtIndexPath(rg::TableView& table, const rg::IndexPath& ip) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView& table,
                                                           const rg::IndexPath& ip) override;

  void onBindingCardClick();
  // The back button: asks before leaving an unbound card.
  void goBack() override;
  void turnBackToCardListView();

  const std::string& memberCardNum() const { return memberCardNum_; }
  bool isBindingSuccessfully() const { return isBindingSuccessfully_; }
  const std::shared_ptr<rg::TableView>& cardApplyResultTableView() const {
    return cardApplyResultTableView_;
  }
  const std::shared_ptr<rg::Button>& bindingConfirmButton() const { return bindingConfirmButton_; }

 private:
  void askForCardPassword();

  std::string memberCardNum_, cinemaName_, cardUserId_, memberCardPassword_;
  int64_t paymentId_ = 0;  // of the opening, when the screen that opened it knows it
  bool isBindingSuccessfully_ = false;
  bool passwordTyped_ = false;  // asked for here, not handed over
  VTXMLElementPtr currentSelectedCinema_;
  std::weak_ptr<VTMemberVerifyViewController> memberVerifyController_;
  std::shared_ptr<rg::TableView> cardApplyResultTableView_;
  std::shared_ptr<rg::Button> bindingConfirmButton_;
};
