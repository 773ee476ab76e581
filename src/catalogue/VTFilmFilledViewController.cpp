/*
 * Runs the poster carousel over the films that the parent film controller holds. loadView builds
 * every view and viewDidLoad wires them: this one controller is data source and delegate of both
 * swipe views and delegate of the drawer, so each callback compares the swipe view it receives
 * with posterView_ to tell poster from strip. A change of current item in either swipe view is
 * mirrored to the other, and poster changes also rewrite the count and name labels and the arrow
 * buttons. setUpFilmInfoView is the only place here that reloads both swipe views, so it has to
 * run again whenever the film list changes.
 */
#include "src/catalogue/VTFilmFilledViewController.h"

#include "platform/ui/Window.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTFilmService.h"
#include "src/catalogue/VTFilmViewController.h"

using namespace rg;

namespace {
// Page name reported to the catalogue page tracking when the screen appears and disappears.
constexpr const char* kPage = "VTFilmFilledViewController";
// Height of the drawer strip and of the bottom bar under the posters; the poster area is the view
// height minus the header height and this bar.
constexpr double kStripHeight = 100, kBottomBar = 64;
// The section menu's folded button covers this square of the bottom-right corner.
constexpr double kMenuCorner = VTSectionMenuHost::kButtonSize;

// Semi-transparent 36 by 60 arrow at the origin; loadView moves the next arrow to the right edge
// and viewDidLoad centres both vertically.
std::shared_ptr<Button> arrowButton(const std::string& title) {
  auto b = std::make_shared<Button>(Rect{0, 0, 36, 60});
  b->setTitle(title);
  b->setTitleColor(Color::white());
  b->titleLabel()->setFont(Font::boldSystemFont(30));
  b->setBackgroundColor(Color::rgb(0, 0, 0, 0.35));
  return b;
}
}  // namespace

void VTFilmFilledViewController::loadView() {
  VTFilmBaseViewController::loadView();
  view()->setBackgroundColor(Color::clear());
  const double w = view()->bounds().size.width, h = view()->bounds().size.height;
  const double top = VTFilmViewController::kHeaderHeight;
  // The poster area runs from under the header to the top of the bottom bar.
  posterView_ = std::make_shared<SwipeView>(Rect{0, top, w, h - top - kBottomBar});
  posterView_->setAccessibilityIdentifier("film.posters");
  view()->addSubview(posterView_);
  // Same frame as the posters and added after them, so it lies on top; alpha 0 keeps it invisible
  // until the drawer opens.
  coverView_ = View::make(posterView_->frame());
  coverView_->setBackgroundColor(Color::black());
  coverView_->setAlpha(0);
  coverView_->setAccessibilityIdentifier("film.cover");
  view()->addSubview(coverView_);

  filmsCountLabel_ = std::make_shared<Label>(Rect{16, h - kBottomBar + 8, 60, 20});
  filmsCountLabel_->setTextColor(Color::rgb(245, 190, 66));
  filmsCountLabel_->setFont(Font::boldSystemFont(14));
  // The name label runs from x 16 to w - kMenuCorner - 90, and the buy button spans w -
  // kMenuCorner - 82 to w - kMenuCorner - 8. This leaves an 8-point gap before the button and
  // another before the menu corner.
  filmNameLabel_ =
      std::make_shared<Label>(Rect{16, h - kBottomBar + 28, w - kMenuCorner - 106, 26});
  filmNameLabel_->setTextColor(Color::white());
  filmNameLabel_->setFont(Font::boldSystemFont(17));
  filmBuyButton_ =
      std::make_shared<Button>(Rect{w - kMenuCorner - 82, h - kBottomBar + 14, 74, 36});
  filmBuyButton_->setTitle("购票");
  filmBuyButton_->setTitleColor(Color::white());
  filmBuyButton_->setBackgroundColor(Color::rgb(217, 51, 56));
  filmBuyButton_->layer().cornerRadius = 6;
  filmsPrevButton_ = arrowButton("‹");
  filmsNextButton_ = arrowButton("›");
  // Only the next arrow is moved to the right edge; the previous arrow stays at x 0.
  Rect next = filmsNextButton_->frame();
  next.origin.x = w - next.size.width;
  filmsNextButton_->setFrame(next);
  for (auto& v : std::vector<ViewPtr>{filmsCountLabel_, filmNameLabel_, filmBuyButton_,
                                      filmsPrevButton_, filmsNextButton_})
    view()->addSubview(v);

  // Strip container at the top of the content, 100 tall, with the strip inset 8 points above and
  // below (84 tall).
  filmsContentView_ = View::make(Rect{0, top, w, kStripHeight});
  filmsContentView_->setBackgroundColor(Color::rgb(20, 20, 24, 0.92));
  stripView_ = std::make_shared<SwipeView>(Rect{0, 8, w, kStripHeight - 16});
  stripView_->setAccessibilityIdentifier("film.strip");
  filmsContentView_->addSubview(stripView_);
  view()->addSubview(filmsContentView_);

  std::weak_ptr<VTFilmFilledViewController> weak = as<VTFilmFilledViewController>();
  // Turns a member function into a button action that holds the controller only weakly, so buttons
  // owned by its view keep no strong reference back to it; a tap after the controller is gone does
  // nothing.
  auto on = [weak](void (VTFilmFilledViewController::*action)()) {
    return [weak, action](const std::shared_ptr<Control>&) {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };
  filmBuyButton_->addTarget(this, on(&VTFilmFilledViewController::onBuy),
                            ControlEventTouchUpInside);
  filmsPrevButton_->addTarget(this, on(&VTFilmFilledViewController::onPrevFilm),
                              ControlEventTouchUpInside);
  filmsNextButton_->addTarget(this, on(&VTFilmFilledViewController::onNextFilm),
                              ControlEventTouchUpInside);
}

void VTFilmFilledViewController::viewDidLoad() {
  VTFilmBaseViewController::viewDidLoad();
  auto handle = std::make_shared<Button>(ButtonType::Custom);
  handle->setBackgroundImage(Image::named("HomeArrow"), ControlStateNormal);
  handle->setBackgroundImage(Image::named("HomeArrowHighlighted"), ControlStateHighlighted);
  handle->setBounds(Rect{0, 0, 65, 18});
  handle->setAccessibilityIdentifier("film.drawer.handle");
  // The drawer wraps the strip container with the handle and starts hidden.
  filmsDrawerView_ = VTFilmsDrawerView::initWithView(filmsContentView_, handle);
  filmsDrawerView_->setDelegate(
      std::static_pointer_cast<VTDrawerViewDelegate>(as<VTFilmFilledViewController>()));
  view()->addSubview(filmsDrawerView_);
  filmsDrawerView_->hide(false);

  const double h = view()->bounds().size.height;
  // The arrows start hidden and are centred on the whole view height, not on the poster area: with
  // h 568 and a 60-tall arrow, y is 254.
  for (auto& b : {filmsPrevButton_, filmsNextButton_}) {
    b->setHidden(true);
    Rect f = b->frame();
    f.origin.y = (h - f.size.height) / 2;
    b->setFrame(f);
  }
  std::weak_ptr<VTFilmFilledViewController> weak = as<VTFilmFilledViewController>();
  // A tap on the dimming cover closes the drawer.
  coverView_->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->onCoverViewClick();
      }));
  // Both swipe views page one centred item at a time without wrapping, so index 0 and the last
  // index are hard ends that the arrow logic relies on.
  for (auto& s : {posterView_, stripView_}) {
    s->setAlignment(SwipeViewAlignment::Center);
    s->setPagingEnabled(true);
    s->setWrapEnabled(false);
    s->setDataSource(
        std::static_pointer_cast<SwipeViewDataSource>(as<VTFilmFilledViewController>()));
    s->setDelegate(std::static_pointer_cast<SwipeViewDelegate>(as<VTFilmFilledViewController>()));
  }
  // With no films the buy button is hidden; setUpFilmInfoView also checks whether the film is
  // showing.
  filmBuyButton_->setHidden(films().empty());
}

void VTFilmFilledViewController::viewWillAppear(bool animated) {
  VTFilmBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
}

void VTFilmFilledViewController::viewDidDisappear(bool animated) {
  VTFilmBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

// An empty list when there is no parent film controller, so every callback below then sees zero
// items.
VTXMLElementList VTFilmFilledViewController::films() const {
  auto c = filmViewController();
  return c ? c->films() : VTXMLElementList{};
}

int VTFilmFilledViewController::currentIndex() const {
  // 0 until loadView has built the carousel.
  return posterView_ ? posterView_->currentItemIndex() : 0;
}

// Both labels get a fade transition, so their next text change cross-fades over kLabelFade.
void VTFilmFilledViewController::fadeLabels() {
  for (auto& l : {filmsCountLabel_, filmNameLabel_})
    l->layer().addTransition(Transition{TransitionType::Fade, TransitionSubtype::None, kLabelFade,
                                        AnimationCurve::EaseOut},
                             "fade");
}

void VTFilmFilledViewController::setUpFilmInfoView() {
  // The labels and swipe views are created in loadView, so before that there is nothing to update.
  if (!isViewLoaded()) return;
  const auto list = films();
  fadeLabels();
  if (!list.empty()) {
    // The labels restart at the first film: 3 films gives "1/3".
    filmsCountLabel_->setText("1/" + std::to_string(list.size()));
    filmNameLabel_->setText(list.front()->attributeForName("name").value_or(""));
    auto c = filmViewController();
    // Buying is offered only when the parent exists and reports the film as showing.
    filmBuyButton_->setHidden(!(c && c->isHotFilm()));
  } else {
    filmsCountLabel_->setText("0/0");
    filmNameLabel_->setText("");
    filmBuyButton_->setHidden(true);
  }
  posterView_->reloadData();
  stripView_->reloadData();
  // Fewer than 2 films shows no arrows; otherwise only next is shown, and the previous arrow keeps
  // its state until the poster's index-change callback sets it.
  if (list.size() < 2) {
    filmsNextButton_->setHidden(true);
    filmsPrevButton_->setHidden(true);
  } else {
    filmsNextButton_->setHidden(false);
  }
}

int VTFilmFilledViewController::numberOfItemsInSwipeView(SwipeView&) {
  return static_cast<int>(films().size());
}

ViewPtr VTFilmFilledViewController::viewForItemAtIndex(SwipeView& swipe, int index,
                                                       ViewPtr reusingView) {
  const auto list = films();
  // An index outside the list gets an empty view instead of reading past the list.
  if (index < 0 || index >= static_cast<int>(list.size())) return View::make();
  // The same controller serves both swipe views, so identity decides which kind of cell to build.
  const bool poster = &swipe == posterView_.get();
  if (!reusingView) {
    if (poster) {
      reusingView = View::make(swipe.bounds());
      reusingView->addSubview(std::make_shared<ImageView>(swipe.bounds()));
    } else {
      // Strip cells are 71 wide, with a 63-wide image inset 3 points on each side.
      reusingView = View::make(Rect{0, 0, 71, swipe.bounds().size.height});
      reusingView->addSubview(
          std::make_shared<ImageView>(Rect{3, 0, 63, swipe.bounds().size.height}));
    }
    reusingView->setBackgroundColor(Color::clear());
  }
  // Cells built here keep their image as the last subview; a reused view whose last subview is not
  // an ImageView is returned unchanged.
  auto image = std::dynamic_pointer_cast<ImageView>(reusingView->subviews().back());
  if (!image) return reusingView;
  const auto links = VTFilmService::pictureLinksOfFilm(list[index]);
  if (poster) {
    image->setContentMode(ContentMode::ScaleAspectFit);
    // Selector 6 on screens taller than 480 points, 5 otherwise: a 568-tall screen uses 6.
    auto url = VTFilmService::imageSelectorByLinks(
        links, Screen::main().bounds().size.height > 480 ? 6 : 5);
    // With no URL the image is cleared, so a reused cell does not keep the previous film's poster.
    if (url)
      setImageUsingProgressWithURL(image, *url);
    else
      image->setImage(nullptr);
  } else {
    // Strip thumbnails use selector 3 and show DefaultImageSmall as a placeholder.
    vtcatalogue::loadImage(image, VTFilmService::imageSelectorByLinks(links, 3),
                           "DefaultImageSmall");
  }
  return reusingView;
}

void VTFilmFilledViewController::swipeViewCurrentItemIndexDidChange(SwipeView& swipe) {
  const auto list = films();
  if (list.empty()) return;
  const int c = swipe.currentItemIndex();
  // An index outside the list is ignored.
  if (c < 0 || c >= static_cast<int>(list.size())) return;
  if (&swipe == posterView_.get()) {
    fadeLabels();
    // With 5 films and c 4 the count reads "5/5", previous is shown and next is hidden.
    filmsCountLabel_->setText(std::to_string(c + 1) + "/" + std::to_string(list.size()));
    filmNameLabel_->setText(list[c]->attributeForName("name").value_or(""));
    filmsPrevButton_->setHidden(c == 0);
    filmsNextButton_->setHidden(c == static_cast<int>(list.size()) - 1);
  }
  // A drawState of 0 counts as open: then the strip leads and the poster follows, otherwise the
  // poster leads. Skipping the follower's own callback and an equal index stops the two views from
  // scrolling each other back and forth.
  const bool drawerOpen = filmsDrawerView_ && filmsDrawerView_->drawState() == 0;
  auto follower = drawerOpen ? posterView_ : stripView_;
  if (follower.get() != &swipe && follower->currentItemIndex() != c)
    follower->scrollToItemAtIndex(c, kFollow);
}

void VTFilmFilledViewController::didSelectItemAtIndex(SwipeView& swipe, int) {
  // Only poster taps open the film info; strip taps are ignored.
  if (&swipe != posterView_.get()) return;
  if (auto c = filmViewController()) c->onFilmInfo();
}

void VTFilmFilledViewController::onPrevFilm() {
  const int c = posterView_->currentItemIndex();
  // At the first film there is nothing before it.
  if (c <= 0) return;
  posterView_->scrollToItemAtIndex(c - 1, kFollow);
  // The strip is scrolled only if it is not already there; the poster's scroll fires the
  // index-change callback that updates the labels and arrows.
  if (stripView_->currentItemIndex() != c - 1) stripView_->scrollToItemAtIndex(c - 1, kFollow);
}

void VTFilmFilledViewController::onNextFilm() {
  const int c = posterView_->currentItemIndex();
  // With no films the bound is -1, so this returns for any index from -1 up.
  if (c >= static_cast<int>(films().size()) - 1) return;
  posterView_->scrollToItemAtIndex(c + 1, kFollow);
  if (stripView_->currentItemIndex() != c + 1) stripView_->scrollToItemAtIndex(c + 1, kFollow);
}

void VTFilmFilledViewController::onBuy() {
  if (auto c = filmViewController()) c->onBuy();
}

void VTFilmFilledViewController::onCoverViewClick() {
  // Closing the drawer triggers its will-hide callback, which fades the cover out.
  if (filmsDrawerView_) filmsDrawerView_->hide(true);
}

void VTFilmFilledViewController::drawerViewWillOpen(VTFilmsDrawerView&) {
  // The cover dims the posters to alpha 0.3 over 0.4; the weak capture keeps the animation from
  // holding the cover alive.
  std::weak_ptr<View> cover = coverView_;
  View::animate(0.4, AnimationOptions{0.15, AnimationCurve::EaseOut, true}, [cover] {
    if (auto v = cover.lock()) v->setAlpha(0.3);
  });
}

void VTFilmFilledViewController::drawerViewWillHide(VTFilmsDrawerView&) {
  // The cover goes back to alpha 0, fully transparent.
  std::weak_ptr<View> cover = coverView_;
  View::animate(0.4, AnimationOptions{0.15, AnimationCurve::EaseOut, true}, [cover] {
    if (auto v = cover.lock()) v->setAlpha(0);
  });
}
