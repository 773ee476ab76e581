#include "src/content/VTContentImages.h"

#include <map>

#include "platform/net/ImageLoader.h"
#include "platform/ui/Image.h"

using namespace rg;

namespace {

// Which address each view waits for; an older answer for a reused view is dropped.
std::map<const ImageView*, std::string>& wanted() {
  static std::map<const ImageView*, std::string> m;
  return m;
}

}  // namespace

void VTSetImageWithURL(const std::shared_ptr<ImageView>& imageView, const std::string& url,
                       const std::optional<std::string>& placeholder) {
  if (!imageView) return;
  imageView->setImage(placeholder ? Image::named(*placeholder) : nullptr);
  wanted()[imageView.get()] = url;
  std::weak_ptr<ImageView> weak = imageView;
  const ImageView* key = imageView.get();
  net::ImageLoader::shared().load(url, {},
                                  [weak, key, url](std::shared_ptr<Bitmap> bitmap, OptError) {
                                    auto view = weak.lock();
                                    auto it = wanted().find(key);
                                    if (!view) {
                                      if (it != wanted().end() && it->second == url)
                                        wanted().erase(it);
                                      return;
                                    }
                                    if (it == wanted().end() || it->second != url || !bitmap)
                                      return;
                                    view->setImage(Image::fromBitmap(bitmap, 1.0));
                                  });
}

std::string VTImageURLOf(const ImageView& imageView) {
  auto it = wanted().find(&imageView);
  return it == wanted().end() ? std::string() : it->second;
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
