/*
 * Builds the order confirmation screen's view tree in code and re-lays it out when content
 * changes. build places each section panel at a fixed y inside a scroll view, above a pay bar
 * pinned to the root's foot, and returns the struct holding shared pointers to them.
 * keepNoticeFrames must run before layoutNotice, because layoutNotice works from the frames it
 * kept rather than the current ones. fitTicketTypes resizes the ticket-type panel and restacks the
 * fold button and mobile-number panel below it. ticketCell builds table rows whose subviews carry
 * tags that callers look up.
 */
#include "src/ticketing/VTTicketingViews.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"

using namespace rg;

namespace {

// The clear background lets the panel's translucent colour show through. bold chooses the bold
// system font at the same size.
std::shared_ptr<Label> makeLabel(const Rect& frame, double size, Color color, bool bold = false) {
  auto l = std::make_shared<Label>(frame);
  l->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(Color::clear());
  return l;
}

// Every section panel gets this grey level 0 at 0.35 alpha, a translucent dark backing.
std::shared_ptr<View> makePanel(const Rect& frame) {
  auto v = std::make_shared<View>(frame);
  v->setBackgroundColor(Color::white(0, 0.35));
  return v;
}

}  // namespace

VTTicketingViews VTTicketingViews::build(View& root) {
  VTTicketingViews v;
  // Dark, as the sections are; the main screen's picture, when there is one, lies over it.
  root.setBackgroundColor(Color::rgb(38, 32, 44));
  const Rect b = root.bounds();
  const double w = b.size.width;
  const double bar = 54;  // the pay bar at the foot

  // The scroll area starts 64 points down and stops above the pay bar. For example, a root 568
  // high gives 568 - 64 - 54 = 450. The flexible mask keeps it tracking the root's size.
  v.scroll = std::make_shared<ScrollView>(Rect{0, 64, w, b.size.height - 64 - bar});
  v.scroll->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  v.scroll->setBackgroundColor(Color::clear());
  root.addSubview(v.scroll);

  // Count-down and the show.
  auto info = makePanel({8, 8, w - 16, 150});
  info->layer().cornerRadius = 4;
  v.scroll->addSubview(info);
  auto clock = makeLabel({10, 6, 110, 22}, 13, Color::white(0.8));
  clock->setText("剩余支付时间");
  info->addSubview(clock);
  // The label starts right after the 110-wide caption at x 10. Its width w-146 puts its right edge
  // at w-26, 10 points inside the panel's w-16 width.
  v.timeLeftLabel = makeLabel({120, 4, w - 146, 26}, 18, Color::rgb(255, 196, 60), true);
  v.timeLeftLabel->setTextAlignment(TextAlignment::Right);
  info->addSubview(v.timeLeftLabel);
  v.filmNameLabel = makeLabel({10, 32, w - 36, 24}, 17, Color::white(), true);
  info->addSubview(v.filmNameLabel);
  v.showDatetimeLabel = makeLabel({10, 58, w - 36, 20}, 14, Color::white(0.9));
  info->addSubview(v.showDatetimeLabel);
  v.cinemaNameLabel = makeLabel({10, 80, w - 36, 20}, 14, Color::white(0.9));
  info->addSubview(v.cinemaNameLabel);
  v.hallNameLabel = makeLabel({10, 102, w - 36, 20}, 14, Color::white(0.9));
  info->addSubview(v.hallNameLabel);
  // The seats sit on one line inside a horizontal scroller. showSeats widens the label inside it
  // to fit the text.
  v.seatsScrollView = std::make_shared<ScrollView>(Rect{10, 124, w - 36, 22});
  v.seatsScrollView->setShowsHorizontalScrollIndicator(false);
  v.seatsScrollView->setBackgroundColor(Color::clear());
  info->addSubview(v.seatsScrollView);
  v.seatsLabel = makeLabel({0, 0, w - 36, 22}, 14, Color::rgb(255, 196, 60));
  v.seatsScrollView->addSubview(v.seatsLabel);

  // The operator's notice.
  v.tipsView = makePanel({8, 164, w - 16, 44});
  v.tipsView->layer().cornerRadius = 4;
  v.scroll->addSubview(v.tipsView);
  v.tipsLabel = makeLabel({8, 4, w - 32, 36}, 12, Color::white(0.85));
  v.tipsLabel->setNumberOfLines(0);
  v.tipsLabel->setHidden(true);  // the text view shows the notice; the label keeps it too
  v.tipsView->addSubview(v.tipsLabel);
  // This read-only view is the visible notice. layoutNotice grows its height to fit the text.
  v.tipsTexView = std::make_shared<TextView>(Rect{4, 2, w - 24, 40});
  v.tipsTexView->setEditable(false);
  v.tipsTexView->setSelectable(false);
  v.tipsTexView->setFont(Font::systemFont(12));
  v.tipsTexView->setTextColor(Color::white(0.85));
  v.tipsTexView->setBackgroundColor(Color::clear());
  v.tipsView->addSubview(v.tipsTexView);

  // Method, fee and total.
  v.methodView = makePanel({8, 214, w - 16, 96});
  v.methodView->layer().cornerRadius = 4;
  v.scroll->addSubview(v.methodView);
  auto methodCaption = makeLabel({10, 6, 70, 24}, 14, Color::white(0.8));
  methodCaption->setText("支付方式");
  v.methodView->addSubview(methodCaption);
  // The width w-124 ends the label at w-44, just left of the arrow at w-42.
  v.paymentMethodLabel = makeLabel({80, 6, w - 124, 24}, 14, Color::white());
  v.paymentMethodLabel->setTextAlignment(TextAlignment::Right);
  v.methodView->addSubview(v.paymentMethodLabel);
  auto arrow = makeLabel({w - 42, 6, 20, 24}, 14, Color::white(0.8));
  arrow->setText("›");
  v.methodView->addSubview(arrow);
  // The button covers only the top 34 points, the method row, across the full panel width. It is
  // added after the labels, so it sits on top of them and takes the taps.
  v.paymentMethodButton = std::make_shared<Button>(Rect{0, 0, w - 16, 34});
  v.paymentMethodButton->setAccessibilityIdentifier("paymentMethod");
  v.methodView->addSubview(v.paymentMethodButton);
  auto feeCaption = makeLabel({10, 36, 70, 24}, 14, Color::white(0.8));
  feeCaption->setText("手续费");
  v.methodView->addSubview(feeCaption);
  v.ticketFeeLabel = makeLabel({80, 36, w - 106, 24}, 14, Color::white());
  v.ticketFeeLabel->setTextAlignment(TextAlignment::Right);
  v.methodView->addSubview(v.ticketFeeLabel);
  auto totalCaption = makeLabel({10, 66, 70, 24}, 14, Color::white(0.8));
  totalCaption->setText("总价");
  v.methodView->addSubview(totalCaption);
  v.totalFeeLabel = makeLabel({80, 66, w - 106, 24}, 16, Color::rgb(255, 196, 60), true);
  v.totalFeeLabel->setTextAlignment(TextAlignment::Right);
  v.methodView->addSubview(v.totalFeeLabel);

  // Ticket types.
  v.ticketPriceView = makePanel({8, 316, w - 16, 78});
  // Clipping hides table rows that fall below the panel's height, so fitTicketTypes folds or
  // unfolds the list just by changing that height.
  v.ticketPriceView->setClipsToBounds(true);
  v.scroll->addSubview(v.ticketPriceView);
  auto typesCaption = makeLabel({10, 4, 120, 24}, 14, Color::white(0.8));
  typesCaption->setText("选择票类");
  v.ticketPriceView->addSubview(typesCaption);
  // The table sits 28 points down, below the caption. It starts one kRowHeight row high, and with
  // scrolling off the frame alone decides how many rows show.
  v.ticketPriceTableView = std::make_shared<TableView>(Rect{0, 28, w - 16, 45});
  v.ticketPriceTableView->setBackgroundColor(Color::clear());
  v.ticketPriceTableView->setScrollEnabled(false);
  v.ticketPriceTableView->setRowHeight(kRowHeight);
  v.ticketPriceTableView->setSeparatorColor(Color::white(1, 0.15));
  v.ticketPriceView->addSubview(v.ticketPriceTableView);
  // The fold button starts at y 394 = 316 + 78, directly under the ticket-type panel and centred.
  // fitTicketTypes moves it.
  v.extendButton = std::make_shared<Button>(Rect{(w - 44) / 2, 394, 44, 20});
  v.extendButton->setImage(Image::named("ticketDown"));
  v.extendButton->setImage(Image::named("ticketDown_h"), ControlStateHighlighted);
  v.scroll->addSubview(v.extendButton);

  // Mobile number.
  v.phoneNumInputView = makePanel({8, 420, w - 16, 70});
  v.scroll->addSubview(v.phoneNumInputView);
  auto phoneCaption = makeLabel({10, 8, 70, 30}, 14, Color::white(0.8));
  phoneCaption->setText("手机号码");
  v.phoneNumInputView->addSubview(phoneCaption);
  v.phoneNumTextField = std::make_shared<TextField>(Rect{80, 8, w - 106, 30});
  v.phoneNumTextField->setBackgroundColor(Color::white());
  v.phoneNumTextField->setFont(Font::systemFont(15));
  v.phoneNumTextField->setKeyboardType(KeyboardType::PhonePad);
  v.phoneNumTextField->setPlaceholder("请输入手机号码");
  v.phoneNumInputView->addSubview(v.phoneNumTextField);
  v.phoneHintLabel = makeLabel({10, 44, w - 36, 20}, 12, Color::white(0.75));
  v.phoneHintLabel->setTag(240);
  v.phoneNumInputView->addSubview(v.phoneHintLabel);

  // Pay bar.
  auto payBar = std::make_shared<View>(Rect{0, b.size.height - bar, w, bar});
  payBar->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
  payBar->setBackgroundColor(Color::white(0, 0.6));
  root.addSubview(payBar);
  v.payButton = std::make_shared<Button>(Rect{16, 7, w - 32, 40});
  v.payButton->setTitle(std::string("确认支付"));
  v.payButton->setTitleColor(Color::white());
  v.payButton->setBackgroundColor(Color::rgb(225, 60, 50));
  v.payButton->layer().cornerRadius = 4;
  payBar->addSubview(v.payButton);
  return v;
}

// The reuse string picks the layout: "reload_cell" gives a single full-width button, and any other
// value gives a ticket-type row. Columns in the row are placed from the right. With w = 304: name
// 10–114, price 114–184, minus 186–215, count 216–266, plus 266–295.
std::shared_ptr<TableViewCell> VTTicketingViews::ticketCell(
    const std::string& reuse, double w, const void* target, std::function<void()> reload,
    std::function<void(TableViewCell&, bool)> step) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuse);
  cell->setBackgroundColor(Color::clear());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  auto content = cell->contentView();
  if (reuse == "reload_cell") {
    auto button = std::make_shared<Button>(Rect{0, 0, w, kRowHeight});
    button->setTag(240);
    button->setTitle(std::string("获取票价失败，点击重新获取"));
    button->setTitleColor(Color::white(0.85));
    // reload is copied into the action. The control passed to the action is ignored.
    button->addTarget(
        target, [reload](const std::shared_ptr<Control>&) { reload(); }, ControlEventTouchUpInside);
    content->addSubview(button);
    return cell;
  }
  auto name = makeLabel({10, 0, w - 200, kRowHeight}, 15, Color::white());
  name->setTag(240);
  content->addSubview(name);
  auto price = makeLabel({w - 190, 0, 70, kRowHeight}, 15, Color::rgb(255, 196, 60));
  price->setTag(241);
  content->addSubview(price);
  // y 8 centres the 29-point buttons vertically in the 45-point row: (45 - 29) / 2 = 8.
  auto minus = std::make_shared<Button>(Rect{w - 118, 8, 29, 29});
  minus->setTag(243);
  minus->setTitle(std::string("－"));
  minus->setTitleColor(Color::white());
  minus->layer().borderWidth = 1;
  minus->layer().borderColor = Color::white(1, 0.6);
  minus->layer().cornerRadius = 4;
  content->addSubview(minus);
  auto count = makeLabel({w - 88, 0, 50, kRowHeight}, 14, Color::white());
  count->setTag(242);
  count->setTextAlignment(TextAlignment::Center);
  content->addSubview(count);
  auto plus = std::make_shared<Button>(Rect{w - 38, 8, 29, 29});
  plus->setTag(244);
  plus->setTitle(std::string("＋"));
  plus->setTitleColor(Color::white());
  plus->layer().borderWidth = 1;
  plus->layer().borderColor = Color::white(1, 0.6);
  plus->layer().cornerRadius = 4;
  content->addSubview(plus);
  // The actions live in the cell's own subviews, so they hold the cell weakly to avoid a reference
  // cycle. If the cell is already gone, lock fails and step is not called.
  std::weak_ptr<TableViewCell> weakCell = cell;
  // One loop wires both buttons: minus passes false and plus passes true.
  for (const auto& [button, up] : {std::pair{minus, false}, std::pair{plus, true}}) {
    // The binding is copied into a plain bool for the capture, since structured bindings cannot be
    // captured by lambdas before C++20.
    const bool more = up;
    button->addTarget(
        target,
        [step, weakCell, more](const std::shared_ptr<Control>&) {
          if (auto c = weakCell.lock()) step(*c, more);
        },
        ControlEventTouchUpInside);
  }
  return cell;
}

// The text is measured with an effectively unlimited width at the label's fixed height. The label
// is then set to that width and the scroll content sized to match, so a line longer than the
// visible w-36 scrolls sideways. Shorter text narrows the label.
void VTTicketingViews::showSeats(const std::string& text) {
  seatsLabel->setText(text);
  Size size = seatsLabel->sizeThatFits({1e6, seatsLabel->bounds().size.height});
  // The label's own height is put back over whatever sizeThatFits returned, so the content never
  // scrolls vertically.
  size.height = seatsLabel->bounds().size.height;
  Rect f = seatsLabel->frame();
  f.size = size;
  seatsLabel->setFrame(f);
  seatsScrollView->setContentSize(size);
}

// These frames become the baseline for layoutNotice. Calling this again after layoutNotice would
// make the grown frames the new base.
void VTTicketingViews::keepNoticeFrames() {
  tipsTextInitial = tipsTexView->frame();
  tipsContainerInitial = tipsView->frame();
  methodInitial = methodView->frame();
  ticketInitial = ticketPriceView->frame();
  phoneInitial = phoneNumInputView->frame();
}

// The text is measured at the kept width, and the height never drops below the kept height.
// Example: kept height 40, text needs 70, so growth is 30. The container goes from 44 to 74, and
// the method, ticket and phone panels move from 214, 316 and 420 to 244, 346 and 450.
void VTTicketingViews::layoutNotice() {
  const double width = tipsTextInitial.size.width;
  const double needed = tipsTexView->sizeThatFits({width, 1e6}).height;
  const double height = std::max(needed, tipsTextInitial.size.height);
  const double growth = height - tipsTextInitial.size.height;
  Rect t = tipsTextInitial;
  t.size.height = height;
  tipsTexView->setFrame(t);
  Rect c = tipsContainerInitial;
  c.size.height += growth;
  tipsView->setFrame(c);
  // The hidden label is resized to the container, inset 8 points at the sides and 4 at top and
  // bottom.
  tipsLabel->setFrame({8, 4, c.size.width - 16, c.size.height - 8});
  for (auto [view, initial] :
       {std::pair{methodView, methodInitial}, std::pair{ticketPriceView, ticketInitial},
        std::pair{phoneNumInputView, phoneInitial}}) {
    Rect f = view->frame();
    // The new y is the kept origin plus growth, not the current y plus growth, so repeated calls
    // do not accumulate. Only y changes.
    f.origin.y = initial.origin.y + growth;
    view->setFrame(f);
  }
  noticeGrowth = growth;
}

// height is the whole panel, including the 28-point caption; the table gets the rest. Example:
// panel at 316 with height 118 gives a 90-point table (two rows). The button goes to y 434, the
// phone panel to 434 + 5 + 20 = 459, and the content bottom to 459 + 70 + 5 = 534.
void VTTicketingViews::fitTicketTypes(double height) {
  Rect area = ticketPriceView->frame();
  area.size.height = height;
  ticketPriceView->setFrame(area);
  Rect table = ticketPriceTableView->frame();
  table.size.height = height - table.origin.y;
  ticketPriceTableView->setFrame(table);
  Rect button = extendButton->frame();
  button.origin.y = area.origin.y + area.size.height;
  extendButton->setFrame(button);
  Rect phone = phoneNumInputView->frame();
  // The phone panel is stacked from the panel's current origin, so it follows any shift
  // layoutNotice already applied.
  phone.origin.y = area.origin.y + area.size.height + 5 + button.size.height;
  phoneNumInputView->setFrame(phone);
  const double bottom = phone.origin.y + phone.size.height + 5;
  // The content width equals the scroll's width, so nothing scrolls sideways. The max keeps the
  // content at least as tall as the visible area.
  scroll->setContentSize(
      {scroll->bounds().size.width, std::max(scroll->bounds().size.height, bottom)});
}
