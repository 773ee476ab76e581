/*
 * Shows a fixed list of ticket-buying questions and answers as one scrolling column on a dark
 * background, titled 购票帮助. loadView builds the whole column once: each answer label is measured at
 * the column width, and that height sets where the next question starts. On each appearance the
 * page logs a page view, shows the section menu and brings back the navigation bar. The page view
 * it opens is closed when the page disappears.
 */
#include "src/ticketing/VTTicketSupportViewController.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTSectionMenuHost.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTicketSupportViewController";

// The page's content: questions and their answers.
const std::vector<std::pair<const char*, const char*>>& helpItems() {
  static const std::vector<std::pair<const char*, const char*>> items = {
      {"如何购票？",
       "选择影片或影院，进入场次后选择座位，点击“下一步”锁定座位，在13分钟内选择票类和支付方式并完"
       "成支付。"},
      {"支持哪些支付方式？",
       "可使用支付宝、会员卡、电子券支付，部分影院支持到影院前台现金支付或预订。"},
      {"支付后如何取票？",
       "支付成功后会显示取票号，并可发送到您的手机。凭取票号到影院自助取票机或前台取票。"},
      {"没有网络时如何查看取票号？",
       "在“更多”中打开“离线订单”，已支付的订单保存在手机上，可显示取票号的二维码和条形码。"},
      {"座位锁定超时怎么办？", "锁定的座位保留13分钟，超时后座位自动释放，请返回重新选座。"},
      {"可以退票吗？", "售出的电影票不退不换，请在支付前确认场次和座位。"},
  };
  return items;
}

}  // namespace

namespace {
// The scroller's bottom inset equals the size of the section menu's corner button.
constexpr double kMenuCorner = VTSectionMenuHost::kButtonSize;
}  // namespace

void VTTicketSupportViewController::loadView() {
  VTBaseViewController::loadView();
  // Dark, as the sections are; the main screen's picture, when there is one, lies over it.
  view()->setBackgroundColor(Color::rgb(38, 32, 44));
  const Rect b = view()->bounds();
  const double w = b.size.width;
  // The text ends above the band of the section menu's corner button, which floats over the
  // bottom of the screen: no line ever lies under it.
  content_ = std::make_shared<ScrollView>(Rect{0, 64, w, b.size.height - 64 - kMenuCorner});
  content_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  content_->setBackgroundColor(Color::clear());
  view()->addSubview(content_);
  // Worked example: the first question sits at 12 and its answer at 38. If that answer measures 40
  // high, the next question starts at 38 + 40 + 14 = 92.
  double y = 12;
  for (const auto& [question, answer] : helpItems()) {
    auto q = std::make_shared<Label>(Rect{14, y, w - 28, 22});
    q->setFont(Font::boldSystemFont(15));
    q->setTextColor(Color::rgb(255, 196, 60));
    q->setBackgroundColor(Color::clear());
    q->setText(question);
    content_->addSubview(q);
    y += 26;
    auto a = std::make_shared<Label>(Rect{14, y, w - 28, 20});
    a->setFont(Font::systemFont(13));
    a->setTextColor(Color::white(0.9));
    a->setBackgroundColor(Color::clear());
    a->setNumberOfLines(0);
    a->setText(answer);
    // The 1e6 height lets the label report the full height of its wrapped text at the column
    // width.
    const double h = a->sizeThatFits({w - 28, 1e6}).height;
    a->setFrame({14, y, w - 28, h});
    content_->addSubview(a);
    y += h + 14;
  }
  // The final y, including the last 14 of spacing, becomes the scroll height, so the last answer
  // can be scrolled fully into view.
  content_->setContentSize({w, y});
}

void VTTicketSupportViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("购票帮助");
}

void VTTicketSupportViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
  // The menu and the navigation bar are shown only when this page has a host and a navigation
  // controller.
  if (auto host = VTSectionMenuHost::of(*this)) host->showMenuView(true);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(false, true);
}

void VTTicketSupportViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}
