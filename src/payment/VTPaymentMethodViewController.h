#pragma once
// The payment-method picker: the methods a cinema offers for buying or reserving (or for goods),
// the member-card method as an expandable row holding the user's cards there (the embedded card
// picker), the operator's notice, and the choice handed back through `didSelectMethod` on
// confirm. Opened by the checkout screens, which set its inputs by key before pushing it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTMemberCardSubTableViewTableViewController.h"

// Notifications after which the user's cards are loaded again.
inline constexpr const char* kVTNotificationMemberCardChange = "kVTNotificationMemberCardChange";
inline constexpr const char* kVTNotificationMemberCardInfoChange =
    "kVTNotificationMemberCardInfoChange";

class VTPaymentMethodViewController : public VTBaseViewController,
                                      public rg::TableViewDataSource,
                                      public rg::TableViewDelegate {
 public:
  // (choice: a method code or a card-relation element; the picker's card list; booking method)
  using DidSelectMethod = std::function<void(const rg::Value& select, const VTXMLElementList& cards,
                                             int32_t bookingMethod)>;
  static constexpr double kRowHeight = 45;

  VTPaymentMethodViewController();
  ~VTPaymentMethodViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  // Inputs (also by key: "buyPaymentTypes", "bookPaymentTypes", "bookingMethod",
  // "showBookMethodTab", "memberCardFlag", "select", "memberCards", "cinemaLinkId",
  // "cinemaName", "isAllowApplyCard", "didSelectMethod").
  std::vector<int32_t> buyPaymentTypes, bookPaymentTypes;
  bool showBookMethodTab = true;
  bool memberCardFlag = false;
  rg::Value select;
  std::string cinemaLinkId, cinemaName;
  bool isAllowApplyCard = false;  // the goods checkout hands it over; the shortcut row follows
                                  // the operator setting
  DidSelectMethod didSelectMethod;
  int32_t bookingMethod() const { return bookingMethod_; }
  // Stores the value and moves the tab highlight (0.4 s).
  void setBookingMethod(int32_t method);
  VTXMLElementList memberCards() const { return memberCards_ ? *memberCards_ : VTXMLElementList{}; }
  void setMemberCards(VTXMLElementList cards);

  void onBuyType();
  void onBookType();
  void onConfirm();
  void loadMemberCardsWithHandler(std::function<void()> handler);
  void reloadMemberCards();
  void showTipsView();

  // The rows' title suffix ("购票", "订票", or "支付" for goods).
  std::string titleSuffix() const;
  const std::vector<int32_t>& shownTypes() const;

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  // Outlets.
  const std::shared_ptr<rg::Button>& buyTypeButton() const { return buyTypeButton_; }
  const std::shared_ptr<rg::Button>& bookTypeButton() const { return bookTypeButton_; }
  const std::shared_ptr<rg::View>& buttonBackgroundView() const { return buttonBackgroundView_; }
  const std::shared_ptr<rg::View>& bookMethodTapView() const { return bookMethodTapView_; }
  const std::shared_ptr<rg::TableView>& paymentTableView() const { return paymentTableView_; }
  const std::shared_ptr<rg::TextView>& tipsTextView() const { return tipsTextView_; }
  const std::shared_ptr<rg::Button>& confirmButton() const { return confirmButton_; }
  std::shared_ptr<rg::TableView> memberCardTableView() const { return memberCardTableView_.lock(); }
  std::shared_ptr<VTMemberCardSubTableViewTableViewController> memberCardTable() const {
    return memberCardTable_.lock();
  }

 private:
  void tapRow(int row);
  void placeTabHighlight(bool animated);

  int32_t bookingMethod_ = 2;
  std::shared_ptr<VTXMLElementList> memberCards_ = std::make_shared<VTXMLElementList>();
  std::shared_ptr<rg::Button> buyTypeButton_, bookTypeButton_, confirmButton_;
  std::shared_ptr<rg::View> buttonBackgroundView_, bookMethodTapView_, tipsPanel_, confirmBar_;
  std::shared_ptr<rg::TableView> paymentTableView_;
  std::shared_ptr<rg::TextView> tipsTextView_;
  std::weak_ptr<rg::TableView> memberCardTableView_;
  std::weak_ptr<VTMemberCardSubTableViewTableViewController> memberCardTable_;
};
