#pragma once
// The card confirmation pop-up ("信息确认"): the card, what is left on it and what the payment
// takes. Passive: the presenting screen fills it, gives the confirm button its title and action,
// and closes it. `fill` writes the presenters' common table (balance or remaining uses, the
// short marks "余额不足" / "次数不足", the total) so every presenter shows a card the same way.
#include <memory>
#include <optional>
#include <string>

#include "src/payment/VTPaymentPopup.h"

class VTMemberConfirmViewController : public VTPaymentPopupViewController {
 public:
  // Tags of the captions of the balance and total lines (a presenter may relabel them).
  static constexpr int kBalanceCaptionTag = 242;
  static constexpr int kTotalCaptionTag = 244;

  // What a short card does to the confirm button: the ticket checkout offers a top-up
  // ("充值"), the goods checkout refuses.
  enum class WhenShort { TopUp, Disable };
  struct Fill {
    std::string cardNumber;
    std::string balanceText;  // the balance as the card shows it, or the remaining uses
    bool covers = true;       // the card covers the payment
    bool countCard = false;   // a count card: remaining and consumed uses
    std::string totalText;    // see totalText / countText
    WhenShort whenShort = WhenShort::TopUp;
  };

  VTMemberConfirmViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Fills the labels (after presenting, when the outlets exist).
  void fill(const Fill& fill);
  // "￥%.2f", or "￥%.2f (%@)" with the amount as the card shows it.
  static std::string totalText(int64_t cents, const std::optional<std::string>& display = {});
  // The uses an order takes ("%.0f" of hundredths of a use).
  static std::string countText(int64_t hundredths);

  const std::shared_ptr<rg::Label>& cardNumLabel() const { return cardNumLabel_; }
  const std::shared_ptr<rg::Label>& cardBalanceLabel() const { return cardBalanceLabel_; }
  const std::shared_ptr<rg::Label>& totalLabel() const { return totalLabel_; }
  const std::shared_ptr<rg::Button>& cancelButton() const { return cancelButton_; }

 private:
  std::shared_ptr<rg::Label> cardNumLabel_, cardBalanceLabel_, totalLabel_;
  std::shared_ptr<rg::View> amountsView_;
  std::shared_ptr<rg::Button> cancelButton_;
};
