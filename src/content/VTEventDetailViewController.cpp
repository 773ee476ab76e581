/*
 * Shows one event and fetches its description. The header (title, period, picture) comes from the
 * event element alone, so it fills at once. The description arrives later from the detail service
 * and is drawn into a web text view. setUpEventDetailView is the one drawing step: viewDidLoad
 * calls it first, and each successful load calls it again. loadEventDetailWithHandler is the one
 * fetch path, used by the first load, pull-to-refresh and the error alert's retry, each passing a
 * handler that stops its own indicator.
 */
#include "src/content/VTEventDetailViewController.h"

#include <algorithm>

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTEventViewController.h"
#include "src/content/VTMoreService.h"

using namespace rg;

namespace {

// Name under which time on this screen is logged, from viewWillAppear to viewWillDisappear.
const char* const kPageName = "VTEventDetailViewController";

// Text of a child field, or nothing when the element is null or lacks the field.
std::optional<std::string> childText(const VTXMLElementPtr& e, const std::string& name) {
  return e ? VTTextOf(e->valueForKeyPath(name)) : std::nullopt;
}

}  // namespace

VTEventDetailViewController::VTEventDetailViewController() {
  // Lets callers set the event by key ("event"), as setValueForKey does; the getter wraps the
  // current element, which is null until set.
  defineProperty(
      "event", [this](const Value& v) { event_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(event_); });
}

// Drops the city-change observer in case it never fired.
VTEventDetailViewController::~VTEventDetailViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Lays the page out top to bottom: title at 10, period at 38, a 180×240 picture from 66, and the
// description from 316 (66+240+10). On a 320-point width the picture's x is (320−180)/2 = 70. Only
// page_ is held strongly; the subviews are kept as weak pointers and live through the view tree.
void VTEventDetailViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(VTContentBackgroundColor());
  Rect b = view()->bounds();
  // Starts 64 points down so the page sits below the navigation bar.
  page_ = std::make_shared<ScrollView>(Rect{0, 64, b.size.width, b.size.height - 64});
  page_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  page_->setBackgroundColor(Color::clear());
  page_->setAlwaysBounceVertical(true);
  view()->addSubview(page_);
  setScrollView(page_);
  VTSectionMenuHost::makeRoomForButton(*page_);
  const double w = b.size.width;
  auto title = std::make_shared<Label>(Rect{10, 10, w - 20, 24});
  title->setFont(Font::boldSystemFont(18));
  title->setTextColor(Color::white());
  page_->addSubview(title);
  titleLabel_ = title;
  auto time = std::make_shared<Label>(Rect{10, 38, w - 20, 20});
  time->setFont(Font::systemFont(14));
  time->setTextColor(Color::white(0.85));
  page_->addSubview(time);
  timeLabel_ = time;
  auto picture = std::make_shared<ImageView>(Rect{(w - 180) / 2, 66, 180, 240});
  page_->addSubview(picture);
  imageView_ = picture;
  auto web = std::make_shared<kits::WebTextView>(Rect{0, 316, w, 100});
  page_->addSubview(web);
  detailWebView_ = web;
}

void VTEventDetailViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("活动详情");
  // An event passed with the segue under "event" replaces one set by property; a value that is not
  // an element is ignored.
  if (ext())
    if (auto it = ext()->find("event"); it != ext()->end())
      if (auto e = it->second.asObject<VTXMLElement>()) event_ = e;
  std::weak_ptr<VTEventDetailViewController> weakSelf = as<VTEventDetailViewController>();
  showLoadingWithText(std::nullopt);
  // The first load shows the overlay. Its handler only hides it, and runs whether or not the load
  // succeeds.
  loadEventDetailWithHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->hideLoadingText();
  });
  auto refresh = RefreshControl::attach(page_);
  refresh->setTintColor(Color::white());
  // A pull reloads without the overlay. The control is held weakly so the pending reply does not
  // keep it alive, and its spinner stops once the reply arrives.
  refresh->addTarget(
      this,
      [weakSelf](const std::shared_ptr<Control>& sender) {
        auto self = weakSelf.lock();
        std::weak_ptr<Control> weakSender = sender;
        if (self)
          self->loadEventDetailWithHandler([weakSender] {
            if (auto c = std::dynamic_pointer_cast<RefreshControl>(weakSender.lock()))
              c->endRefreshing();
          });
      },
      ControlEventValueChanged);
  setRefreshControl(refresh);
  if (auto web = detailWebView()) {
    web->setDelegate(
        std::static_pointer_cast<kits::WebTextViewDelegate>(as<VTEventDetailViewController>()));
    web->setBackgroundColor(Color::clear());
    web->setOpaque(false);
  }
  // Fills the header from the event now, before the detail reply, so title, period and picture
  // show while the description loads.
  setUpEventDetailView();
  // On a city change the screen stops observing and takes itself off its navigation stack without
  // animation, leaving the screens below it in place. The observer is removed first so this runs
  // once.
  NotificationCenter::defaultCenter().addObserver(
      this, kVTNotificationLocationChange, [weakSelf](const Notification&) {
        auto self = weakSelf.lock();
        if (!self) return;
        NotificationCenter::defaultCenter().removeObserver(self.get());
        if (auto nav = self->navigationControllerPtr()) {
          auto stack = nav->viewControllers();
          stack.erase(std::remove(stack.begin(), stack.end(),
                                  std::static_pointer_cast<ViewController>(self)),
                      stack.end());
          nav->setViewControllers(stack, false);
        }
      });
}

void VTEventDetailViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto host = VTSectionMenuHost::of(*this)) host->showMenuView(true);
  kits::Analytics::shared().beginLogPageView(kPageName);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(false, true);
}

void VTEventDetailViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

// Asks the service for the detail of the event's "index" text, which is empty when missing. The
// handler runs first on every reply, even once this screen is gone, so the caller's indicator
// stops either way. An error or an empty reply keeps the old detail and shows an error alert whose
// closure loads again under a new overlay. A success stores the document and redraws.
void VTEventDetailViewController::loadEventDetailWithHandler(std::function<void()> handler) {
  std::weak_ptr<VTEventDetailViewController> weakSelf = as<VTEventDetailViewController>();
  VTMoreService::qryCinemaActivityDetailWithActivityId(
      childText(event_, "index").value_or(""),
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        if (error || !doc) {
          VTAlertView::showVTAlertViewWithError(
              error.value_or(Error{"RGWebServiceErrorDomain", -1, "没有返回数据"}), {}, [weakSelf] {
                auto s = weakSelf.lock();
                if (!s) return;
                s->showLoadingWithText(std::nullopt);
                s->loadEventDetailWithHandler([weakSelf] {
                  if (auto again = weakSelf.lock()) again->hideLoadingText();
                });
              });
          return;
        }
        self->eventDetail_ = doc;
        self->setUpEventDetailView();
      });
}

// Wraps the content in a fixed XHTML page with white text and a device-width viewport; the content
// goes in as given, unescaped.
std::string VTEventDetailViewController::pageForContent(const std::string& content) {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
         "maximum-scale=1.0, "
         "user-scalable=no\" />"
         "<title>活动详情</title>"
         "<style type=\"text/css\">body{color:white;font-family:Helvetica, arial, "
         "sans-serif;}</style>"
         "</head><body style=\"color:white\">" +
         content + "</body></html>";
}

// Can run any time after loadView: a missing field falls back to empty text or the placeholder.
// Unlike periodText, the period shows only when both dates read; otherwise it is blank.
void VTEventDetailViewController::setUpEventDetailView() {
  if (auto title = titleLabel()) title->setText(childText(event_, "title").value_or(""));
  if (auto time = timeLabel()) {
    auto begin = VTEventViewController::shortDate(childText(event_, "beginDate"));
    auto end = VTEventViewController::shortDate(childText(event_, "endDate"));
    time->setText(begin && end ? "时间：" + *begin + "-" + *end : "");
  }
  if (auto picture = imageView()) {
    if (auto address = VTEventViewController::listPictureAddress(event_)) {
      // Skips the request when the view already holds this address, so the redraw after the detail
      // reply does not restart the picture.
      if (VTImageURLOf(*picture) != *address) VTSetImageWithURL(picture, *address, "DefaultImage");
    } else {
      picture->setImage(Image::named("DefaultImage"));
    }
  }
  // The description is drawn only once a detail document exists; a missing "activity.content"
  // gives an empty body.
  if (eventDetail_)
    if (auto web = detailWebView())
      web->loadHTMLString(
          pageForContent(VTTextOf(eventDetail_->valueForKeyPath("activity.content")).value_or("")));
}

// Grows the description to its full content height plus 10 and turns off its own scrolling, so the
// page scrolls as one. The page's content then reaches 10 past the lower of the description's
// bottom and the page itself. Example: content of 400 at y 316 gives a frame height of 410 and a
// bottom of 726; on a 416-point page the content height is 736.
void VTEventDetailViewController::webViewDidFinishLoad(kits::WebTextView& webView) {
  Rect f = webView.frame();
  f.size.height = webView.contentHeight() + 10;
  webView.setFrame(f);
  webView.setScrollEnabled(false);
  const double bottom = f.origin.y + f.size.height;
  page_->setContentSize(
      {page_->bounds().size.width, std::max(bottom, page_->bounds().size.height) + 10});
}
