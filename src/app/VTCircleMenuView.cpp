/*
 * Provides a circular pop-up menu around a corner button. Its items sit on a quarter arc and
 * switch between a folded state (small view, items drawn in and transparent) and an unfolded state
 * (kUnfoldedSize square, items on the arc). make() runs initSubviews only once a shared pointer
 * owns the view, because the weak references taken there rely on that.
 * changeMenuStatusWithAnimation is the single toggle, and expand/collapse guard it with
 * isUnfolded(). Tapping an item selects it, tells the delegate, plays a burst and leaves the menu
 * folded.
 */
#include "src/app/VTCircleMenuView.h"

#include <cmath>
#include <numbers>

#include "platform/ui/Window.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTSectionMenuHost.h"

using namespace rg;

namespace {

void setCentre(View& v, Point p) { v.setCenter(p); }

// The rotation is relative and cumulative, so the repeats add up. For example, by 2π with two
// repeats turns the view twice.
void spin(View& view, double by, double duration, double repeats, const std::string& key) {
  LayerAnimation a;
  a.keyPath = "transform.rotation.z";
  a.byValue = by;
  a.duration = duration;
  a.repeatCount = repeats;
  a.cumulative = true;
  a.curve = AnimationCurve::EaseInOut;
  view.layer().addAnimation(a, key);
}

}  // namespace

std::shared_ptr<VTCircleMenuView> VTCircleMenuView::make(const Rect& frame) {
  auto menu = std::make_shared<VTCircleMenuView>(frame);
  menu->initSubviews();
  return menu;
}

VTCircleMenuView::VTCircleMenuView(const Rect& frame) : View(frame) {}

Point VTCircleMenuView::positionFor(size_t index, double radius) const {
  double degrees = fourItems_ ? index * 22.5 + 11.25 : index * 30.0 + 15.0;
  double a = degrees * std::numbers::pi / 180.0;
  const Rect& b = bounds();
  return {b.size.width / 2 - std::sin(a) * radius, b.size.height / 2 - std::cos(a) * radius};
}

void VTCircleMenuView::initSubviews() {
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  // This must be set before positionFor or the background choice read it. It also fixes the item
  // count at four or three, which matches the spacing.
  fourItems_ = config.showFilmPageOn();
  setBounds({0, 0, kUnfoldedSize, kUnfoldedSize});
  setBackgroundColor(Color::clear());
  setOpaque(false);

  double w = bounds().size.width, h = bounds().size.height;
  // The background covers the top-left quarter and scales with the view as it folds and unfolds.
  bgImageView_ = std::make_shared<ImageView>(Rect{0, 0, w / 2, h / 2});
  bgImageView_->setAutoresizingMask(AutoresizingFlexibleAll);
  bgImageView_->setImage(
      Image::named(fourItems_ ? "MenuShowBackground" : "MenuShowBackgroundForThird"));
  addSubview(bgImageView_);

  // Item order is arc order and delegate index order: film (only with four items), cinema or
  // theatre, user, more.
  items_.clear();
  if (fourItems_)
    items_.push_back(
        VTCircleMenuItem::itemWithTitle("影片", "MenuFilmIcon", "MenuFilmIconHighlighted"));
  if (config.theatreModuleOn())
    items_.push_back(VTCircleMenuItem::itemWithTitle("院线", "Theater_menu_button_image_normal",
                                                     "Theater_menu_button_image_highlighted"));
  else
    items_.push_back(
        VTCircleMenuItem::itemWithTitle("影院", "MenuCinemaIcon", "MenuCinemaIconHighlighted"));
  items_.push_back(
      VTCircleMenuItem::itemWithTitle("用户", "MenuUserIcon", "MenuUserIconHighlighted"));
  items_.push_back(
      VTCircleMenuItem::itemWithTitle("更多", "MenuMoreIcon", "MenuMoreIconHighlighted"));

  // The handlers capture a weak reference, so they do nothing once the menu has been released.
  auto weak = weakSelf<VTCircleMenuView>();
  for (size_t i = 0; i < items_.size(); ++i) {
    auto& item = items_[i];
    setCentre(*item->control(), positionFor(i, restIconRadius()));
    item->control()->addTarget(
        this,
        [weak](const std::shared_ptr<Control>& sender) {
          if (auto self = weak.lock()) self->onItemControlClick(sender);
        },
        ControlEventTouchUpInside);
    addSubview(item->control());
    setCentre(*item->titleLabel(), positionFor(i, restTitleRadius()));
    addSubview(item->titleLabel());
  }

  // The centre button's square: the lists under it leave room for exactly this.
  const double side = VTSectionMenuHost::kButtonSize;
  // The square's bottom-right corner sits exactly at the view's centre, leaving the arc clear.
  controlView_ = View::make(Rect{kUnfoldedSize / 2 - side, kUnfoldedSize / 2 - side, side, side});
  controlView_->setBackgroundColor(Color::clear());
  Size cv = controlView_->bounds().size;
  auto back = std::make_shared<ImageView>(controlView_->bounds());
  back->setImage(Image::named("MenuBackground"));
  controlView_->addSubview(back);
  // The 41×41 button's right edge is 6 points inside the square, and its bottom edge is 2 points
  // past it.
  Rect buttonFrame{cv.width - 47, cv.height - 39, 41, 41};
  auto iconBg = std::make_shared<ImageView>(buttonFrame);
  iconBg->setImage(Image::named("MenuIconBg"));
  controlView_->addSubview(iconBg);
  controlButton_ = std::make_shared<Button>(buttonFrame, ButtonType::Custom);
  controlButton_->setBackgroundImage(Image::named("MenuIconCenter"));
  controlButton_->setAccessibilityIdentifier("menu.centre");
  controlButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>& sender) {
        if (auto self = weak.lock()) self->onControlClick(sender);
      },
      ControlEventTouchUpInside);
  controlView_->addSubview(controlButton_);
  addSubview(controlView_);

  // The initial layout goes through the same unanimated fold/unfold code that is used later, and
  // item 0 starts selected.
  changeMenuStatusWithAnimation(false, controlButton_);
  setSelectedIndex(0);
}

void VTCircleMenuView::onControlClick(const std::shared_ptr<Control>& sender) {
  changeMenuStatusWithAnimation(true, sender);
}

// Guarded because changeMenuStatusWithAnimation always toggles; calling expand on an open menu
// would otherwise close it.
void VTCircleMenuView::expand(bool animated) {
  if (!isUnfolded()) changeMenuStatusWithAnimation(animated, controlButton_);
}

void VTCircleMenuView::collapse(bool animated) {
  if (isUnfolded()) changeMenuStatusWithAnimation(animated, controlButton_);
}

// An index outside the items, such as -1, leaves every item deselected.
void VTCircleMenuView::setSelectedIndex(int index) {
  selectedIndex_ = index;
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->setSelected(static_cast<int>(i) == index);
}

void VTCircleMenuView::placeItems(double iconRadius, double titleRadius, double alpha) {
  for (size_t i = 0; i < items_.size(); ++i) {
    items_[i]->control()->setCenter(positionFor(i, iconRadius));
    items_[i]->control()->setAlpha(alpha);
    items_[i]->titleLabel()->setCenter(positionFor(i, titleRadius));
    items_[i]->titleLabel()->setAlpha(alpha);
  }
}

// The view shrinks from its origin, and then the saved centre is reapplied, so the menu folds
// around the same point.
void VTCircleMenuView::foldWithoutAnimation() {
  Point c = center();
  Size cv = controlView_->frame().size;
  Rect f = frame();
  setFrame({f.origin.x, f.origin.y, kFoldedSize, kFoldedSize});
  controlView_->setFrame({0, 0, cv.width, cv.height});
  bgImageView_->setAlpha(0);
  placeItems(foldedRadius(), foldedRadius(), 0);
  setCenter(c);
}

void VTCircleMenuView::unfoldWithoutAnimation() {
  Point c = center();
  Size cv = controlView_->frame().size;
  bgImageView_->setAlpha(1);
  Rect f = frame();
  setFrame({f.origin.x, f.origin.y, kUnfoldedSize, kUnfoldedSize});
  controlView_->setFrame({105, 105, cv.width, cv.height});
  placeItems(restIconRadius(), restTitleRadius(), 1);
  setCenter(c);
}

void VTCircleMenuView::changeMenuStatusWithAnimation(bool animated,
                                                     const std::shared_ptr<View>& sender) {
  // The unanimated path only chooses between the direct fold and the direct unfold.
  if (!animated) {
    View::performWithoutAnimation([&] {
      if (isUnfolded())
        foldWithoutAnimation();
      else
        unfoldWithoutAnimation();
    });
    return;
  }

  constexpr double kTurn = 2 * std::numbers::pi;
  bool unfolding = !isUnfolded();
  // The centre button turns once over 0.8 s, forward when opening and backward when closing; each
  // icon makes two 0.2 s turns either way.
  if (sender) spin(*sender, unfolding ? kTurn : -kTurn, 0.8, 1, "rotationAnimation");
  for (auto& item : items_) spin(*item->control(), kTurn, 0.2, 2, "rotationAnimation2");

  auto weak = weakSelf<VTCircleMenuView>();
  // When opening, everything first jumps to the screen's bottom-right corner. The frame then
  // animates back to its old origin while the items fly out past their rest radii, and a 0.1 s
  // step settles them.
  if (unfolding) {
    if (auto d = delegate()) d->circleMenuViewWillExpand(*this);
    Rect cv = controlView_->frame();
    Point c = center();
    Point o = frame().origin;
    // The main screen is used when the view is not in a window.
    Rect screen = window() ? window()->bounds() : Screen::main().bounds();
    double W = screen.size.width, H = screen.size.height;
    View::performWithoutAnimation([&] {
      bgImageView_->setAlpha(1);
      controlView_->setFrame({W, H, cv.size.width, cv.size.height});
      setFrame({W, H, kUnfoldedSize, kUnfoldedSize});
      for (auto& item : items_) {
        // Labels and icons start from the same point before they spread out.
        for (View* v : {static_cast<View*>(item->titleLabel().get()),
                        static_cast<View*>(item->control().get())}) {
          Size s = v->frame().size;
          v->setFrame({105, 105, s.width, s.height});
        }
      }
    });
    View::animate(0.25, [&] {
      setFrame({o.x, o.y, kUnfoldedSize, kUnfoldedSize});
      controlView_->setFrame({105, 105, cv.size.width, cv.size.height});
    });
    View::animate(
        0.25, [&] { placeItems(overshootIconRadius(), overshootTitleRadius(), 1); },
        [weak](bool) {
          // If the menu was released before the first stage ended, the settling step is skipped.
          auto self = weak.lock();
          if (!self) return;
          View::animate(0.1, [&] {
            for (size_t i = 0; i < self->items_.size(); ++i) {
              self->items_[i]->control()->setCenter(self->positionFor(i, self->restIconRadius()));
              self->items_[i]->titleLabel()->setCenter(
                  self->positionFor(i, self->restTitleRadius()));
            }
          });
        });
    // Reapplying the centre captured before the change keeps the menu anchored at the same point.
    View::performWithoutAnimation([&] { setCenter(c); });
  } else {
    if (auto d = delegate()) d->circleMenuViewWillCollapse(*this);
    Point c = center();
    Size cv = controlView_->frame().size;
    View::animate(0.3, [&] {
      Rect f = frame();
      setFrame({f.origin.x, f.origin.y, kFoldedSize, kFoldedSize});
      controlView_->setFrame({0, 0, cv.width, cv.height});
      bgImageView_->setAlpha(0);
      placeItems(foldedRadius(), foldedRadius(), 0);
    });
    View::performWithoutAnimation([&] { setCenter(c); });
  }
}

// The sender is found by comparing controls, and the last match wins; a control that is not one of
// the items is ignored.
void VTCircleMenuView::onItemControlClick(const std::shared_ptr<Control>& sender) {
  int index = -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->control() == sender) index = static_cast<int>(i);
  if (index < 0) return;

  setSelectedIndex(index);
  if (auto d = delegate()) d->didSelectItemAtIndex(*this, index);
  items_[index]->titleLabel()->setTextColor(Color::white());

  // The centres are captured before the burst so that each icon stays in place while its bounds
  // change, and again when they are restored.
  std::vector<Point> centres;
  for (auto& item : items_) centres.push_back(item->control()->center());
  // Which notice is sent depends on the state at tap time: an open menu reports collapse, and a
  // folded one reports expand.
  if (auto d = delegate()) {
    if (isUnfolded())
      d->circleMenuViewWillCollapse(*this);
    else
      d->circleMenuViewWillExpand(*this);
  }

  auto weak = weakSelf<VTCircleMenuView>();
  View::animate(
      0.4,
      [&] {
        for (size_t i = 0; i < items_.size(); ++i) {
          auto& icon = items_[i]->control();
          if (static_cast<int>(i) == index) {
            icon->setBounds({0, 0, 100, 100});
            icon->setAlpha(0);
          } else {
            icon->setBounds({0, 0, 0, 0});
          }
          icon->setCenter(centres[i]);
          items_[i]->titleLabel()->setAlpha(0);
        }
        bgImageView_->setAlpha(0);
      },
      [weak, centres](bool) {
        auto self = weak.lock();
        if (!self) return;
        View::performWithoutAnimation([&] {
          for (size_t i = 0; i < self->items_.size(); ++i) {
            auto& icon = self->items_[i]->control();
            Size s = self->items_[i]->controlSize();
            // Each icon gets its size back from the item's controlSize and is recentred where it
            // was before the burst.
            icon->setBounds({0, 0, s.width, s.height});
            icon->setCenter(centres[i]);
          }
        });
        // The burst ends with the menu folded, whichever way it stood.
        if (self->isUnfolded()) self->changeMenuStatusWithAnimation(false, self->controlButton_);
      });
}
