#include "src/catalogue/VTCatalogueSupport.h"

#include <unordered_map>

#include "platform/kits/standins/Analytics.h"
#include "platform/net/ImageLoader.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTSectionMenuHost.h"

using namespace rg;

namespace vtcatalogue {

namespace {

// The address each view waits for; an answer for another address is stale.
std::unordered_map<const View*, std::string>& pending() {
  static std::unordered_map<const View*, std::string> map;
  return map;
}

void load(const std::shared_ptr<View>& view, const std::optional<std::string>& url,
          std::function<void(const std::shared_ptr<Image>&)> apply,
          const std::string& placeholder) {
  apply(Image::named(placeholder));
  if (!url || url->empty()) {
    pending().erase(view.get());
    return;
  }
  pending()[view.get()] = *url;
  std::weak_ptr<View> weak = view;
  const View* key = view.get();
  std::string address = *url;
  net::ImageLoader::shared().load(
      address, nullptr,
      [weak, key, address, apply](std::shared_ptr<Bitmap> bitmap, OptError error) {
        auto v = weak.lock();
        auto it = pending().find(key);
        if (!v || it == pending().end() || it->second != address) return;
        pending().erase(it);
        if (error || !bitmap) return;  // the placeholder stays
        apply(Image::fromBitmap(bitmap, 2));
      });
}

}  // namespace

void showSectionMenu(const ViewController& screen, bool animated) {
  if (auto host = VTSectionMenuHost::of(screen)) host->showMenuView(animated);
}

void hideSectionMenu(const ViewController& screen, bool animated) {
  if (auto host = VTSectionMenuHost::of(screen)) host->hideMenuView(animated);
}

void beginPage(const std::string& page) { kits::Analytics::shared().beginLogPageView(page); }
void endPage(const std::string& page) { kits::Analytics::shared().endLogPageView(page); }

void loadImage(const std::shared_ptr<ImageView>& view, const std::optional<std::string>& url,
               const std::string& placeholder) {
  if (!view) return;
  std::weak_ptr<ImageView> weak = view;
  load(
      view, url,
      [weak](const std::shared_ptr<Image>& image) {
        if (auto v = weak.lock()) v->setImage(image);
      },
      placeholder);
}

void loadBackgroundImage(const std::shared_ptr<Button>& button,
                         const std::optional<std::string>& url, const std::string& placeholder) {
  if (!button) return;
  std::weak_ptr<Button> weak = button;
  load(
      button, url,
      [weak](const std::shared_ptr<Image>& image) {
        if (auto b = weak.lock()) b->setBackgroundImage(image, ControlStateNormal);
      },
      placeholder);
}

std::string currentCity() { return VTGlobal::currentCity().value_or(""); }

}  // namespace vtcatalogue
