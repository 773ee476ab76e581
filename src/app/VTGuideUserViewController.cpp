/*
 * Builds a full-screen first-run guide from three stacked scroll views: a background layer, a
 * paging content view holding five image pages, and a foreground layer, with page dots along the
 * bottom. loadView creates only these views. viewWillAppear calls buildPages, which fills in the
 * pages, wires the delegate and the control targets once, and on a first load schedules the
 * seat-plan copy. When the content is scrolled, scrollViewDidScroll moves both layers in
 * proportion to its progress, and the dots and the content keep each other's page in step. The
 * controller keeps weak references to the views, which the root view owns, and keeps the start
 * button strongly.
 */
#include "src/app/VTGuideUserViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/app/VTAppServices.h"
#include "src/app/VTMainViewController.h"

using namespace rg;

namespace {

// A layer the guide scrolls by code only; `travel` is how far it moves over the five pages.
std::shared_ptr<ScrollView> makeLayer(const Rect& frame, double travel) {
  // The content is wider than the frame by travel, so the offset can run from 0 to travel.
  // Interaction is off so that touches on the foreground layer reach the content scroll view
  // beneath it.
  auto layer = std::make_shared<ScrollView>(frame);
  layer->setUserInteractionEnabled(false);
  layer->setScrollEnabled(false);
  layer->setShowsHorizontalScrollIndicator(false);
  layer->setShowsVerticalScrollIndicator(false);
  layer->setBackgroundColor(Color::clear());
  layer->setOpaque(false);
  layer->setContentSize({frame.size.width + travel, frame.size.height});
  return layer;
}

// Soft round marks spread over a layer's width: the depth cue of the parallax.
void addMarks(ScrollView& layer, int count, double size, double alpha, double top, double band,
              unsigned seed) {
  double width = layer.contentSize().width;
  for (int i = 0; i < count; ++i) {
    // Mixes seed and index into one hash, so a given seed always gives the same marks. x is the
    // centre of slot i plus a jitter from −18 to 18, y is top plus 0 to band − 1, and the diameter
    // is size times 0.6 to 1.0. band must be at least 1 because it is a modulo divisor.
    unsigned h = seed * 2654435761u + static_cast<unsigned>(i) * 40503u;
    double x = width * (i + 0.5) / count + static_cast<double>(h % 37) - 18;
    double y = top + static_cast<double>((h >> 8) % static_cast<unsigned>(band));
    double d = size * (0.6 + static_cast<double>((h >> 16) % 5) / 10.0);
    auto mark = View::make(Rect{x - d / 2, y - d / 2, d, d});
    mark->setBackgroundColor(Color::white(1, alpha));
    mark->setOpaque(false);
    // A radius of half the side makes each mark a circle.
    mark->layer().cornerRadius = d / 2;
    mark->setUserInteractionEnabled(false);
    layer.addSubview(mark);
  }
}

}  // namespace

// Makes isFirstLoad readable and writable by that name, through the same flag as setIsFirstLoad.
VTGuideUserViewController::VTGuideUserViewController() {
  defineProperty(
      "isFirstLoad", [this](const Value& v) { isFirstLoad_ = v.asBool(); },
      [this] { return Value(isFirstLoad_); });
}

// The subviews are added in this order so the background draws under the pages and the foreground
// draws over them.
void VTGuideUserViewController::loadView() {
  auto root = View::make(Screen::main().bounds());
  root->setBackgroundColor(Color::black());
  Rect b = root->bounds();
  unsigned flex = AutoresizingFlexibleWidth | AutoresizingFlexibleHeight;

  auto background = makeLayer(b, kBackgroundTravel);
  background->setAutoresizingMask(flex);
  background->setAccessibilityIdentifier("guide.background");
  // The background gets 9 large, faint marks and travels 680. The foreground gets 14 small,
  // brighter marks and travels 830, so it moves further over the same swipe.
  addMarks(*background, 9, 90, 0.06, 60, 300, 7);
  root->addSubview(background);
  backgroundScrollView_ = background;

  auto content = std::make_shared<ScrollView>(b);
  content->setAutoresizingMask(flex);
  content->setPagingEnabled(true);
  content->setBounces(false);
  content->setShowsHorizontalScrollIndicator(false);
  content->setShowsVerticalScrollIndicator(false);
  content->setBackgroundColor(Color::clear());
  content->setAccessibilityIdentifier("guide.content");
  root->addSubview(content);
  contentScrollView_ = content;

  auto foreground = makeLayer(b, kForegroundTravel);
  foreground->setAutoresizingMask(flex);
  foreground->setAccessibilityIdentifier("guide.foreground");
  addMarks(*foreground, 14, 10, 0.35, 40, 130, 3);
  root->addSubview(foreground);
  foregroundScrollView_ = foreground;

  // Below the start button of the last page.
  auto dots = std::make_shared<PageControl>(Rect{0, b.size.height - 20, b.size.width, 20});
  dots->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
  dots->setAccessibilityIdentifier("guide.pages");
  root->addSubview(dots);
  pageControl_ = dots;
  setView(root);
}

void VTGuideUserViewController::viewWillAppear(bool animated) {
  // Opened from the more section: asks the main screen to hide its menu, but only when the
  // navigation controller's parent is a VTMainViewController.
  if (!isFirstLoad_) {
    if (auto nav = navigationControllerPtr())
      if (auto main = std::dynamic_pointer_cast<VTMainViewController>(nav->parentViewController()))
        main->hideMenuView(true);
  }
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(true, animated);
  kits::Analytics::shared().beginLogPageView("VTGuideUserViewController");
  setExtendedLayoutIncludesOpaqueBars(false);
  setEdgesForExtendedLayout(RectEdgeLeft | RectEdgeBottom | RectEdgeRight);
  // Runs on every appearance, but pagesBuilt_ lets it build only once.
  buildPages();
}

void VTGuideUserViewController::buildPages() {
  auto content = contentScrollView_.lock();
  auto dots = pageControl_.lock();
  // Returns early if the views are gone, and sets the flag before building so later calls do
  // nothing.
  if (!content || !dots || pagesBuilt_) return;
  pagesBuilt_ = true;
  // shared_from_this requires the controller to be owned by a shared_ptr.
  auto self = std::static_pointer_cast<VTGuideUserViewController>(shared_from_this());
  content->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self));

  double w = view()->bounds().size.width, h = content->bounds().size.height;
  for (int k = 1; k <= kPageCount; ++k) {
    char name[32];
    // Page k is named GuideUser00k and placed at x = (k − 1) × w.
    std::snprintf(name, sizeof name, "GuideUser00%d", k);
    auto page = std::make_shared<ImageView>(Rect{(k - 1) * w, 0, w, h});
    page->setImage(Image::named(name));
    page->setAccessibilityIdentifier(name);
    content->addSubview(page);
    if (k == kPageCount) {
      // Enabled so that the start button placed inside this page can receive touches.
      page->setUserInteractionEnabled(true);
      // 60 points above the bottom on screens taller than 480 points, otherwise 50.
      double y = Screen::main().bounds().size.height > 480 ? h - 60 : h - 50;
      startButton_ = std::make_shared<Button>(Rect{60, y, 190, 40}, ButtonType::Custom);
      startButton_->setBackgroundImage(Image::named("startButton"), ControlStateNormal);
      startButton_->setBackgroundImage(Image::named("startButtonHighlight"),
                                       ControlStateHighlighted);
      startButton_->setAccessibilityIdentifier("guide.start");
      // A weak capture, because the controller holds startButton_ strongly and a strong capture
      // would keep the two alive in a loop.
      std::weak_ptr<VTGuideUserViewController> weak = self;
      startButton_->addTarget(
          this,
          [weak](const std::shared_ptr<Control>& sender) {
            if (auto s = weak.lock()) s->onTransitionAPP(sender);
          },
          ControlEventTouchUpInside);
      page->addSubview(startButton_);
    }
  }
  dots->setNumberOfPages(kPageCount);
  std::weak_ptr<VTGuideUserViewController> weak = self;
  dots->addTarget(
      this,
      [weak](const std::shared_ptr<Control>& sender) {
        if (auto s = weak.lock()) s->onChangePageContol(sender);
      },
      ControlEventValueChanged);
  // A height of 0 leaves nothing to scroll vertically; the width covers all five pages.
  content->setContentSize({kPageCount * w, 0});

  if (isFirstLoad_) {
    // Started once the first frame is out: the unpacking's reading and writing would slow it.
    // A seat plan needed sooner is unpacked on demand.
    auto copy = VTAppServices::shared().copySeatPlans;
    // Waits until the main run loop is idle, then runs the copy on a background queue. copy is
    // captured by value.
    if (copy) RunLoop::main().whenIdle([copy] { dispatchGlobal([copy] { copy(); }); });
  }
}

void VTGuideUserViewController::viewWillDisappear(bool) {
  kits::Analytics::shared().endLogPageView("VTGuideUserViewController");
}

void VTGuideUserViewController::viewDidAppear(bool) {
  setExtendedLayoutIncludesOpaqueBars(false);
  setEdgesForExtendedLayout(RectEdgeBottom);
  setWantsFullScreenLayout(true);
}

void VTGuideUserViewController::onTransitionAPP(const std::shared_ptr<Control>&) {
  auto nav = navigationControllerPtr();
  if (!nav) return;
  if (isFirstLoad_) {
    // Uses this controller's storyboard if it has the main screen, otherwise the one named Main;
    // if neither provides it, nothing is pushed.
    Storyboard* sb = storyboard() && storyboard()->hasScreen("VTMainViewController")
                         ? storyboard()
                         : Storyboard::storyboardWithName("Main");
    if (auto main =
            sb ? sb->instantiateViewControllerWithIdentifier("VTMainViewController") : nullptr)
      nav->pushViewController(main, true);
  } else {
    // When opened from the more section, the start button goes back.
    nav->popViewControllerAnimated(true);
  }
}

void VTGuideUserViewController::onChangePageContol(const std::shared_ptr<Control>&) {
  auto content = contentScrollView_.lock();
  auto dots = pageControl_.lock();
  if (!content || !dots || dots->numberOfPages() <= 0) return;
  // With 1600 points of content and five pages, perPage is 320, so page 2 scrolls with animation
  // to 640.
  double perPage = content->contentSize().width / dots->numberOfPages();
  content->setContentOffset({perPage * dots->currentPage(), 0}, true);
}

void VTGuideUserViewController::scrollViewDidScroll(ScrollView& scrollView) {
  if (&scrollView != contentScrollView_.lock().get()) return;
  double b = scrollView.bounds().size.width;
  if (b <= 0) return;
  // Progress is the offset over all five pages. With w = 320, an offset of 640 gives p = 0.4,
  // which moves the background to 272 and the foreground to 332. The last page gives p = 0.8, so
  // 544 and 664.
  double p = scrollView.contentOffset().x / (kPageCount * b);
  if (auto bg = backgroundScrollView_.lock())
    bg->setContentOffset({std::clamp(p * kBackgroundTravel, 0.0, kBackgroundTravel), 0});
  if (auto fg = foregroundScrollView_.lock())
    fg->setContentOffset({std::clamp(p * kForegroundTravel, 0.0, kForegroundTravel), 0});
}

void VTGuideUserViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
  auto dots = pageControl_.lock();
  double w = scrollView.frame().size.width;
  if (!dots || w <= 0) return;
  // Truncation gives the page index. The dots hide on the last page, where the start button stands
  // above them.
  int page = static_cast<int>(std::trunc(scrollView.contentOffset().x / w));
  dots->setCurrentPage(page);
  dots->setHidden(page == kPageCount - 1);
}

void VTGuideUserViewController::scrollViewDidEndZooming(ScrollView& scrollView, View*, double) {
  auto dots = pageControl_.lock();
  double w = scrollView.bounds().size.width;
  if (!dots || w <= 0) return;
  // Adding 0.1 stops an offset just below a page edge from rounding down: 639.95 gives 640.05 /
  // 320, which is page 2.
  dots->setCurrentPage(static_cast<int>(std::trunc((scrollView.contentOffset().x + 0.1) / w)));
}
