/*
 * Builds the ticket-order detail screen: seven caption/value label pairs in a rounded block, with
 * a VTPickupCodePanel below it, all inside a scroll view. The list screen sets the order element
 * through the "ticketsOrderInfo" property before the push. viewDidLoad then fills the labels from
 * the element's attributes in setupData and shows the QR code. Both code kinds read their text
 * back from the tag-240 label, so the pickup number on screen and the number encoded come from the
 * same text.
 */
#include "src/goods/VTUserOrdersTicketsInfoDetailViewController.h"

#include <cstdio>

#include "platform/foundation/Text.h"
#include "platform/kits/BarcodeWriter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTStringUtility.h"

using namespace rg;

namespace {

constexpr const char* kScreen = "VTUserOrdersTicketsInfoDetailViewController";

// Reads the text as a number and prints it with two decimals after the yuan sign, e.g. "90" gives
// "￥90.00".
std::string yuan(const std::string& text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "￥%.2f", text::doubleValue(text));
  return buf;
}

}  // namespace

VTUserOrdersTicketsInfoDetailViewController::VTUserOrdersTicketsInfoDetailViewController() {
  // Registers key-value access, so setValueForKey("ticketsOrderInfo", …) from the list screen's
  // prepareForSegue stores the order element here, and reading the key returns it.
  defineProperty(
      "ticketsOrderInfo",
      [this](const Value& v) { ticketsOrderInfo_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(ticketsOrderInfo_); });
}

void VTUserOrdersTicketsInfoDetailViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  // Starts 64 points down so the content sits under the navigation bar, and stretches in height
  // with the view.
  scroll_ = std::make_shared<ScrollView>(Rect{0, 64, 320, view()->bounds().size.height - 64});
  scroll_->setAutoresizingMask(AutoresizingFlexibleHeight);
  view()->addSubview(scroll_);
  setScrollView(scroll_);
  // The height of 196 fits the seven rows: they start at y 4 and step by 27, so the last row spans
  // 166 to 192, leaving a 4-point margin.
  auto block = std::make_shared<View>(Rect{10, 10, 300, 196});
  block->setBackgroundColor(Color::rgb(40, 42, 50));
  block->layer().cornerRadius = 4;
  // The tags are the keys that setupData and codeContent use to find these value labels again, so
  // changing one means changing those lookups too.
  const std::pair<int, const char*> rows[] = {{240, "取票号"}, {241, "影片"}, {242, "场次"},
                                              {243, "影院"},   {246, "票数"}, {247, "总价"},
                                              {248, "服务费"}};
  double y = 4;
  for (auto& [tag, caption] : rows) {
    auto c = std::make_shared<Label>(Rect{10, y, 70, 26});
    c->setText(caption);
    c->setTextColor(Color::rgb(141, 141, 141));
    c->setFont(Font::systemFont(13));
    auto l = std::make_shared<Label>(Rect{80, y, 210, 26});
    l->setTag(tag);
    // The pickup number (tag 240) stands out in orange bold; every other value is white at 14
    // points.
    l->setTextColor(tag == 240 ? Color::rgb(254, 132, 16) : Color::white());
    l->setFont(tag == 240 ? Font::boldSystemFont(16) : Font::systemFont(14));
    l->setAdjustsFontSizeToFitWidth(true);
    block->addSubview(c);
    block->addSubview(l);
    y += 27;
  }
  scroll_->addSubview(block);
  // Placed at y 216, which is the block's top of 10 plus its height of 196 plus a 10-point gap.
  panel_ = VTPickupCodePanel::make({10, 216});
  // The button targets capture only a weak pointer, so the controls do not keep the controller
  // alive; a tap after it is gone does nothing.
  std::weak_ptr<VTUserOrdersTicketsInfoDetailViewController> weak =
      weakSelf<VTUserOrdersTicketsInfoDetailViewController>();
  panel_.qrButton->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onQRcodeClick();
      },
      ControlEventTouchUpInside);
  panel_.code128Button->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onBar128Click();
      },
      ControlEventTouchUpInside);
  scroll_->addSubview(panel_.area);
}

void VTUserOrdersTicketsInfoDetailViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("影票订单");
  // setupData must run before onQRcodeClick, because the QR text is read back from label 240,
  // which setupData fills.
  setupData();
  onQRcodeClick();
}

void VTUserOrdersTicketsInfoDetailViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kScreen);
}

void VTUserOrdersTicketsInfoDetailViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kScreen);
}

void VTUserOrdersTicketsInfoDetailViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Makes the page 200 points taller than the visible area, so the code panel below the block can
  // be scrolled into view; a width of 0 gives no horizontal scrolling.
  scroll_->setContentSize({0, scroll_->bounds().size.height + 200});
}

void VTUserOrdersTicketsInfoDetailViewController::setupData() {
  auto a = [this](const char* name) {
    // A missing order element or attribute gives an empty string, so the labels show blanks
    // instead of failing.
    return ticketsOrderInfo_ ? ticketsOrderInfo_->attributeForName(name).value_or("") : "";
  };
  auto label = [this](int tag) {
    return std::dynamic_pointer_cast<Label>(view()->viewWithTag(tag));
  };
  label(240)->setText(a("confirmationId"));
  label(241)->setText(a("filmName"));
  // Shows the date, three spaces, then the show time as formatted by VTString::formatTimeString.
  label(242)->setText(a("showDate") + "   " + VTString::formatTimeString(a("showTime")));
  label(243)->setText(a("cinemaName"));
  label(246)->setText(a("ticketCount") + "张");
  label(247)->setText(yuan(a("priceTotal")));
  label(248)->setText(yuan(a("fee")));
  // The first bar code at the image view's own size.
  kits::BarcodeWriter::showCode128(*panel_.barCodeImageView, codeContent(),
                                   panel_.barCodeImageView->frame().size);
}

std::string VTUserOrdersTicketsInfoDetailViewController::codeContent() const {
  // view() is non-const, hence the const_cast. The tag lookup searches the whole view tree, down
  // into the scroll view and the block, and yields an empty string if no Label has tag 240.
  auto l = std::dynamic_pointer_cast<Label>(
      const_cast<VTUserOrdersTicketsInfoDetailViewController*>(this)->view()->viewWithTag(240));
  return l ? l->text() : "";
}

void VTUserOrdersTicketsInfoDetailViewController::onQRcodeClick() {
  // Passes the current pickup number, so the code drawn always matches label 240.
  panel_.chooseQR(codeContent());
}
void VTUserOrdersTicketsInfoDetailViewController::onBar128Click() {
  panel_.chooseCode128(codeContent());
}
