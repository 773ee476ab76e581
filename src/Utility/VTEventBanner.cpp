/*
 * Builds the banner a list screen places in its table header. It asks the installed event source
 * for the current city's events, keeps those with a banner picture, loads the pictures one by one
 * and then lays one button per event side by side in a paging scroll view. A close button removes
 * the header. A per-banner serial number, checked in every asynchronous step, drops the answer of
 * any show that a later show has superseded. All pending callbacks hold only weak references to
 * the host and table, so closing the screen stops the work quietly.
 */
#include "src/Utility/VTEventBanner.h"

#include <vector>

#include "platform/net/ImageLoader.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTGlobal.h"

using namespace rg;

namespace {

// Height in points of the banner container and its pager.
constexpr double kBannerHeight = 50;

// A function-local static holding the single process-wide source. It stays empty until
// setEventSource installs one.
VTEventBanner::EventSource& eventSource() {
  static VTEventBanner::EventSource source;
  return source;
}

// The picture link of an event the banner shows: the last one of type "ATVT_640x88".
std::optional<std::string> bannerPictureAddress(const VTXMLElementPtr& event) {
  auto links = event->valueForKeyPath("pictureLinks.link[]").asList();
  std::optional<std::string> address;
  if (!links) return address;
  // Every matching link overwrites the address, so with several links of that type the last one
  // wins. If none matches, the result is empty.
  for (const auto& link : *links)
    if (link->attributeForName("type") == "ATVT_640x88") address = link->stringValue();
  return address;
}

// Fetches the banner pictures one after another ("DefaultBanner" for one that cannot be had).
struct BannerPictures : std::enable_shared_from_this<BannerPictures> {
  std::vector<std::string> addresses;
  std::vector<std::shared_ptr<Image>> pictures;
  std::function<void(std::vector<std::shared_ptr<Image>>)> done;
  // The index of the next picture is always pictures.size(). Each completion appends exactly one
  // picture, so picture i belongs to address i. With no addresses, done runs at once.
  void next() {
    if (pictures.size() >= addresses.size()) {
      done(std::move(pictures));
      return;
    }
    // The callback keeps the loader alive through `self`. Nothing else holds it once show returns.
    auto self = shared_from_this();
    net::ImageLoader::shared().load(
        addresses[pictures.size()], {}, [self](std::shared_ptr<Bitmap> bitmap, OptError) {
          // A failed load becomes the default picture instead of a gap, so the page count still
          // matches the event count.
          self->pictures.push_back(bitmap ? Image::fromBitmap(bitmap, 2.0)
                                          : Image::named("DefaultBanner"));
          self->next();
        });
  }
};

// One banner page: the event it opens, its picture address and the picture, which is filled in
// after loading.
struct Page {
  VTXMLElementPtr event;
  std::string address;
  std::shared_ptr<Image> picture;
};

// Opens the event's detail from the more section's storyboard.
void openEvent(const std::weak_ptr<VTBaseViewController>& weakHost, const VTXMLElementPtr& event) {
  // Does nothing if the host is gone or if the storyboard or the detail controller cannot be made.
  auto host = weakHost.lock();
  auto board = host ? Storyboard::storyboardWithName("VTMoreStoryboard") : nullptr;
  auto detail = board
                    ? board->instantiateViewControllerWithIdentifier("VTEventDetailViewController")
                    : nullptr;
  if (!detail) return;
  detail->setValueForKey("event", Value::object(event));
  // The detail is pushed only when the host sits in a navigation controller.
  if (auto navigation = host->navigationControllerPtr())
    navigation->pushViewController(detail, true);
}

}  // namespace

void VTEventBanner::setEventSource(EventSource source) { eventSource() = std::move(source); }
bool VTEventBanner::hasEventSource() { return static_cast<bool>(eventSource()); }

// Nothing happens without a table.
void VTEventBanner::show(VTBaseViewController& host, const std::shared_ptr<TableView>& table) {
  if (!table) return;
  // The header is cleared before any asynchronous work, so an old banner disappears even when the
  // new request brings nothing.
  table->setTableHeaderView(nullptr);
  double width = table->bounds().size.width;
  auto container = View::make(Rect{0, 0, width, kBannerHeight});
  container->setAccessibilityIdentifier("base.banner");
  auto pager = std::make_shared<ScrollView>(container->bounds());
  pager->setPagingEnabled(true);
  pager->setBackgroundColor(Color::clear());
  pager->setShowsHorizontalScrollIndicator(false);
  container->addSubview(pager);
  // A 26-point button, 5 points from the top and 5 from the right edge: (width - 31) + 26 = width
  // - 5.
  auto close = std::make_shared<VTBindableButton>(Rect{width - 31, 5, 26, 26});
  close->setBackgroundImage(Image::named("ADCloseButton"));
  close->setAccessibilityIdentifier("base.banner.close");
  // Held weakly so that a pending close tap or answer does not keep the table alive.
  std::weak_ptr<TableView> weakTable = table;
  close->setBinding(VTEmbeddedClickBlock([weakTable](const std::shared_ptr<Control>&) {
                      if (auto t = weakTable.lock()) t->setTableHeaderView(nullptr);
                    }),
                    kBindingKeyEmbeddedClick);
  host.addEmbeddedClickTarget(close);
  container->addSubview(close);

  // Only the latest banner may fill the header: an older answer (another city) is dropped.
  uint64_t serial = ++serial_;
  // The serial is raised before the source check. So even a show without a source makes an older
  // pending show stale.
  if (!eventSource()) return;
  // The text "(null)" stands in for the city when none is stored.
  std::string city = VTGlobal::currentCity().value_or("(null)");
  auto weakHost = host.weakSelf<VTBaseViewController>();
  // Returns the host only while it is alive and this show's serial is still the latest. Otherwise
  // it returns null, which every later step treats as "stop".
  auto current = [weakHost, serial] {
    auto host = weakHost.lock();
    return host && host->eventBanner().isCurrent(serial) ? host : nullptr;
  };
  eventSource()("L;O", city + ";N",
                [current, weakHost, weakTable, container, pager](std::shared_ptr<VTXMLDocument> doc,
                                                                 OptError error) {
                  // An error, a missing document or a superseded show leaves the cleared header as
                  // it is.
                  if (!current() || error || !doc) return;
                  auto events = doc->valueForKeyPath("activities.list.single[]").asList();
                  if (!events || events->empty()) return;
                  auto pages = std::make_shared<std::vector<Page>>();
                  for (const auto& event : *events)
                    if (auto address = bannerPictureAddress(event))
                      pages->push_back({event, *address, nullptr});
                  // If no event carries a banner picture, no banner is shown.
                  if (pages->empty()) return;

                  // The pictures come one after another; the banner shows once all are in.
                  auto finish = [current, weakHost, weakTable, container, pager, pages]() {
                    auto host = current();
                    auto table = weakTable.lock();
                    if (!host || !table) return;
                    Size size = pager->bounds().size;
                    for (size_t i = 0; i < pages->size(); ++i) {
                      const auto& page = (*pages)[i];
                      // Page i sits at x = i × pager width. With a 320-point pager, page 2 starts
                      // at 640.
                      auto button = std::make_shared<VTBindableButton>(
                          Rect{i * size.width, 0, size.width, size.height});
                      button->setBackgroundImage(page.picture);
                      button->setAccessibilityIdentifier("base.banner.page");
                      VTXMLElementPtr event = page.event;
                      button->setBinding(
                          VTEmbeddedClickBlock([weakHost, event](const std::shared_ptr<Control>&) {
                            openEvent(weakHost, event);
                          }),
                          kBindingKeyEmbeddedClick);
                      host->addEmbeddedClickTarget(button);
                      pager->addSubview(button);
                    }
                    // The content is as wide as all pages together, so paging stops one page per
                    // event.
                    pager->setContentSize({pages->size() * size.width, size.height});
                    // The header is set only now, after every page has its picture.
                    table->setTableHeaderView(container);
                  };
                  auto load = std::make_shared<BannerPictures>();
                  load->addresses.reserve(pages->size());
                  for (const auto& page : *pages) load->addresses.push_back(page.address);
                  // Pictures arrive in address order, which is page order, so they are copied back
                  // by index.
                  load->done = [pages, finish](std::vector<std::shared_ptr<Image>> pictures) {
                    for (size_t i = 0; i < pictures.size(); ++i) (*pages)[i].picture = pictures[i];
                    finish();
                  };
                  load->next();
                });
}
