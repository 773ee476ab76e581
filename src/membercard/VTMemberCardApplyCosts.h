#pragma once
// What opening a card of one grade costs, read from the grade's use policy (the
// "qryUsePolicyDetail" answer): the first deposit, the card's cost and the opening fee, read as
// prices are; their exact total, or why an opening cannot be paid for; and the application form's
// cost panel that shows them, with its loading view in its place while the policy loads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTXMLDocument.h"

class VTMemberCardOpeningCosts {
 public:
  // The policy answer and the grade chosen (its `gradeDesc`, `gradeType` and `consumeTm`).
  VTMemberCardOpeningCosts(std::shared_ptr<VTXMLDocument> policy, VTXMLElementPtr grade);

  // Fee, card cost, validity and first deposit, as the cost panel shows them: an amount that
  // names no amount payable in fen as "价格有误", a first deposit the policy does not give as
  // "未设置".
  std::vector<std::string> shown() const;

  // The first deposit, the card's cost and the opening fee added exactly; or, with no amount,
  // the refusal to tell the customer: the policy gives no first deposit (absent or blank), one
  // of the three names no amount payable in fen, or their sum cannot be held. A blank card cost
  // or fee charges nothing.
  struct Total {
    std::optional<VTMoney> amount;
    std::string refusal;
  };
  Total total() const;

  // The first deposit as the opening sends it ("balance"): the policy's text when it is a plain
  // decimal, else the plain decimal of the amount it names.
  std::string balance() const;

 private:
  std::string text(const std::string& name) const;

  std::shared_ptr<VTXMLDocument> policy_;
  VTXMLElementPtr grade_;
};

// The cost panel (value labels tagged 250 to 253: fee, card cost, validity, first deposit) and,
// in the same place, its loading view (an activity indicator and a retry button).
class VTMemberCardApplyCostPanel {
 public:
  explicit VTMemberCardApplyCostPanel(const rg::Rect& frame);

  std::shared_ptr<rg::Label> label(int index) const;
  // The panel hidden; the loading view shown with its indicator running and no retry button.
  void showLoading();
  // The indicator stopped; the panel shown and filled with the costs.
  void show(const VTMemberCardOpeningCosts& costs);
  // The indicator stopped; the retry button shown, titled "点击重试!"; the labels emptied.
  void showRetry();
  void clear();

  std::shared_ptr<rg::View> view, loadingView;
  std::shared_ptr<rg::ActivityIndicator> indicator;
  std::shared_ptr<rg::Button> retryButton;
};
