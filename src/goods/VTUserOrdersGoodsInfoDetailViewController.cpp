/*
 * Shows one goods order from the user's orders. A rounded holder carries five labelled values from
 * the order's hold detail and, below them, a non-scrolling table of its lines; the pickup-code
 * panel follows, showing the order number as QR or Code 128. The hold document and cinema element
 * arrive as properties before loading. viewDidLoad fills the labels and table and shows the QR
 * code, and viewDidAppear resizes the table to its content, then moves the panel and sets the
 * scroll content size to match.
 */
#include "src/goods/VTUserOrdersGoodsInfoDetailViewController.h"

#include <cstdio>

#include "platform/foundation/Text.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Label.h"
#include "src/Utility/PXAdapter.h"

using namespace rg;

namespace {

constexpr const char* kScreen = "VTUserOrdersGoodsInfoDetailViewController";
constexpr double kInfoHeight = 150;
constexpr double kMargin = 10;

// Returns null when no view carries the tag or the view is not a label.
std::shared_ptr<Label> labelIn(const std::shared_ptr<TableViewCell>& cell, int tag) {
  return std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag));
}

}  // namespace

VTUserOrdersGoodsInfoDetailViewController::VTUserOrdersGoodsInfoDetailViewController() {
  defineProperty(
      "holdDetailInfo", [this](const Value& v) { holdDetailInfo_ = v.asObject<VTXMLDocument>(); },
      [this] { return Value::object(holdDetailInfo_); });
  defineProperty(
      "cinemaInfo", [this](const Value& v) { cinemaInfo_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(cinemaInfo_); });
}

void VTUserOrdersGoodsInfoDetailViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  // The page begins a margin under the navigation bar, as the ticket detail's block does; the
  // holder tops it.
  scroll_ = std::make_shared<ScrollView>(
      Rect{0, 64 + kMargin, 320, view()->bounds().size.height - 64 - kMargin});
  scroll_->setAutoresizingMask(AutoresizingFlexibleHeight);
  view()->addSubview(scroll_);
  setScrollView(scroll_);
  // The holder: the order's values, then its lines.
  listHolder_ = std::make_shared<View>(Rect{10, 0, 300, kInfoHeight + 30});
  listHolder_->setBackgroundColor(Color::rgb(40, 42, 50));
  listHolder_->layer().cornerRadius = 4;
  listHolder_->setClipsToBounds(true);
  // Tags 240–244 are read back by setupHoldDetailInfo and codeContent. Rows are 28 points apart
  // starting at 6, so the fifth sits at y 118 and ends at 144, inside the 150-point info block.
  const std::pair<int, const char*> rows[] = {
      {240, "订单号"}, {241, "下单时间"}, {242, "影院"}, {243, "状态"}, {244, "取货密码"}};
  double y = 6;
  for (auto& [tag, caption] : rows) {
    auto c = std::make_shared<Label>(Rect{10, y, 75, 26});
    c->setText(caption);
    c->setTextColor(Color::rgb(141, 141, 141));
    c->setFont(Font::systemFont(13));
    auto l = std::make_shared<Label>(Rect{85, y, 205, 26});
    l->setTag(tag);
    l->setTextColor(tag == 244 ? Color::rgb(254, 132, 16) : Color::white());
    l->setFont(tag == 244 ? Font::boldSystemFont(16) : Font::systemFont(14));
    l->setAdjustsFontSizeToFitWidth(true);
    listHolder_->addSubview(c);
    listHolder_->addSubview(l);
    y += 28;
  }
  // The table starts at the bottom of the info block with a placeholder height of 30, which is the
  // extra 30 in the holder's height; setupViewUI replaces both with the content height.
  table_ = std::make_shared<TableView>(Rect{0, kInfoHeight, 300, 30});
  table_->setAutoresizingMask(AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setRowHeight(36);
  table_->setScrollEnabled(false);
  table_->setSeparatorColor(Color::rgb(60, 62, 70));
  table_->registerCell("cell_user_order_goods_info_detail", [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    // The name is left-aligned, while the count and the orange total are right-aligned.
    const std::pair<int, Rect> cols[] = {
        {240, {10, 0, 170, 36}}, {241, {180, 0, 40, 36}}, {242, {220, 0, 70, 36}}};
    for (auto& [tag, frame] : cols) {
      auto l = std::make_shared<Label>(frame);
      l->setTag(tag);
      l->setTextColor(tag == 242 ? Color::rgb(254, 132, 16) : Color::white());
      l->setFont(Font::systemFont(14));
      if (tag != 240) l->setTextAlignment(TextAlignment::Right);
      cell->contentView()->addSubview(l);
    }
    return cell;
  });
  listHolder_->addSubview(table_);
  scroll_->addSubview(listHolder_);
  // The panel sits 10 points below the holder's first 180-point height (kInfoHeight + 40 = 190)
  // until setupViewUI moves it.
  panel_ = VTPickupCodePanel::make({10, kInfoHeight + 40});
  std::weak_ptr<VTUserOrdersGoodsInfoDetailViewController> weak =
      weakSelf<VTUserOrdersGoodsInfoDetailViewController>();
  panel_.qrButton->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onQREncodeClick();
      },
      ControlEventTouchUpInside);
  panel_.code128Button->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onCode128Click();
      },
      ControlEventTouchUpInside);
  scroll_->addSubview(panel_.area);
}

void VTUserOrdersGoodsInfoDetailViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("卖品订单");
  // Must be set before setupHoldDetailInfo reads it; an unknown status code shows an empty status.
  // The QR code is drawn last because it reads the order number that setupHoldDetailInfo writes.
  statusDic_ = {{"N", "未取"}, {"Y", "已取"}, {"C", "已退"}};
  setupHoldDetailInfo();
  configureGoodsOrderDetailInfoTableView();
  onQREncodeClick();
}

void VTUserOrdersGoodsInfoDetailViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kScreen);
}

void VTUserOrdersGoodsInfoDetailViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kScreen);
}

void VTUserOrdersGoodsInfoDetailViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  setupViewUI();
}

void VTUserOrdersGoodsInfoDetailViewController::setupHoldDetailInfo() {
  // Each value is the empty string when the document, its holdDetail element or the attribute is
  // missing.
  auto hold = holdDetailInfo_ ? holdDetailInfo_->valueForKeyPath("holdDetail").element() : nullptr;
  auto a = [&hold](const char* name) {
    return hold ? hold->attributeForName(name).value_or("") : "";
  };
  auto label = [this](int tag) {
    return std::dynamic_pointer_cast<Label>(view()->viewWithTag(tag));
  };
  label(240)->setText(a("id"));
  label(241)->setText(a("datetime"));
  label(242)->setText(cinemaInfo_ ? cinemaInfo_->attributeForName("cinemaName").value_or("") : "");
  auto status = statusDic_.find(a("status"));
  label(243)->setText(status == statusDic_.end() ? "" : status->second);
  label(244)->setText(a("pass"));
}

void VTUserOrdersGoodsInfoDetailViewController::configureGoodsOrderDetailInfoTableView() {
  // lines_ is filled only when a document is present; the row count and cells read it through the
  // shared pointer.
  if (holdDetailInfo_)
    *lines_ =
        holdDetailInfo_->valueForKeyPath("holdDetail.good[]").asList().value_or(VTXMLElementList{});
  auto adapter = PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(
      table_, lines_, "cell_user_order_goods_info_detail");
  auto lines = lines_;
  adapter->setVTNumberOfRowsInSection(
      [lines](auto&, TableView&, int) { return static_cast<int>(lines->size()); });
  adapter->setVTCellForRowAtIndexPath([](auto& a, TableView&, const IndexPath& ip) {
    auto cell = a.reusableCell();
    const auto& line = (*a.content())[ip.row];
    labelIn(cell, 240)->setText(line->attributeForName("name").value_or(""));
    labelIn(cell, 241)->setText(line->attributeForName("count").value_or(""));
    char buf[64];
    // A total parsed as 12.5 shows as ￥12.50.
    std::snprintf(buf, sizeof buf, "￥%.2f",
                  text::doubleValue(line->attributeForName("total").value_or("")));
    labelIn(cell, 242)->setText(buf);
    return cell;
  });
  adapter->apply();
  adapter_ = adapter;
}

// layoutIfNeeded makes contentSize reflect the rows. If the content is 108, the holder grows by
// 108 - 30 = 78 to 258, the panel moves to y 268, and the scroll content height becomes 258 + 10 +
// 334 = 602. Because the table is then set to its content height, later appearances add nothing
// more.
void VTUserOrdersGoodsInfoDetailViewController::setupViewUI() {
  table_->layoutIfNeeded();
  const double content = table_->contentSize().height;
  Rect holder = listHolder_->frame();
  holder.size.height += content - table_->frame().size.height;
  listHolder_->setFrame(holder);
  Rect area = panel_.area->frame();
  area.origin.y = holder.size.height + 10;
  panel_.area->setFrame(area);
  Rect list = table_->frame();
  list.size.height = content;
  table_->setFrame(list);
  scroll_->setContentSize({0, holder.size.height + 10 + area.size.height});
}

// The code's content is the order number from label 240, or empty if that label is missing.
std::string VTUserOrdersGoodsInfoDetailViewController::codeContent() const {
  auto l = std::dynamic_pointer_cast<Label>(
      const_cast<VTUserOrdersGoodsInfoDetailViewController*>(this)->view()->viewWithTag(240));
  return l ? l->text() : "";
}

void VTUserOrdersGoodsInfoDetailViewController::onQREncodeClick() {
  panel_.chooseQR(codeContent());
}
void VTUserOrdersGoodsInfoDetailViewController::onCode128Click() {
  panel_.chooseCode128(codeContent());
}
