#pragma once
// Shows a picture laid out by the content mode. Takes no touches unless enabled (it is often a
// container with a tap gesture).
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace rg {

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(std::shared_ptr<Image> image);

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  const std::shared_ptr<Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<Image> image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
  }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
  }
  // The picture drawn now (highlighted one when highlighted and set).
  std::shared_ptr<Image> displayImage() const;
  // Where the picture lands inside the bounds for the content mode (may exceed them).
  Rect imageRect() const;

  Size sizeThatFits(Size size) const override;

 private:
  std::shared_ptr<Image> image_, highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace rg
