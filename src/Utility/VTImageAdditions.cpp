#include "src/Utility/VTImageAdditions.h"

#include <cmath>

#include "platform/net/ImageLoader.h"
#include "platform/ui/Application.h"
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

void setImageUsingProgressWithURL(const std::shared_ptr<ImageView>& imageView,
                                  const std::string& url) {
  if (!imageView) return;
  for (const auto& sub : imageView->subviews()) {
    if (sub->tag() != kVTProgressViewTag) continue;
    auto existing = std::dynamic_pointer_cast<VTRoundProgressView>(sub);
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
