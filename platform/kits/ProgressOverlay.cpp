/*
 * Implements a full-size overlay view holding a centred rounded box of content. The static helpers
 * build overlays and find or hide them among a view's direct subviews, the last one counting as
 * front-most. refreshContent picks which of the indicator, custom view and labels are visible from
 * the mode and texts, and layoutSubviews stacks the visible ones vertically in the box. Each show
 * and hide bumps serial_, and fade ends and delayed hides act only if the serial they captured is
 * still current, so a later call cancels them.
 */
#include "platform/kits/ProgressOverlay.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

namespace rg {

namespace {
// The box keeps kMargin around its content on each side, and content width is capped at the
// overlay width less 4 × kMargin.
constexpr double kMargin = 20;   // inside the box
constexpr double kPadding = 4;   // between the box's items
constexpr double kMinSide = 60;  // smallest box
}  // namespace

ProgressOverlay::ProgressOverlay(const ViewPtr& view) {
  // A null view gives an empty frame; the flexible mask then keeps the overlay matching its
  // superview's size.
  setFrame(view ? view->bounds() : Rect{});
  setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setBackgroundColor(Color::clear());
  setOpaque(false);
  setAlpha(0);
  bezel_ = View::make();
  bezel_->setBackgroundColor(Color::white(0, 0.8));
  bezel_->layer().cornerRadius = 10;
  addSubview(bezel_);
  indicator_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
  bezel_->addSubview(indicator_);
  label_ = std::make_shared<Label>();
  label_->setFont(Font::boldSystemFont(16));
  label_->setTextColor(Color::white());
  label_->setTextAlignment(TextAlignment::Center);
  bezel_->addSubview(label_);
  details_ = std::make_shared<Label>();
  details_->setFont(Font::boldSystemFont(12));
  details_->setTextColor(Color::white());
  details_->setTextAlignment(TextAlignment::Center);
  details_->setNumberOfLines(0);
  bezel_->addSubview(details_);
  // The default Indeterminate mode leaves the indicator shown and animating, and both labels
  // hidden while their texts are empty.
  refreshContent();
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showOn(const ViewPtr& view, bool animated) {
  if (!view) return nullptr;
  auto overlay = std::make_shared<ProgressOverlay>(view);
  if (auto window = std::dynamic_pointer_cast<Window>(view))
    window->addOverlay(overlay);
  else
    view->addSubview(overlay);
  overlay->show(animated);
  return overlay;
}

std::vector<std::shared_ptr<ProgressOverlay>> ProgressOverlay::allOverlaysForView(
    const ViewPtr& view) {
  std::vector<std::shared_ptr<ProgressOverlay>> out;
  if (!view) return out;
  // Only direct subviews count, in subview order, including overlays still fading out after a
  // hide.
  for (auto& s : view->subviews())
    if (auto o = std::dynamic_pointer_cast<ProgressOverlay>(s)) out.push_back(o);
  return out;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::overlayForView(const ViewPtr& view) {
  auto all = allOverlaysForView(view);
  return all.empty() ? nullptr : all.back();
}

bool ProgressOverlay::hideOverlayForView(const ViewPtr& view, bool animated) {
  auto o = overlayForView(view);
  if (!o) return false;
  // Removal is set before hiding so that finishHide takes the overlay out of the view.
  o->setRemoveFromSuperViewOnHide(true);
  o->hide(animated);
  return true;
}

int ProgressOverlay::hideAllOverlaysForView(const ViewPtr& view, bool animated) {
  auto all = allOverlaysForView(view);
  for (auto& o : all) {
    o->setRemoveFromSuperViewOnHide(true);
    o->hide(animated);
  }
  // The count includes overlays that were already hiding.
  return static_cast<int>(all.size());
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showToast(const ViewPtr& view,
                                                            const std::string& title,
                                                            const std::string& details,
                                                            double delay) {
  if (!view) return nullptr;
  auto overlay = std::make_shared<ProgressOverlay>(view);
  overlay->setMode(ProgressOverlayMode::Text);
  overlay->setLabelFont(Font::systemFont(17));
  overlay->setLabelText(title);
  overlay->setDetailsLabelFont(Font::systemFont(15));
  overlay->setDetailsLabelText(details);
  overlay->setRemoveFromSuperViewOnHide(true);
  if (auto window = std::dynamic_pointer_cast<Window>(view))
    window->addOverlay(overlay);
  else
    view->addSubview(overlay);
  overlay->show(true);
  // The delayed hide captures the serial that show just set, so a show before the delay ends
  // cancels it; a delay of zero or less hides at once.
  overlay->hide(true, delay);
  return overlay;
}

void ProgressOverlay::setMode(ProgressOverlayMode m) {
  mode_ = m;
  refreshContent();
}
void ProgressOverlay::setLabelText(std::string t) {
  label_->setText(std::move(t));
  refreshContent();
}
void ProgressOverlay::setLabelFont(Font f) {
  label_->setFont(std::move(f));
  setNeedsLayout();
}
void ProgressOverlay::setDetailsLabelText(std::string t) {
  details_->setText(std::move(t));
  refreshContent();
}
void ProgressOverlay::setDetailsLabelFont(Font f) {
  details_->setFont(std::move(f));
  setNeedsLayout();
}
void ProgressOverlay::setCustomView(ViewPtr v) {
  if (customView_) customView_->removeFromSuperview();
  customView_ = std::move(v);
  if (customView_) bezel_->addSubview(customView_);
  refreshContent();
}

void ProgressOverlay::refreshContent() {
  const bool indeterminate = mode_ == ProgressOverlayMode::Indeterminate;
  indicator_->setHidden(!indeterminate);
  if (indeterminate)
    indicator_->startAnimating();
  else
    indicator_->stopAnimating();
  // A custom view stays in the box in every mode but is visible only in CustomView mode.
  if (customView_) customView_->setHidden(mode_ != ProgressOverlayMode::CustomView);
  label_->setHidden(label_->text().empty());
  details_->setHidden(details_->text().empty());
  setNeedsLayout();
}

void ProgressOverlay::layoutSubviews() {
  // For example, a 320-wide overlay allows 320 − 80 = 240 points of text width; narrower overlays
  // clamp at 0.
  const double maxWidth = std::max(0.0, bounds().width() - 4 * kMargin);
  std::vector<std::pair<View*, Size>> items;
  if (mode_ == ProgressOverlayMode::Indeterminate) items.push_back({indicator_.get(), {37, 37}});
  if (mode_ == ProgressOverlayMode::CustomView && customView_)
    items.push_back({customView_.get(), customView_->bounds().size});
  if (!label_->text().empty()) {
    // A height of 1e6 lets the text wrap to as many lines as it needs within maxWidth.
    Size s = label_->sizeThatFits({maxWidth, 1e6});
    items.push_back({label_.get(), {std::min(s.width, maxWidth), s.height}});
  }
  if (!details_->text().empty()) {
    Size s = details_->sizeThatFits({maxWidth, 1e6});
    items.push_back({details_.get(), {std::min(s.width, maxWidth), s.height}});
  }
  double w = 0, h = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    w = std::max(w, items[i].second.width);
    // kPadding goes between items only, never above the first.
    h += items[i].second.height + (i ? kPadding : 0);
  }
  // Example: a label 150 wide and 20 high plus details 18 high give w = 150 and h = 20 + 4 + 18 =
  // 42, so the box is 190 by 82; with no items it is the 60 by 60 minimum.
  Size box{std::max(kMinSide, w + 2 * kMargin), std::max(kMinSide, h + 2 * kMargin)};
  bezel_->setFrame({(bounds().width() - box.width) / 2, (bounds().height() - box.height) / 2,
                    box.width, box.height});
  double y = (box.height - h) / 2;
  for (auto& [view, size] : items) {
    view->setFrame({(box.width - size.width) / 2, y, size.width, size.height});
    y += size.height + kPadding;
  }
}

void ProgressOverlay::show(bool animated) {
  ++serial_;
  showing_ = true;
  setNeedsLayout();
  layoutIfNeeded();
  if (animated) {
    // Resetting alpha without animation makes the fade start from fully transparent even if the
    // overlay was partly visible.
    View::performWithoutAnimation([&] { setAlpha(0); });
    View::animate(kFadeDuration, [&] { setAlpha(1); });
  } else {
    View::performWithoutAnimation([&] { setAlpha(1); });
  }
}

void ProgressOverlay::hide(bool animated) {
  const uint64_t serial = ++serial_;
  showing_ = false;
  if (!animated) {
    View::performWithoutAnimation([&] { setAlpha(0); });
    finishHide();
    return;
  }
  // The fade end holds the overlay weakly and finishes only if no show or hide came after this
  // one.
  std::weak_ptr<View> weak = weak_from_this();
  View::animate(
      kFadeDuration, [&] { setAlpha(0); },
      [weak, serial](bool) {
        auto self = std::static_pointer_cast<ProgressOverlay>(weak.lock());
        if (self && self->serial_ == serial) self->finishHide();
      });
}

void ProgressOverlay::hide(bool animated, double afterDelay) {
  if (afterDelay <= 0) {
    hide(animated);
    return;
  }
  // This does not bump the serial itself; any show or hide before the delay ends does, so the
  // delayed hide is dropped. Example: a hide due at 1.0 s after a show at 0.5 s finds a newer
  // serial and does nothing.
  const uint64_t serial = serial_;
  // The superview keeps the overlay alive while it waits; a removed overlay has nothing to hide.
  std::weak_ptr<View> weak = weak_from_this();
  RunLoop::main().postAfter(afterDelay, [weak, serial, animated] {
    auto self = std::static_pointer_cast<ProgressOverlay>(weak.lock());
    if (self && self->serial_ == serial) self->hide(animated);
  });
}

void ProgressOverlay::finishHide() {
  // Holds the overlay while removal may drop the superview's reference and while the completion
  // runs.
  auto keep = shared_from_this();
  indicator_->stopAnimating();
  if (removeOnHide_) removeFromSuperview();
  // The completion is copied first, so it can clear or replace itself while running; it runs after
  // every finished hide, not just once.
  if (auto done = completion) done();
}

}  // namespace rg
