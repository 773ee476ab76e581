/*
 * Builds the goods checkout's views into the screen's root view and makes its line rows. The
 * scroll view fills the space between a 64-point top and the 54-point bottom bar, and holds the
 * method row, the block of lines and the mobile number row. The bar holds the total and the
 * confirm button. The lines block and the number row are first placed as if there were no lines;
 * fitLines resizes the block, moves the number row under it and sets the scrolled height once the
 * line count is known. Each line's row exposes its parts by tag and reports minus and plus taps
 * through the caller's step callback.
 */
#include "src/goods/VTGoodsPurchaseViews.h"

#include <utility>

using namespace rg;

VTGoodsPurchaseViews VTGoodsPurchaseViews::build(View& root) {
  VTGoodsPurchaseViews v;
  root.setBackgroundColor(Color::rgb(24, 26, 33));
  // The height is read once, at build time. For example, h = 568 gives a scroll view 450 high, and
  // flexible height keeps it fitted if the root later resizes.
  const double h = root.bounds().size.height;

  v.scroll = std::make_shared<ScrollView>(Rect{0, 64, 320, h - 64 - 54});
  v.scroll->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  root.addSubview(v.scroll);

  // The method row.
  auto methodRow = std::make_shared<View>(Rect{10, 10, 300, 44});
  methodRow->setBackgroundColor(Color::rgb(40, 42, 50));
  methodRow->layer().cornerRadius = 4;
  auto caption = std::make_shared<Label>(Rect{10, 0, 80, 44});
  caption->setText("支付方式");
  caption->setTextColor(Color::rgb(141, 141, 141));
  caption->setFont(Font::systemFont(14));
  methodRow->addSubview(caption);
  v.paymentMethodLabel = std::make_shared<Label>(Rect{90, 0, 180, 44});
  v.paymentMethodLabel->setTextColor(Color::white());
  v.paymentMethodLabel->setFont(Font::systemFont(14));
  methodRow->addSubview(v.paymentMethodLabel);
  auto chevron = std::make_shared<Label>(Rect{275, 0, 20, 44});
  chevron->setText("›");
  chevron->setTextColor(Color::rgb(141, 141, 141));
  chevron->setFont(Font::systemFont(20));
  methodRow->addSubview(chevron);
  // The button is added last and covers the whole row, so it sits above the labels and a tap
  // anywhere on the row reaches it.
  v.paymentMethodButton = std::make_shared<Button>(Rect{0, 0, 300, 44});
  v.paymentMethodButton->setAccessibilityIdentifier("paymentMethodButton");
  methodRow->addSubview(v.paymentMethodButton);
  v.scroll->addSubview(methodRow);

  // The lines block: a heading row, then one 45-point row per line.
  v.purchasesView = std::make_shared<View>(Rect{10, 64, 300, kBlockHead});
  v.purchasesView->setBackgroundColor(Color::rgb(40, 42, 50));
  v.purchasesView->layer().cornerRadius = 4;
  v.purchasesView->setClipsToBounds(true);
  // These x positions line up with the cell's name label at 10 and its price labels at 125.
  const std::pair<const char*, double> heads[] = {{"商品", 10}, {"单价", 125}, {"数量", 225}};
  for (auto& [text, x] : heads) {
    auto l = std::make_shared<Label>(Rect{x, 0, 80, kBlockHead});
    l->setText(text);
    l->setTextColor(Color::rgb(141, 141, 141));
    l->setFont(Font::systemFont(12));
    v.purchasesView->addSubview(l);
  }
  // The table starts zero high under the heading. Its flexible height makes it follow the block
  // when fitLines changes the block's height. Scrolling is off because the outer scroll view does
  // the scrolling.
  v.purchasesTable = std::make_shared<TableView>(Rect{0, kBlockHead, 300, 0});
  v.purchasesTable->setAutoresizingMask(AutoresizingFlexibleHeight);
  v.purchasesTable->setBackgroundColor(Color::clear());
  v.purchasesTable->setRowHeight(kLineHeight);
  v.purchasesTable->setScrollEnabled(false);
  v.purchasesTable->setSeparatorColor(Color::rgb(60, 62, 70));
  v.purchasesView->addSubview(v.purchasesTable);
  v.scroll->addSubview(v.purchasesView);

  // The mobile number row.
  v.phoneNumInputView = std::make_shared<View>(Rect{10, 64 + kBlockHead + 5, 300, 44});
  v.phoneNumInputView->setBackgroundColor(Color::rgb(40, 42, 50));
  v.phoneNumInputView->layer().cornerRadius = 4;
  auto phoneCaption = std::make_shared<Label>(Rect{10, 0, 80, 44});
  phoneCaption->setText("手机号码");
  phoneCaption->setTextColor(Color::rgb(141, 141, 141));
  phoneCaption->setFont(Font::systemFont(14));
  v.phoneNumInputView->addSubview(phoneCaption);
  v.phoneNumTextField = std::make_shared<TextField>(Rect{90, 0, 200, 44});
  v.phoneNumTextField->setPlaceholder(std::string("接收取货短信的手机号码"));
  v.phoneNumTextField->setKeyboardType(KeyboardType::PhonePad);
  v.phoneNumTextField->setTextColor(Color::white());
  v.phoneNumTextField->setFont(Font::systemFont(14));
  v.phoneNumInputView->addSubview(v.phoneNumTextField);
  v.scroll->addSubview(v.phoneNumInputView);

  // The total and confirm bar.
  auto bar = std::make_shared<View>(Rect{0, h - 54, 320, 54});
  // A flexible top margin keeps the bar pinned to the bottom when the root's height changes.
  bar->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  bar->setBackgroundColor(Color::rgb(34, 36, 44));
  v.totalTitle = std::make_shared<Label>(Rect{10, 0, 80, 54});
  v.totalTitle->setTextColor(Color::rgb(200, 200, 200));
  v.totalTitle->setFont(Font::systemFont(14));
  v.totalLabel = std::make_shared<Label>(Rect{85, 0, 110, 54});
  v.totalLabel->setTextColor(Color::rgb(254, 132, 16));
  v.totalLabel->setFont(Font::boldSystemFont(18));
  v.confirm = std::make_shared<Button>(Rect{200, 8, 110, 38});
  v.confirm->setTitle(std::string("确认支付"));
  v.confirm->setTitleColor(Color::white());
  v.confirm->setBackgroundColor(Color::rgb(254, 132, 16));
  v.confirm->layer().cornerRadius = 4;
  // The initializer list converts each typed pointer to ViewPtr, so one loop adds all three views.
  for (ViewPtr part : std::initializer_list<ViewPtr>{v.totalTitle, v.totalLabel, v.confirm})
    bar->addSubview(part);
  root.addSubview(bar);
  return v;
}

std::shared_ptr<TableViewCell> VTGoodsPurchaseViews::lineCell(
    const std::string& id, std::function<void(TableViewCell&, bool)> step) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  auto name = std::make_shared<Label>(Rect{10, 0, 110, kLineHeight});
  name->setTag(240);
  name->setTextColor(Color::white());
  name->setFont(Font::systemFont(14));
  name->setAdjustsFontSizeToFitWidth(true);
  auto price = std::make_shared<Label>(Rect{125, 4, 70, 20});
  price->setTag(241);
  price->setTextColor(Color::rgb(200, 200, 200));
  price->setFont(Font::systemFont(13));
  // A fixed 50-point line across the sell price's first row. It and the member price label are
  // meant to be shown or hidden together by the caller.
  auto strike = std::make_shared<View>(Rect{125, 14, 50, 1});  // the sell price struck through
  strike->setTag(246);
  strike->setBackgroundColor(Color::rgb(200, 200, 200));
  auto discount = std::make_shared<Label>(Rect{125, 23, 70, 20});
  discount->setTag(245);
  discount->setTextColor(Color::rgb(254, 132, 16));
  discount->setFont(Font::systemFont(13));
  auto minus = std::make_shared<Button>(Rect{200, 8, 28, 28});
  minus->setTag(243);
  auto count = std::make_shared<Label>(Rect{228, 8, 36, 28});
  count->setTag(242);
  count->setTextAlignment(TextAlignment::Center);
  count->setTextColor(Color::white());
  count->setFont(Font::boldSystemFont(14));
  auto plus = std::make_shared<Button>(Rect{264, 8, 28, 28});
  plus->setTag(244);
  for (auto& [b, title] : {std::pair{minus, "－"}, std::pair{plus, "＋"}}) {
    b->setTitle(std::string(title));
    b->setTitleColor(Color::white());
    b->setBackgroundColor(Color::rgb(70, 72, 82));
    b->layer().cornerRadius = 14;
  }
  // The buttons' actions hold only a weak pointer to the cell. A strong one would make the cell
  // own itself through its own buttons, and it would never be freed. A tap that arrives after the
  // cell is gone does nothing.
  std::weak_ptr<TableViewCell> weakCell = cell;
  auto act = [step, weakCell](bool up) {
    if (auto c = weakCell.lock()) step(*c, up);
  };
  minus->addTarget(
      cell.get(), [act](const std::shared_ptr<Control>&) { act(false); },
      ControlEventTouchUpInside);
  plus->addTarget(
      cell.get(), [act](const std::shared_ptr<Control>&) { act(true); }, ControlEventTouchUpInside);
  for (ViewPtr v :
       std::initializer_list<ViewPtr>{name, price, strike, discount, minus, count, plus})
    cell->contentView()->addSubview(v);
  return cell;
}

// The caller supplies the whole height, heading included, and the table fills it through its
// flexible height. For example, with two lines the height is 2 × 45 + 33 = 123. The block at y 64
// puts the number row at 64 + 123 + 5 = 192, and the content height becomes 192 + 44 + 5 = 241.
void VTGoodsPurchaseViews::fitLines(double blockHeight) {
  Rect block = purchasesView->frame();
  block.size.height = blockHeight;
  purchasesView->setFrame(block);
  Rect phone = phoneNumInputView->frame();
  phone.origin.y = block.origin.y + block.size.height + 5;
  phoneNumInputView->setFrame(phone);
  scroll->setContentSize({scroll->bounds().size.width, phone.origin.y + phone.size.height + 5});
}
