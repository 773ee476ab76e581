/*
 * Chooses the picture to show (the highlighted one when highlighted and set) and works out where
 * it lands in the bounds for the content mode. The image constructor sizes the frame to the
 * picture's point size. setImage marks the view for redrawing.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

namespace rg {

ImageView::ImageView() { setUserInteractionEnabled(false); }
ImageView::ImageView(const Rect& frame) : ImageView() { setFrame(frame); }
ImageView::ImageView(std::shared_ptr<Image> image) : ImageView() {
  // A null picture leaves the frame as it was.
  if (image) setFrame({{0, 0}, image->size()});
  image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

std::shared_ptr<Image> ImageView::displayImage() const {
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Rect ImageView::imageRect() const {
  Rect b = bounds();
  auto img = displayImage();
  if (!img) return {};
  Size is = img->size();
  // This keeps sx and sy from dividing by zero.
  if (is.width <= 0 || is.height <= 0) return {};
  double sx = b.size.width / is.width, sy = b.size.height / is.height;
  auto centered = [&](double w, double h) {
    return Rect{b.midX() - w / 2, b.midY() - h / 2, w, h};
  };
  switch (contentMode()) {
    case ContentMode::ScaleToFill:
      return b;
    case ContentMode::ScaleAspectFit: {
      // Example: bounds 100x50 and a 20x20 picture give sx 5 and sy 2.5. Fit scales by 2.5 to
      // 50x50 at x 25. Fill scales by 5 to 100x100 at y -25, spilling past the bounds.
      double s = std::min(sx, sy);
      return centered(is.width * s, is.height * s);
    }
    case ContentMode::ScaleAspectFill: {
      double s = std::max(sx, sy);
      return centered(is.width * s, is.height * s);
    }
    case ContentMode::Center:
      return centered(is.width, is.height);
    case ContentMode::Top:
      return {b.midX() - is.width / 2, b.minY(), is.width, is.height};
    case ContentMode::Bottom:
      return {b.midX() - is.width / 2, b.maxY() - is.height, is.width, is.height};
    case ContentMode::Left:
      return {b.minX(), b.midY() - is.height / 2, is.width, is.height};
    case ContentMode::Right:
      return {b.maxX() - is.width, b.midY() - is.height / 2, is.width, is.height};
  }
  // A mode not listed in the switch fills the bounds.
  return b;
}

// Only image_ is measured: the highlighted picture and the offered size play no part.
Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

}  // namespace rg
