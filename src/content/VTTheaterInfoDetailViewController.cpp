/*
 * Shows one news document that is passed in by key. The constructor exposes theaterInfoDetailDic
 * as a settable property. loadView builds a scroll page holding a title, a date and a web text
 * view, and viewDidLoad fills them from that document, so the document must be set before the view
 * loads. The content is wrapped in an XHTML page; when it finishes loading, the web view is
 * stretched to its content and the page's scroll size follows it.
 */
#include "src/content/VTTheaterInfoDetailViewController.h"

#include <algorithm>

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTheaterInfoDetailViewController";

}  // namespace

VTTheaterInfoDetailViewController::VTTheaterInfoDetailViewController() {
  // The setter and getter let a caller, such as the news list, set the document by key after
  // creating this controller from a storyboard.
  defineProperty(
      "theaterInfoDetailDic",
      [this](const Value& v) { theaterInfoDetailDic_ = v.asObject<VTXMLDocument>(); },
      [this] { return Value::object(theaterInfoDetailDic_); });
}

void VTTheaterInfoDetailViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(VTContentBackgroundColor());
  Rect b = view()->bounds();
  // Starts 64 points down and is 64 points shorter than the view, so the page fills the view below
  // that band.
  auto page = std::make_shared<ScrollView>(Rect{0, 64, b.size.width, b.size.height - 64});
  page->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view()->addSubview(page);
  VTSectionMenuHost::makeRoomForButton(*page);
  contentScrollView_ = page;
  const double w = b.size.width;
  auto title = std::make_shared<Label>(Rect{10, 10, w - 20, 24});
  title->setFont(Font::boldSystemFont(18));
  title->setTextColor(Color::white());
  page->addSubview(title);
  infoDetailTitleLabel_ = title;
  auto date = std::make_shared<Label>(Rect{10, 38, w - 20, 18});
  date->setFont(Font::systemFont(13));
  date->setTextColor(Color::white(0.8));
  page->addSubview(date);
  infoDetailDateLabel_ = date;
  // Starts 100 high with its own scrolling off. Its real height is set once it has loaded, so the
  // outer page does all the scrolling.
  auto web = std::make_shared<kits::WebTextView>(Rect{0, 62, w, 100});
  web->setScrollEnabled(false);
  page->addSubview(web);
  infoContentWebView_ = web;
}

void VTTheaterInfoDetailViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("院线资讯");
  auto text = [this](const std::string& path) {
    return theaterInfoDetailDic_
               ? VTTextOf(theaterInfoDetailDic_->valueForKeyPath(path)).value_or("")
               : std::string();
  };
  if (auto title = infoDetailTitleLabel()) title->setText(text("news.title"));
  if (auto date = infoDetailDateLabel()) date->setText(text("news.createAt"));
  setupDetailView();
}

void VTTheaterInfoDetailViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
  // Shows the navigation bar, without animation, each time this screen comes up.
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(false, false);
}

void VTTheaterInfoDetailViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTTheaterInfoDetailViewController::setupDetailView() {
  auto web = infoContentWebView();
  if (!web) return;
  web->setOpaque(false);
  web->setBackgroundColor(Color::clear());
  web->setDelegate(
      std::static_pointer_cast<kits::WebTextViewDelegate>(as<VTTheaterInfoDetailViewController>()));
  const std::string content =
      theaterInfoDetailDic_
          ? VTTextOf(theaterInfoDetailDic_->valueForKeyPath("news.content")).value_or("")
          : "";
  web->loadHTMLString(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body style=\"color:white\">" +
      content + "</body></html>");
}

void VTTheaterInfoDetailViewController::webViewDidFinishLoad(kits::WebTextView& webView) {
  Rect f = webView.frame();
  // The web view takes its content height plus 10, and the page scrolls to 10 past the larger of
  // the web view's bottom and its visible height. For example, a frame at y 62 with content 400
  // becomes 410 high with its bottom at 472; with 416 visible, the content height is 482.
  f.size.height = webView.contentHeight() + 10;
  webView.setFrame(f);
  webView.setScrollEnabled(false);
  auto page = contentScrollView();
  if (!page) return;
  const double bottom = f.origin.y + f.size.height;
  const double visible = page->bounds().size.height;
  page->setContentSize({page->bounds().size.width, (bottom > visible ? bottom : visible) + 10});
}
