/*
 * Draws round progress with three subviews stacked in the order they are added: the background
 * picture, the progress slice and a centred percentage label. The setters store a value and mostly
 * ask for a new layout. layoutSubviews then fits every subview to the bounds, sets the background,
 * redraws the slice from progress_ and prints the percentage. The subviews are held weakly, so
 * each use locks them and skips one that is gone.
 */
#include "src/Utility/VTRoundProgressView.h"

#include <cmath>
#include <cstdio>

#include "src/Utility/VTImageAdditions.h"

using namespace rg;

// Delegates to the frame constructor, so both constructors build the same three subviews.
VTRoundProgressView::VTRoundProgressView() : VTRoundProgressView(Rect{0, 0, 37, 37}) {}

VTRoundProgressView::VTRoundProgressView(const Rect& frame) : View(frame) { build(); }

void VTRoundProgressView::build() {
  setBackgroundColor(Color::clear());
  setOpaque(false);
  auto back = std::make_shared<ImageView>(bounds());
  back->setBackgroundColor(Color::clear());
  addSubview(back);
  backgroundImageView_ = back;
  auto front = std::make_shared<ImageView>(bounds());
  front->setBackgroundColor(Color::clear());
  addSubview(front);
  progressImageView_ = front;
  auto label = std::make_shared<Label>(bounds());
  label->setTextColor(Color::lightGray());
  label->setFont(Font::systemFont(12));
  label->setTextAlignment(TextAlignment::Center);
  label->setBackgroundColor(Color::clear());
  addSubview(label);
  progressLabel_ = label;
  setNeedsLayout();
}

// Changes of the picture or the progress ask for a new layout, which shows them.
void VTRoundProgressView::setProgress(float progress) {
  progress_ = progress;
  setNeedsLayout();
}

void VTRoundProgressView::setBackgroundImage(std::shared_ptr<Image> image) {
  backgroundImage_ = std::move(image);
  if (auto v = backgroundImageView()) v->setImage(backgroundImage_);
  setNeedsLayout();
}

void VTRoundProgressView::setProgressImage(std::shared_ptr<Image> image) {
  progressImage_ = std::move(image);
  // Updates the slice at once, without waiting for a layout.
  if (auto v = progressImageView()) v->setImage(circleProgressImage());
}

std::shared_ptr<Image> VTRoundProgressView::circleProgressImage() const {
  if (!progressImage_) return nullptr;
  // Angles are in radians with -π/2 at 12 o'clock, so the slice grows clockwise from the top.
  float start = static_cast<float>(-M_PI / 2);
  // progress 0.25 gives (90 − 90)° = 0 rad, 3 o'clock; 0.5 gives 90° = π/2, 6 o'clock; 1 gives
  // 270°, a full turn from the start.
  float end = static_cast<float>((progress_ * 360.0f - 90.0f) * M_PI / 180.0);
  return circleWithStartAngle(progressImage_, start, end);
}

void VTRoundProgressView::layoutSubviews() {
  if (auto v = backgroundImageView()) {
    v->setFrame(bounds());
    v->setImage(backgroundImage_);
  }
  if (auto v = progressImageView()) {
    v->setFrame(bounds());
    v->setImage(circleProgressImage());
  }
  if (auto l = progressLabel()) {
    char text[16];
    // The percentage is truncated: 0.999 shows "99" and 1 shows "100".
    std::snprintf(text, sizeof text, "%d", static_cast<int>(progress_ * 100));
    l->setText(text);
  }
}
