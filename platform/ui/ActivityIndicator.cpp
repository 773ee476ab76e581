/*
 * Draws a spinner as twelve thin spoke views inside one container view, with opacity rising around
 * the circle, and rotates the container instead of each spoke. The constructor builds the views
 * and sizes the indicator for its style. refresh recolours the spokes and requests layout, and
 * layoutSubviews places them. start and stop add and remove one keyed rotation on the container.
 */
#include "platform/ui/ActivityIndicator.h"

#include <algorithm>
#include <cmath>

namespace rg {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  color_ = style == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
  spinner_ = std::make_shared<View>();
  spinner_->setUserInteractionEnabled(false);
  addSubview(spinner_);
  for (int i = 0; i < 12; ++i) {
    auto s = std::make_shared<View>();
    s->setUserInteractionEnabled(false);
    spokes_.push_back(s);
    spinner_->addSubview(s);
  }
  // Size depends only on the style: 37 by 37 for WhiteLarge, otherwise 20 by 20. The indicator
  // stays hidden until startAnimating.
  Size s = sizeThatFits({});
  setFrame({0, 0, s.width, s.height});
  setHidden(true);
  refresh();
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  color_ = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
  refresh();
}

void ActivityIndicator::setColor(Color c) {
  color_ = c;
  refresh();
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  if (!animating_) setHidden(h);
}

void ActivityIndicator::refresh() {
  for (size_t i = 0; i < spokes_.size(); ++i) {
    // Alpha grows with the index: spoke 0 gets 0.25, spoke 6 gets 0.625 and spoke 11 gets 0.9375.
    spokes_[i]->setBackgroundColor(
        color_.withAlpha(0.25 + 0.75 * static_cast<double>(i) / spokes_.size()));
    spokes_[i]->layer().cornerRadius = 1;
  }
  setNeedsLayout();
}

Size ActivityIndicator::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicator::layoutSubviews() {
  Rect b = bounds();
  spinner_->setFrame(b);
  double r = std::min(b.width(), b.height()) / 2;
  double len = r * 0.5, thick = std::max(2.0, r * 0.18);
  for (size_t i = 0; i < spokes_.size(); ++i) {
    double angle = 2 * M_PI * static_cast<double>(i) / spokes_.size();
    auto& s = spokes_[i];
    // The transform is reset before setFrame so the frame sets the unrotated spoke size. For a
    // 20-point indicator, r is 10 and each spoke is 2 by 5, centred 7.5 from the middle.
    s->setTransform(AffineTransform::identity());
    s->setFrame({0, 0, thick, len});
    s->setCenter(
        {b.midX() + std::sin(angle) * (r - len / 2), b.midY() - std::cos(angle) * (r - len / 2)});
    s->setTransform(AffineTransform::rotation(angle));
  }
}

void ActivityIndicator::startAnimating() {
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  LayerAnimation spin;
  spin.keyPath = "transform.rotation.z";
  spin.byValue = 2 * M_PI;
  spin.duration = 1;
  spin.repeatCount = 1e9;
  spin.cumulative = true;
  spinner_->layer().addAnimation(spin, "spin");
}

void ActivityIndicator::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  spinner_->layer().removeAnimationForKey("spin");
  if (hidesWhenStopped_) setHidden(true);
}

}  // namespace rg
