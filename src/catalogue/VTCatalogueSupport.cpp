/*
 * Shared helpers for the catalogue screens: section-menu toggling through VTSectionMenuHost, page
 * logging passed straight to the shared analytics object, the current city, and picture loading.
 * loadImage and loadBackgroundImage wrap a view's setter into a callback and hand it to load. load
 * shows the placeholder at once, gives the request a new number, records it as the view's latest
 * and asks the shared ImageLoader for the picture. When the answer comes, the callback applies it
 * only if that number is still the view's latest.
 */
#include "src/catalogue/VTCatalogueSupport.h"

#include <cstdint>
#include <unordered_map>

#include "platform/kits/standins/Analytics.h"
#include "platform/net/ImageLoader.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTSectionMenuHost.h"

using namespace rg;

namespace vtcatalogue {

namespace {

// The request each view waits for; an answer to an earlier one is stale. The entry goes when its
// answer comes, whether or not the view is still there.
std::unordered_map<const View*, uint64_t>& pending() {
  // Keyed by the view's raw address, so an entry never keeps its view alive.
  static std::unordered_map<const View*, uint64_t> map;
  return map;
}
// Shared by every view and only ever increased; the first request gets 1, so each request's number
// differs from every earlier one.
uint64_t lastRequest = 0;

void load(const std::shared_ptr<View>& view, const std::optional<std::string>& url,
          std::function<void(const std::shared_ptr<Image>&)> apply,
          const std::string& placeholder) {
  // Applied before the address check, so a missing or empty address still shows the placeholder.
  apply(Image::named(placeholder));
  if (!url || url->empty()) {
    // Dropping the entry here also cancels any earlier request still in flight for this view; its
    // answer will find no entry.
    pending().erase(view.get());
    return;
  }
  const uint64_t request = ++lastRequest;
  pending()[view.get()] = request;
  std::weak_ptr<View> weak = view;
  // The address is kept apart from the weak pointer because the entry must still be found and
  // erased after the view is gone.
  const View* key = view.get();
  net::ImageLoader::shared().load(
      *url, nullptr, [weak, key, request, apply](std::shared_ptr<Bitmap> bitmap, OptError error) {
        auto it = pending().find(key);
        // Example: a view asks twice and gets 1, then 2. The map holds 2, so answer 1 returns here
        // and leaves the entry, and answer 2 matches and erases it.
        if (it == pending().end() || it->second != request) return;
        // Erased before the view is checked, so a view destroyed mid-load leaves nothing pending.
        pending().erase(it);
        auto v = weak.lock();
        if (!v || error || !bitmap) return;  // gone, or the placeholder stays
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

size_t pendingImageLoads() { return pending().size(); }

void beginPage(const std::string& page) { kits::Analytics::shared().beginLogPageView(page); }
void endPage(const std::string& page) { kits::Analytics::shared().endLogPageView(page); }

void loadImage(const std::shared_ptr<ImageView>& view, const std::optional<std::string>& url,
               const std::string& placeholder) {
  // A null view returns before anything runs, so it gets no placeholder and no request.
  if (!view) return;
  std::weak_ptr<ImageView> weak = view;
  load(
      view, url,
      [weak](const std::shared_ptr<Image>& image) {
        // Captured weakly so a load still in flight does not keep the view alive.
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

// Gives an empty string when no city is stored.
std::string currentCity() { return VTGlobal::currentCity().value_or(""); }

}  // namespace vtcatalogue
