#pragma once
// The views of the goods checkout: the payment method row, the block of lines under its heading
// (one row each), the mobile number for the text message, and the total with the confirm button.
// The screen builds them into its view once and keeps them.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

struct VTGoodsPurchaseViews {
  static constexpr double kLineHeight = 45, kBlockHead = 33;

  std::shared_ptr<rg::ScrollView> scroll;
  std::shared_ptr<rg::Label> paymentMethodLabel, totalTitle, totalLabel;
  std::shared_ptr<rg::Button> paymentMethodButton, confirm;
  std::shared_ptr<rg::View> purchasesView, phoneNumInputView;
  std::shared_ptr<rg::TableView> purchasesTable;
  std::shared_ptr<rg::TextField> phoneNumTextField;

  // Builds the views into `root`, the screen's view, and colours it.
  static VTGoodsPurchaseViews build(rg::View& root);
  // A line's row ("ticket_price_cell"): name (tag 240), sell price (241), member price (245) with
  // the sell price struck through (246), count (242), and the minus (243) and plus (244) buttons,
  // which call `step` with the cell and false or true.
  static std::shared_ptr<rg::TableViewCell> lineCell(
      const std::string& id, std::function<void(rg::TableViewCell& cell, bool more)> step);
  // The lines' block `blockHeight` high, the mobile number under it and the scrolled height.
  void fitLines(double blockHeight);
};
