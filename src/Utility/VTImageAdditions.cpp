/*
 * Implements the picture helpers as free functions. Each works on its own arguments and keeps no
 * state, except setImageUsingProgressWithURL. That function leaves a tagged progress view in the
 * picture view for the length of a load; later calls find it by kVTProgressViewTag and its bound
 * address, and the loader's callbacks reach it through a weak pointer.
 */
#include "src/Utility/VTImageAdditions.h"

#include <cmath>
#include <string_view>

#include "platform/net/ImageLoader.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTRoundProgressView.h"

using namespace rg;

std::shared_ptr<Image> circleWithStartAngle(const std::shared_ptr<Image>& image, float startAngle,
                                            float endAngle) {
  if (!image) return nullptr;
  Size size = image->size();
  ImageContext context(size, image->scale());
  Point centre{size.width / 2, size.height / 2};
  double radius = size.height / 2;
  // The path runs from the centre along the arc and back, so the clip is a pie slice; the whole
  // picture is then drawn into it and only the slice shows.
  context.moveTo(centre);
  context.addArc(centre, radius, startAngle, endAngle, false);  // growing angles
  context.closePath();
  context.clip();
  context.drawImage(*image, Rect{0, 0, size.width, size.height});
  // The outline is stroked at width 0, which draws nothing.
  context.setStrokeColor(Color::red());
  context.setLineWidth(0);
  context.addArc(centre, radius, 0, 2 * M_PI, false);
  context.strokePath();
  return context.image();
}

std::shared_ptr<Image> defaultNarBackground() {
  return Image::named(kSystemVersion >= 7 ? "DefaultNarBackground128" : "DefaultNarBackground88");
}

std::shared_ptr<Image> homeNarBackground() {
  return Image::named(kSystemVersion >= 7 ? "HomeNarBackground128" : "HomeNarBackground88");
}

std::shared_ptr<Image> imageR4Named(const std::string& name) {
  if (Screen::main().bounds().size.height <= 480) return Image::named(name);
  constexpr std::string_view png = ".png";
  // "bg.png" becomes "bg-568h.png", and "bg" also becomes "bg-568h.png"; only a final ".png" is
  // stripped.
  const std::string stem = name.ends_with(png) ? name.substr(0, name.size() - png.size()) : name;
  return Image::named(stem + "-568h.png");
}

std::shared_ptr<Image> fixOrientation(const std::shared_ptr<Image>& image) {
  if (!image || image->imageOrientation() == ImageOrientation::Up) return image;
  const auto& in = image->bitmap();
  // A picture with no bitmap to read is returned as it is, turned or not.
  if (!in) return image;
  const int w = in->width, h = in->height;
  const auto orientation = image->imageOrientation();
  const bool turned = isQuarterTurned(orientation);
  auto out = std::make_shared<Bitmap>();
  // A quarter turn swaps the sides: a 4 by 2 stored bitmap becomes 2 by 4 with the same pixel
  // count, so the buffer keeps the input's size.
  out->width = turned ? h : w;
  out->height = turned ? w : h;
  out->pixels.resize(in->pixels.size());
  // Where the shown pixel (x, y) stands in the stored pixels.
  auto source = [&](int x, int y) -> std::pair<int, int> {
    switch (orientation) {
      case ImageOrientation::UpMirrored:
        return {w - 1 - x, y};
      case ImageOrientation::Down:
        return {w - 1 - x, h - 1 - y};
      case ImageOrientation::DownMirrored:
        return {x, h - 1 - y};
      case ImageOrientation::LeftMirrored:
        return {y, x};
      case ImageOrientation::Right:
        return {y, h - 1 - x};
      case ImageOrientation::RightMirrored:
        return {w - 1 - y, h - 1 - x};
      case ImageOrientation::Left:
        return {w - 1 - y, x};
      default:
        return {x, y};
    }
  };
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x) {
      auto [sx, sy] = source(x, y);
      // Rows are laid out one after another, so pixel (x, y) sits at y times the row width plus x,
      // using the output's width for writing and the input's width for reading.
      out->pixels[static_cast<size_t>(y) * out->width + x] =
          in->pixels[static_cast<size_t>(sy) * w + sx];
    }
  return Image::fromBitmap(std::move(out), image->scale());
}

std::shared_ptr<ImageView> selectedTabMarker(const Rect& tabFrame) {
  auto marker = std::make_shared<ImageView>(tabFrame);
  // The line is 3 points high at the frame's foot; flexible width and top margin keep it there, at
  // full width, when the marker's frame changes.
  auto line = std::make_shared<View>(Rect{0, tabFrame.size.height - 3, tabFrame.size.width, 3});
  line->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
  line->setBackgroundColor(Color::rgb(254, 132, 16));
  marker->addSubview(line);
  return marker;
}

void setImageUsingProgressWithURL(const std::shared_ptr<ImageView>& imageView,
                                  const std::string& url) {
  if (!imageView) return;
  for (const auto& sub : imageView->subviews()) {
    if (sub->tag() != kVTProgressViewTag) continue;
    auto existing = std::dynamic_pointer_cast<VTRoundProgressView>(sub);
    // Only the first tagged view is considered: one bound to the same address means its load is
    // still running, and any other is removed before a new one is made.
    if (existing && existing->bindingForKeyAs<std::string>(kBindingKeyProgressUrl) == url) return;
    sub->removeFromSuperview();
    break;
  }
  auto progressView = std::make_shared<VTRoundProgressView>(Rect{0, 0, 38, 38});
  progressView->setBinding(url, kBindingKeyProgressUrl);
  progressView->setTag(kVTProgressViewTag);
  progressView->setBackgroundImage(Image::named("RoundProgressBack"));
  progressView->setProgressImage(Image::named("RoundProgressFront"));
  progressView->setProgress(0);
  Rect b = imageView->bounds();
  progressView->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  imageView->addSubview(progressView);

  // The loader's callbacks hold only weak references, so a progress view that has been dropped is
  // not kept alive by a running load.
  std::weak_ptr<VTRoundProgressView> weakProgress = progressView;
  net::ImageLoader::shared().load(
      url,
      [weakProgress](int64_t received, int64_t expected) {
        auto view = weakProgress.lock();
        // An unknown length shows no percentage.
        if (view && expected > 0)
          view->setProgress(static_cast<float>(received) / static_cast<float>(expected));
      },
      [weakProgress](std::shared_ptr<Bitmap> bitmap, OptError) {
        auto view = weakProgress.lock();
        if (!view) return;
        view->setProgress(1);
        view->setHidden(true);
        // A progress view replaced meanwhile has left its picture view: the picture is not ours.
        if (auto target = dynamic_cast<ImageView*>(view->superview()))
          target->setImage(bitmap ? Image::fromBitmap(bitmap, 1.0) : nullptr);
        view->removeFromSuperview();
      });
}
