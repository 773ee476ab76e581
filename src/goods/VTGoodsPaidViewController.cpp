/*
 * Shows a goods order that has been paid. loadView builds two rounded panels. The first holds
 * column heads, a non-scrolling table with 40-point rows and a right-aligned total. The second
 * holds the order number, pickup password and cinema. The hold detail, member card info and cinema
 * name are set by key through the properties the constructor defines. viewDidAppear grows the
 * first panel to fit the lines, moves the second panel below it and fills the labels from the hold
 * detail's attributes. The table re-reads its rows from that same hold detail through lines() on
 * every call.
 */
#include "src/goods/VTGoodsPaidViewController.h"

#include <cstdio>

#include "platform/foundation/Text.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTMoney.h"

using namespace rg;

namespace {

constexpr const char* kScreen = "VTGoodsPaidViewController";

// Builds a label with the system font, bold when asked, at the given size and colour; callers set
// the text and add it to a view themselves.
std::shared_ptr<Label> makeLabel(const Rect& frame, double size, Color color, bool bold = false) {
  auto l = std::make_shared<Label>(frame);
  l->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
  l->setTextColor(color);
  return l;
}

}  // namespace

VTGoodsPaidViewController::VTGoodsPaidViewController() {
  // Only memberCardInfo is given a getter as well as a setter; the other two keys can only be
  // written.
  defineProperty("holdDetail",
                 [this](const Value& v) { holdDetail_ = v.asObject<VTXMLElement>(); });
  defineProperty(
      "memberCardInfo", [this](const Value& v) { memberCardInfo_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(memberCardInfo_); });
  defineProperty("cinemaName", [this](const Value& v) { cinemaName_ = v.asString(); });
}

void VTGoodsPaidViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Color grey = Color::rgb(141, 141, 141), white = Color::white();
  // Starts 75 tall: 35 for the column heads and 40 for the total, with the table at height 0
  // between them; viewDidAppear adds 40 per line.
  infoView_ = std::make_shared<View>(Rect{10, 74, 300, 75});
  infoView_->setBackgroundColor(Color::rgb(40, 42, 50));
  infoView_->layer().cornerRadius = 4;
  infoView_->setClipsToBounds(true);
  const std::pair<const char*, double> heads[] = {{"商品", 10}, {"单价", 160}, {"数量", 240}};
  for (auto& [text, x] : heads) {
    auto l = makeLabel({x, 0, 80, 35}, 12, grey);
    l->setText(text);
    infoView_->addSubview(l);
  }
  // Starts at zero height; the flexible-height mask makes it grow with infoView_ when
  // viewDidAppear resizes the panel, and scrolling is off because the panel is sized to show every
  // row.
  table_ = std::make_shared<TableView>(Rect{0, 35, 300, 0});
  table_->setAutoresizingMask(AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setRowHeight(40);
  table_->setScrollEnabled(false);
  table_->setSeparatorColor(Color::rgb(60, 62, 70));
  // Tags 240, 241 and 242 mark the name, price and count labels that cellForRowAtIndexPath looks
  // up, so the two places must agree; their x positions line up with the heads at 10, 160 and 240.
  table_->registerCell("goods_order_cell", [white](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto name = makeLabel({10, 0, 145, 40}, 14, white);
    name->setTag(240);
    auto price = makeLabel({160, 0, 75, 40}, 14, Color::rgb(254, 132, 16));
    price->setTag(241);
    auto count = makeLabel({240, 0, 50, 40}, 14, white);
    count->setTag(242);
    for (auto& l : {name, price, count}) cell->contentView()->addSubview(l);
    return cell;
  });
  infoView_->addSubview(table_);
  // Starts at y 35 with a flexible top margin, so when infoView_ grows it stays in the bottom 40
  // points below the rows.
  totalLabel_ = makeLabel({10, 35, 280, 40}, 16, Color::rgb(254, 132, 16), true);
  totalLabel_->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  totalLabel_->setTextAlignment(TextAlignment::Right);
  infoView_->addSubview(totalLabel_);
  view()->addSubview(infoView_);

  // y 154 is infoView_'s 74 + 75 + 5; viewDidAppear keeps the same 5-point gap after resizing.
  numberView_ = std::make_shared<View>(Rect{10, 154, 300, 125});
  numberView_->setBackgroundColor(Color::rgb(40, 42, 50));
  numberView_->layer().cornerRadius = 4;
  auto noCaption = makeLabel({10, 5, 90, 40}, 14, grey);
  noCaption->setText("订单号：");
  orderNoLabel_ = makeLabel({100, 5, 190, 40}, 16, white, true);
  auto passCaption = makeLabel({10, 45, 90, 40}, 14, grey);
  passCaption->setText("取货密码：");
  orderPassLabel_ = makeLabel({100, 45, 190, 40}, 20, Color::rgb(254, 132, 16), true);
  auto cinemaCaption = makeLabel({10, 85, 90, 35}, 14, grey);
  cinemaCaption->setText("取货影院：");
  cinemaNameLabel_ = makeLabel({100, 85, 190, 35}, 14, white);
  cinemaNameLabel_->setAdjustsFontSizeToFitWidth(true);
  for (auto& l :
       {noCaption, orderNoLabel_, passCaption, orderPassLabel_, cinemaCaption, cinemaNameLabel_})
    numberView_->addSubview(l);
  view()->addSubview(numberView_);
}

void VTGoodsPaidViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // "holdDetail" from the segue's parameters
  setTitle("卖品订单详情");
  // table_ already exists here because loadView runs before viewDidLoad.
  table_->setDataSource(as<TableViewDataSource>());
  table_->setTableDelegate(as<TableViewDelegate>());
}

void VTGoodsPaidViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kScreen);
}

void VTGoodsPaidViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kScreen);
}

// With no hold detail, or no good list in it, the result is empty and the table has zero rows.
VTXMLElementList VTGoodsPaidViewController::lines() const {
  if (!holdDetail_) return {};
  return holdDetail_->valueForKeyPath("good[]").asList().value_or(VTXMLElementList{});
}

void VTGoodsPaidViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Example: 3 lines give an info panel of 3 × 40 + 75 = 195 tall and a number panel at 74 + 195 +
  // 5 = 274.
  const double n = static_cast<double>(lines().size());
  View::animate(0.4, [this, n] {
    Rect info = infoView_->frame();
    info.size.height = n * 40 + 75;
    infoView_->setFrame(info);
    Rect number = numberView_->frame();
    number.origin.y = info.origin.y + n * 40 + 75 + 5;
    numberView_->setFrame(number);
  });
  auto attr = [this](const char* name) -> std::optional<std::string> {
    return holdDetail_ ? holdDetail_->attributeForName(name) : std::nullopt;
  };
  orderNoLabel_->setText(attr("id").value_or(""));
  orderPassLabel_->setText(attr("pass").value_or(""));
  cinemaNameLabel_->setText(cinemaName_);
  // When totalDiscount is present it replaces total; the card info decides whether it is
  // reformatted to two decimals with VTGlobal's discount text appended, or shown as written.
  if (auto discounted = attr("totalDiscount")) {
    if (VTGlobal::isDisplayDiscountWithCardInfo(memberCardInfo_)) {
      const double amount = rg::text::doubleValue(*discounted);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f", amount);
      totalLabel_->setText("总额：￥" + std::string(buf) + " (" +
                           VTGlobal::calDisplayDiscount(amount, memberCardInfo_) + ")");
    } else {
      totalLabel_->setText("总额：￥" + *discounted);
    }
  } else {
    // Exact for amounts in cents; anything else (none at all: 0) the way "%.2f" writes it.
    auto total = VTMoney::fromDecimalText(attr("total").value_or(""));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", rg::text::doubleValue(attr("total").value_or("")));
    totalLabel_->setText("总额：￥" + (total ? total->decimalText() : std::string(buf)));
  }
  table_->reloadData();
}

int VTGoodsPaidViewController::numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(lines().size());
}

std::shared_ptr<TableViewCell> VTGoodsPaidViewController::cellForRowAtIndexPath(
    TableView& t, const IndexPath& ip) {
  auto cell = t.dequeueReusableCellWithIdentifier("goods_order_cell");
  auto all = lines();
  // A row beyond the current lines gets the dequeued cell back unfilled instead of indexing past
  // the list.
  if (ip.row >= static_cast<int>(all.size())) return cell;
  const auto& line = all[ip.row];
  auto label = [&cell](int tag) {
    return std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag));
  };
  label(240)->setText(line->attributeForName("name").value_or(""));
  auto price = line->attributeForName("discountPrice");
  label(241)->setText("￥" + (price ? *price : line->attributeForName("price").value_or("")));
  label(242)->setText(line->attributeForName("count").value_or(""));
  return cell;
}

// Example: with five controllers on the stack it pops to the second one (index 1); with three or
// fewer it pops to the root.
void VTGoodsPaidViewController::goBack() {
  auto nav = navigationControllerPtr();
  if (!nav) return;
  const auto stack = nav->viewControllers();
  if (stack.size() < 4)
    nav->popToRootViewControllerAnimated(true);
  else
    nav->popToViewController(stack[stack.size() - 4].get(), true);
}
