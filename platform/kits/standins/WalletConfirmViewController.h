#pragma once
// The wallet stand-in's own confirmation screen, laid over the key window (the screens below stay
// shown, as under another program):
// what is asked (the amount and the subject of a payment, or a sign-in question), the confirm
// and cancel buttons, and for payments the wallet's answer to give once confirmed, so a person
// can reach every result a paying screen reads. The answer runs once; the screen then goes.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ViewController.h"

namespace rg::kits {

class WalletConfirmViewController : public ViewController {
 public:
  struct Request {
    std::string title;         // "支付宝"
    std::string amount;        // "￥45.00"; empty for a sign-in
    std::string subject;       // the order's subject, or the question
    std::string confirmTitle;  // "确认付款", "授权"
    bool choosesOutcome = false;
  };
  WalletConfirmViewController(Request request, std::function<void(bool)> answer);

  // Lays the screen over the key window; answers NO when the window shows no screen.
  static bool present(const std::shared_ptr<WalletConfirmViewController>& screen);
  // The screen shown now, if any.
  static std::shared_ptr<WalletConfirmViewController> visible();

  void loadView() override;
  void viewDidLoad() override;
  void answer(bool yes);

  const std::shared_ptr<Label>& amountLabel() const { return amountLabel_; }
  const std::shared_ptr<Label>& subjectLabel() const { return subjectLabel_; }
  const std::shared_ptr<Button>& payButton() const { return payButton_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<SegmentedControl>& outcomeControl() const { return outcomeControl_; }
  // Segment titles of the answers, in AlipayKit::Outcome order ("未确认": "9000" without success).
  static const std::vector<std::string>& outcomeTitles();

 private:
  Request request_;
  std::function<void(bool)> answer_;
  std::shared_ptr<Label> amountLabel_, subjectLabel_;
  std::shared_ptr<Button> payButton_, cancelButton_;
  std::shared_ptr<SegmentedControl> outcomeControl_;
};

}  // namespace rg::kits
