/*
 * The operator home: a top bar with the city, a title and a map/list switch, then a map layer
 * under a content layer that holds a scrolling strip of five tab buttons over a container. Tapping
 * a tab moves the highlight behind it, disables that tab only, and swaps in the child screen at
 * the same index in viewControllers_ with a sliding transition. viewDidLoad needs the buttons made
 * in loadView, since it attaches their targets and fills viewControllers_ in kTabIdentifiers
 * order.
 */
#include "src/content/VTTheaterViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/Utility/VTStringUtility.h"
#include "src/content/VTContentImages.h"

using namespace rg;

namespace {

constexpr double kBarHeight = 64;
constexpr double kStripHeight = 40;
// A tab (a quarter of the strip) leaves 10 points beside its four-character title: the arrows
// stand there and cover no character at either end of the strip.
constexpr double kArrowWidth = 10;
// Order matters: the tab with tag kFirstTab + i shows the screen at index i here and the title at
// index i in kTabTitles, so both arrays and kTabCount must stay in step.
const char* const kTabIdentifiers[] = {
    "VTTheaterIntroductionViewController", "VTTheaterCinemaViewController",
    "VTTheaterInfoViewController", "VTTheaterPublicationViewController",
    "VTTheaterFilmRankViewController"};
const char* const kTabTitles[] = {"院线介绍", "影院列表", "院线资讯", "电子刊物", "票房排行"};

}  // namespace

// Yields null for a tag outside the tabs, before loadView has filled the list, or once a button
// has been released, since only weak references are held.
std::shared_ptr<Button> VTTheaterViewController::tabButton(int tag) const {
  const int i = tag - kFirstTab;
  return i >= 0 && i < kTabCount && static_cast<size_t>(i) < tabButtons_.size()
             ? tabButtons_[static_cast<size_t>(i)].lock()
             : nullptr;
}

// The section menu and the main screen read the title before the view loads.
VTTheaterViewController::VTTheaterViewController() { rg::ViewController::setTitle("院线"); }

void VTTheaterViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  root->setBackgroundColor(VTContentBackgroundColor());
  const Rect b = root->bounds();
  const double w = b.size.width;
  const unsigned flex = AutoresizingFlexibleWidth | AutoresizingFlexibleHeight;

  auto bar = std::make_shared<ImageView>(Rect{0, 0, w, kBarHeight});
  bar->setAutoresizingMask(AutoresizingFlexibleWidth);
  root->addSubview(bar);
  naviImageView_ = bar;
  auto location = std::make_shared<Label>(Rect{12, 20, 110, kBarHeight - 20});
  location->setFont(Font::systemFont(15));
  location->setTextColor(Color::white());
  root->addSubview(location);
  locationLabel_ = location;
  // Wider than the 110-point city label and laid over it, so a tap on the city name reaches the
  // button.
  auto locationButton = std::make_shared<Button>(Rect{0, 20, 130, kBarHeight - 20});
  locationButton->setAccessibilityIdentifier("theater.location");
  root->addSubview(locationButton);
  locationButton_ = locationButton;
  // Added above the location and mode buttons across the full width; with interaction off, taps
  // pass through it to them.
  auto title = std::make_shared<Label>(Rect{0, 20, w, kBarHeight - 20});
  title->setText("院线");
  title->setFont(Font::boldSystemFont(18));
  title->setTextColor(Color::white());
  title->setTextAlignment(TextAlignment::Center);
  title->setUserInteractionEnabled(false);
  root->addSubview(title);
  // The selected title shows while the map is up; onChangeDisplayModeClick keeps the selected
  // state in step with the mode.
  auto mode = std::make_shared<Button>(Rect{w - 64, 20, 60, kBarHeight - 20});
  mode->setTitle("地图");
  mode->setTitle("列表", ControlStateSelected);
  mode->setTitleColor(Color::white());
  mode->setAccessibilityIdentifier("theater.displayMode");
  root->addSubview(mode);
  displayModeButton_ = mode;

  // The map lies under the content, which is hidden while the map shows.
  auto map = View::make(Rect{0, kBarHeight, w, b.size.height - kBarHeight});
  map->setAutoresizingMask(flex);
  root->addSubview(map);
  mapView_ = map;

  auto content = View::make(Rect{0, kBarHeight, w, b.size.height - kBarHeight});
  content->setAutoresizingMask(flex);
  content->setClipsToBounds(true);
  root->addSubview(content);
  contentView_ = content;

  auto strip = std::make_shared<ScrollView>(Rect{0, 0, w, kStripHeight});
  strip->setAutoresizingMask(AutoresizingFlexibleWidth);
  strip->setShowsHorizontalScrollIndicator(false);
  strip->setShowsVerticalScrollIndicator(false);
  strip->setBackgroundColor(Color::rgb(60, 20, 24));
  content->addSubview(strip);
  moduleTabScrollView_ = strip;
  // Four tabs fit the width and the fifth is reached by scrolling: at a width of 320 each tab is
  // 80 wide and the five span 400.
  const double tabWidth = w / 4;
  // Behind the selected tab, as large as its container.
  auto highlight = selectedTabMarker(Rect{0, 0, tabWidth, kStripHeight});
  strip->addSubview(highlight);
  selectedBackgroundImageView_ = highlight;
  for (int i = 0; i < kTabCount; ++i) {
    auto container = View::make(Rect{i * tabWidth, 0, tabWidth, kStripHeight});
    auto button = std::make_shared<Button>(container->bounds());
    // The tag is the tab's key: tabButton, onViewTransitionClick and
    // transitionViewToViewControllerWithIndex all subtract kFirstTab from it.
    button->setTag(kFirstTab + i);
    button->setTitle(kTabTitles[i]);
    button->setTitleColor(Color::white());
    button->setTitleColor(Color::rgb(254, 132, 16), ControlStateDisabled);
    button->titleLabel()->setFont(Font::systemFont(15));
    container->addSubview(button);
    strip->addSubview(container);
    tabButtons_.push_back(button);
  }
  auto right = std::make_shared<ImageView>(Rect{w - kArrowWidth, 0, kArrowWidth, kStripHeight});
  right->setImage(Image::named("Theater_scroll_right_indicator"));
  // Pinned to the right edge as the width changes; the left arrow starts hidden because the strip
  // starts at offset zero.
  right->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
  content->addSubview(right);
  scrollViewIndicateImageView_ = right;
  auto left = std::make_shared<ImageView>(Rect{0, 0, kArrowWidth, kStripHeight});
  left->setImage(Image::named("Theater_scroll_left_arrow"));
  left->setHidden(true);
  content->addSubview(left);
  scrollViewIndicateLeftArrowImageView_ = left;

  auto tabContent =
      View::make(Rect{0, kStripHeight, w, content->bounds().size.height - kStripHeight});
  tabContent->setAutoresizingMask(flex);
  content->addSubview(tabContent);
  theaterContentView_ = tabContent;
}

void VTTheaterViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("院线");
  if (auto bar = naviImageView()) bar->setImage(defaultNarBackground());
  // Targets capture a weak pointer, so the buttons do not keep the home alive and a tap after it
  // is released does nothing.
  std::weak_ptr<VTTheaterViewController> weakSelf = as<VTTheaterViewController>();
  for (auto& weakButton : tabButtons_)
    if (auto button = weakButton.lock())
      button->addTarget(
          this,
          [weakSelf](const std::shared_ptr<Control>& sender) {
            if (auto self = weakSelf.lock()) self->onViewTransitionClick(sender);
          },
          ControlEventTouchUpInside);
  if (auto mode = displayModeButton())
    mode->addTarget(
        this,
        [weakSelf](const std::shared_ptr<Control>& sender) {
          if (auto self = weakSelf.lock()) self->onChangeDisplayModeClick(sender);
        },
        ControlEventTouchUpInside);
  if (auto location = locationButton())
    location->addTarget(
        this,
        [weakSelf](const std::shared_ptr<Control>& sender) {
          if (auto self = weakSelf.lock()) self->onLocationChangeClick(sender);
        },
        ControlEventTouchUpInside);
  if (auto strip = moduleTabScrollView())
    strip->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(as<VTTheaterViewController>()));

  // Without the storyboard every entry is null, which keeps indices aligned with tab tags;
  // transitionViewToViewControllerWithIndex then shows nothing for that tab.
  auto board = Storyboard::storyboardWithName("VTTheaterStoryboard");
  for (const char* identifier : kTabIdentifiers)
    viewControllers_.push_back(board ? board->instantiateViewControllerWithIdentifier(identifier)
                                     : nullptr);
  setDisplayMode(0);
  currentIndex_ = kFirstTab;
  transitionViewToViewControllerWithIndex(kFirstTab, false);
  // A build bound to one city cannot change it here.
  if (auto location = locationButton())
    location->setEnabled(!VTString::validateStringEqualToValid(
        VTEnterpriseConfigHelper::sharedInstance().appCity().value_or("")));
}

void VTTheaterViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(true, true);
  // Refreshed on every appearance, so a city picked in the location selector shows on return.
  if (auto label = locationLabel()) label->setText(VTGlobal::currentCity().value_or(""));
}

void VTTheaterViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  auto strip = moduleTabScrollView();
  auto last = tabButton(kFirstTab + kTabCount - 1);
  // Set after appearing, when bounds are final: the view width plus one tab container, e.g. 320 +
  // 80 = 400, exactly the five tabs; a zero height allows only horizontal scrolling.
  if (strip && last && last->superview())
    strip->setContentSize({strip->bounds().size.width + last->superview()->frame().size.width, 0});
}

// The left arrow shows once the strip is scrolled at all; the right arrow hides from an offset of
// 74, e.g. near the 80-point end when the view is 320 wide.
void VTTheaterViewController::scrollViewDidScroll(ScrollView& scrollView) {
  const double x = scrollView.contentOffset().x;
  auto left = scrollViewIndicateLeftArrowImageView();
  auto right = scrollViewIndicateImageView();
  if (x > 0) {
    if (left) left->setHidden(false);
    if (right) right->setHidden(x >= 74);
  } else if (left) {
    left->setHidden(true);
  }
}

void VTTheaterViewController::onViewTransitionClick(const std::shared_ptr<Control>& sender) {
  if (!sender) return;
  auto highlight = selectedBackgroundImageView();
  // The highlight slides to the tapped tab's container, whose frame is in the same strip
  // coordinates as the highlight.
  if (highlight && sender->superview()) {
    const Rect target = sender->superview()->frame();
    View::animate(0.2, [&] { highlight->setFrame(target); });
  }
  // Every tab but the tapped one is enabled again; the tapped one is disabled, so a second tap on
  // it does nothing.
  for (int tag = kFirstTab; tag < kFirstTab + kTabCount; ++tag)
    if (auto button = std::dynamic_pointer_cast<Control>(view()->viewWithTag(tag)))
      button->setEnabled(button != sender);
  transitionViewToViewControllerWithIndex(sender->tag(), true);
}

void VTTheaterViewController::transitionViewToViewControllerWithIndex(int index, bool animate) {
  auto container = theaterContentView();
  const int i = index - kFirstTab;
  // An out-of-range tag or a missing container leaves the current screen in place.
  if (!container || i < 0 || i >= static_cast<int>(viewControllers_.size())) return;
  if (animate) {
    Transition transition;
    transition.type = TransitionType::MoveIn;
    // Moving to a higher tag, e.g. from the third tab to the fifth, slides the new screen in from
    // the right; a lower tag brings it from the left.
    transition.subtype =
        currentIndex_ > index ? TransitionSubtype::FromLeft : TransitionSubtype::FromRight;
    transition.duration = 0.5;
    transition.curve = AnimationCurve::EaseInOut;
    container->layer().addTransition(transition, "subControllerTransistion");
  }
  // Tab screens switched while the home is on screen get their appearance callbacks (pages,
  // the cinema list's city check); otherwise they follow the home's own.
  const bool onScreen = view()->window() != nullptr;
  // The old screen is detached before the new one is added, so the container holds one tab screen
  // at a time.
  if (currentViewController_) {
    if (onScreen) currentViewController_->beginAppearanceTransition(false, animate);
    currentViewController_->removeFromParentViewController();
    currentViewController_->view()->removeFromSuperview();
    if (onScreen) currentViewController_->endAppearanceTransition();
  }
  auto next = viewControllers_[static_cast<size_t>(i)];
  currentViewController_ = next;
  currentIndex_ = index;
  // A null entry still becomes the current screen, so the next switch has nothing to remove.
  if (!next) return;
  addChildViewController(next);
  // Only a screen loading its view for the first time takes the container's bounds; after that,
  // autoresizing keeps its frame in step.
  if (!next->isViewLoaded()) next->view()->setFrame(container->bounds());
  next->view()->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  if (onScreen) next->beginAppearanceTransition(true, animate);
  container->addSubview(next->view());
  if (onScreen) next->endAppearanceTransition();
}

void VTTheaterViewController::onChangeDisplayModeClick(const std::shared_ptr<Control>& sender) {
  setDisplayMode(displayMode_ != 1 ? 1 : 0);
  if (sender) sender->setSelected(displayMode_ == 1);
}

void VTTheaterViewController::setDisplayMode(int mode) {
  displayMode_ = mode;
  auto content = contentView();
  auto map = mapView();
  if (!content || !map) return;
  std::weak_ptr<VTTheaterViewController> weakSelf = as<VTTheaterViewController>();
  // Mode 1 hides the content at once and, after an empty 0.2-second animation, adds the map screen
  // and fades it in; the completion checks the mode again, so a toggle back meanwhile leaves the
  // map unattached.
  if (mode == 1) {
    content->setHidden(true);
    View::animate(
        0.2, [] {},
        [weakSelf](bool) {
          auto self = weakSelf.lock();
          auto mapView = self ? self->mapView() : nullptr;
          if (!mapView || self->displayMode_ != 1) return;
          if (!self->cinemaMapListViewController_) {
            auto board = Storyboard::storyboardWithName("VTCinemaStoryboard");
            self->cinemaMapListViewController_ =
                board ? board->instantiateViewControllerWithIdentifier(
                            "VTCinemaMapListViewController")
                      : nullptr;
            // Made on first use and kept; starting at zero alpha lets it fade in, and leaving map
            // mode fades it back to zero, so each return fades in again.
            if (self->cinemaMapListViewController_)
              self->cinemaMapListViewController_->view()->setAlpha(0);
          }
          auto mapScreen = self->cinemaMapListViewController_;
          if (!mapScreen) return;
          self->addChildViewController(mapScreen);
          mapScreen->view()->setFrame(mapView->bounds());
          mapView->addSubview(mapScreen->view());
          View::animate(0.2, [mapScreen] { mapScreen->view()->setAlpha(1); });
        });
  } else {
    // The map fades out, then is detached and the content fades in, unless the mode has changed
    // during the fade.
    auto mapScreen = cinemaMapListViewController_;
    View::animate(
        0.2,
        [mapScreen] {
          if (mapScreen && mapScreen->isViewLoaded()) mapScreen->view()->setAlpha(0);
        },
        [weakSelf](bool) {
          auto self = weakSelf.lock();
          if (!self || self->displayMode_ != 0) return;
          if (auto mapScreen = self->cinemaMapListViewController_) {
            mapScreen->removeFromParentViewController();
            mapScreen->view()->removeFromSuperview();
          }
          auto content = self->contentView();
          if (!content) return;
          Transition fade;
          fade.type = TransitionType::Fade;
          fade.duration = 0.2;
          fade.curve = AnimationCurve::EaseInOut;
          content->layer().addTransition(fade, "subControllerTransistion");
          content->setHidden(false);
        });
  }
}

void VTTheaterViewController::onLocationChangeClick(const std::shared_ptr<Control>&) {
  auto main = shareMainViewController();
  auto board =
      main && main->storyboard() ? main->storyboard() : Storyboard::storyboardWithName("Main");
  auto selector =
      board ? board->instantiateViewControllerWithIdentifier("VTLocationSelectorViewController")
            : nullptr;
  if (!selector) return;
  // A clear background lets the screen beneath show through; the selector is presented by the main
  // screen, not by this home.
  selector->view()->setBackgroundColor(Color::clear());
  mainViewPresentViewController(selector, true);
}
