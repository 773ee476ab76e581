#include "src/content/VTContentImages.h"

#include <cstdint>
#include <unordered_map>

#include "platform/net/ImageLoader.h"
#include "platform/ui/Image.h"

using namespace rg;

namespace {

// The address each live view last asked for; an older answer for a reused view is dropped. An
// entry goes with its view, so the map holds the views alive now, not every view ever shown.
struct Wanted {
  std::weak_ptr<ImageView> view;
  std::string url;
  uint64_t request = 0;
};
std::unordered_map<const ImageView*, Wanted>& wanted() {
  static std::unordered_map<const ImageView*, Wanted> m;
  return m;
}
uint64_t lastRequest = 0;

void forgetGoneViews() {
  std::erase_if(wanted(), [](const auto& entry) { return entry.second.view.expired(); });
}

}  // namespace

void VTSetImageWithURL(const std::shared_ptr<ImageView>& imageView, const std::string& url,
                       const std::optional<std::string>& placeholder) {
  if (!imageView) return;
  forgetGoneViews();
  imageView->setImage(placeholder ? Image::named(*placeholder) : nullptr);
  const uint64_t request = ++lastRequest;
  wanted()[imageView.get()] = {imageView, url, request};
  std::weak_ptr<ImageView> weak = imageView;
  const ImageView* key = imageView.get();
  net::ImageLoader::shared().load(url, {},
                                  [weak, key, request](std::shared_ptr<Bitmap> bitmap, OptError) {
                                    auto it = wanted().find(key);
                                    if (it == wanted().end() || it->second.request != request)
                                      return;
                                    auto view = weak.lock();
                                    if (!view) {
                                      wanted().erase(it);
                                      return;
                                    }
                                    if (bitmap) view->setImage(Image::fromBitmap(bitmap, 1.0));
                                  });
}

void VTSetImageNamed(const std::shared_ptr<ImageView>& imageView,
                     const std::optional<std::string>& name) {
  if (!imageView) return;
  wanted().erase(imageView.get());
  imageView->setImage(name ? Image::named(*name) : nullptr);
}

std::string VTImageURLOf(const ImageView& imageView) {
  auto it = wanted().find(&imageView);
  // An entry left by a view gone before may name another view now living at its address.
  return it == wanted().end() || it->second.view.expired() ? std::string() : it->second.url;
}

size_t VTImageViewsTracked() {
  forgetGoneViews();
  return wanted().size();
}

std::optional<std::string> VTTextOf(const VTXMLValue& value) {
  if (auto text = value.text()) return text;
  if (auto element = value.element()) return element->stringValue();
  return std::nullopt;
}

void VTRemoveSharedBackground(View& root) {
  for (auto& v : std::vector(root.subviews()))
    if (v->accessibilityIdentifier() == "base.background") v->removeFromSuperview();
  root.setBackgroundColor(Color::clear());
}
