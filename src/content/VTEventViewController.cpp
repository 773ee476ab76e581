/*
 * Shows the current city's events in a table and opens an event's detail on tap.
 * loadEventsDataWithHandler is the one load path: the first load, a pull, a city change and the
 * reload view all use it, each passing a handler that stops its own indicator. A successful reply
 * replaces events_, which the row count and cellForRowAtIndexPath read. The static helpers turn an
 * event element's fields into the period text and picture address, and the detail screen uses them
 * too.
 */
#include "src/content/VTEventViewController.h"

#include "platform/foundation/Dates.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTReloadRetry.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTMoreService.h"

using namespace rg;

namespace {

// Name under which time on this screen is logged, from viewWillAppear to viewWillDisappear.
const char* const kPageName = "VTEventViewController";

std::optional<std::string> childText(const VTXMLElementPtr& e, const std::string& name) {
  return e ? VTTextOf(e->valueForKeyPath(name)) : std::nullopt;
}

// Builds a row for the given table width, with parts that cellForRowAtIndexPath finds by tag: 240
// title, 241 period, 242 state image, 243 picture. The title ends 60 points before the period
// does, so the 48-point state image at width−58 fits beside it. On 320 points the title is 180
// wide, ending at 260, and the state sits at x 262.
std::shared_ptr<TableViewCell> makeEventCell(double width) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "event_cell");
  cell->setBackgroundColor(Color::clear());
  auto content = cell->contentView();
  auto picture = std::make_shared<ImageView>(Rect{10, 10, 60, 80});
  picture->setTag(243);
  content->addSubview(picture);
  auto title = std::make_shared<Label>(Rect{80, 14, width - 140, 22});
  title->setTag(240);
  title->setFont(Font::boldSystemFont(16));
  title->setTextColor(Color::white());
  content->addSubview(title);
  auto period = std::make_shared<Label>(Rect{80, 44, width - 90, 20});
  period->setTag(241);
  period->setFont(Font::systemFont(13));
  period->setTextColor(Color::white(0.85));
  content->addSubview(period);
  auto state = std::make_shared<ImageView>(Rect{width - 58, 14, 48, 20});
  state->setTag(242);
  content->addSubview(state);
  return cell;
}

}  // namespace

VTEventViewController::~VTEventViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTEventViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(VTContentBackgroundColor());
  Rect b = view()->bounds();
  // Below the navigation bar, which the screen is laid under.
  table_ = std::make_shared<TableView>(Rect{0, 64, b.size.width, b.size.height - 64});
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  const double width = b.size.width;
  // Rows are built at the width the view had when loaded.
  table_->registerCell("event_cell", [width](const std::string&) { return makeEventCell(width); });
  view()->addSubview(table_);
  setTableView(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
  // Sits on the view, not the table, and stays hidden until a load succeeds with no events.
  auto hint = std::make_shared<Label>(Rect{0, 200, width, 24});
  hint->setText("暂无活动");
  hint->setFont(Font::systemFont(16));
  hint->setTextColor(Color::white());
  hint->setTextAlignment(TextAlignment::Center);
  hint->setHidden(true);
  view()->addSubview(hint);
  hint_ = hint;
}

void VTEventViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("活动");
  table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(as<VTEventViewController>()));
  table_->setTableDelegate(
      std::static_pointer_cast<TableViewDelegate>(as<VTEventViewController>()));
  std::weak_ptr<VTEventViewController> weakSelf = as<VTEventViewController>();
  // The first load shows the overlay; its handler only hides it.
  showLoadingWithText(std::nullopt);
  loadEventsDataWithHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->hideLoadingText();
  });
  // A city change reloads in place with the overlay; unlike the detail, this screen stays on the
  // stack.
  NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                  [weakSelf](const Notification&) {
                                                    auto self = weakSelf.lock();
                                                    if (!self) return;
                                                    self->showLoadingWithText(std::nullopt);
                                                    self->loadEventsDataWithHandler([weakSelf] {
                                                      if (auto s = weakSelf.lock())
                                                        s->hideLoadingText();
                                                    });
                                                  });
}

void VTEventViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto host = VTSectionMenuHost::of(*this)) host->showMenuView(true);
  kits::Analytics::shared().beginLogPageView(kPageName);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(false, true);
}

void VTEventViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

// A pull loads without the overlay and stops the control once the reply arrives; the control is
// held weakly.
void VTEventViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  std::weak_ptr<RefreshControl> weakControl = control;
  loadEventsDataWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

// Searches with three keys and a value list whose second item is the current city; with no city,
// the literal text "(null)" is sent in its place. The handler runs first on every reply. On
// failure the rows stay and a reload view is shown, given the table's frame and this method. On
// success any reload view goes, events_ becomes the reply's list (empty when the path is missing),
// and the hint shows only for an empty list.
void VTEventViewController::loadEventsDataWithHandler(std::function<void()> handler) {
  std::weak_ptr<VTEventViewController> weakSelf = as<VTEventViewController>();
  const std::string city = VTGlobal::currentCity().value_or("(null)");
  VTMoreService::qryCinemaAtivityWithSearchKey(
      "C;L;O", "10;" + city + ";A",
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        if (error || !doc) {
          VTShowReloadViewRetrying(*self, self->table_->frame(),
                                   &VTEventViewController::loadEventsDataWithHandler);
          return;
        }
        // A later load that succeeds takes the failed one's reload view away with it.
        self->hideReloadDataView();
        self->events_ =
            doc->valueForKeyPath("activities.list.single[]").asList().value_or(VTXMLElementList{});
        self->table_->reloadData();
        if (auto hint = self->hint()) hint->setHidden(!self->events_.empty());
      });
}

// "2015-06-01" becomes "06月01日"; "6/1/2015" fails to parse and gives nothing, as does an empty
// text.
std::optional<std::string> VTEventViewController::shortDate(
    const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  auto date = dates::parse(*text, "yyyy-MM-dd");
  if (!date) return std::nullopt;
  return dates::format(*date, "MM月dd日");
}

// Each date is read on its own, so an unreadable date counts as absent. A readable begin with an
// empty end gives "时间：06月01日 开始".
std::string VTEventViewController::periodText(const VTXMLElementPtr& event) {
  auto begin = shortDate(childText(event, "beginDate"));
  auto end = shortDate(childText(event, "endDate"));
  if (begin && end) return "时间：" + *begin + "-" + *end;
  if (begin) return "时间：" + *begin + " 开始";
  if (end) return "时间：" + *end + " 结束";
  return "时间：无限制";
}

// Does not stop at the first match: each "ATVT_240x320" link overwrites the one before, so links
// a, b (another type), c give "c". A null event or a missing link list gives nothing.
std::optional<std::string> VTEventViewController::listPictureAddress(const VTXMLElementPtr& event) {
  std::optional<std::string> address;
  if (!event) return address;
  for (const auto& link :
       event->valueForKeyPath("pictureLinks.link[]").asList().value_or(VTXMLElementList{}))
    if (link->attributeForName("type") == std::optional<std::string>("ATVT_240x320"))
      address = link->stringValue();
  return address;
}

std::shared_ptr<TableViewCell> VTEventViewController::cellForRowAtIndexPath(TableView& table,
                                                                            const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("event_cell");
  // at() throws for a row past the end of the list instead of reading out of range.
  const auto& event = events_.at(static_cast<size_t>(ip.row));
  auto content = cell->contentView();
  if (auto title = std::dynamic_pointer_cast<Label>(content->viewWithTag(240)))
    title->setText(childText(event, "title").value_or(""));
  if (auto period = std::dynamic_pointer_cast<Label>(content->viewWithTag(241)))
    period->setText(periodText(event));
  // Only a state of exactly "N" picks the unavailable image; any other state, or none, counts as
  // available.
  if (auto state = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(242)))
    state->setImage(Image::named(childText(event, "state") == std::optional<std::string>("N")
                                     ? "EventUnavailable"
                                     : "EventAvailable"));
  if (auto picture = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(243))) {
    // A reused row keeps no picture of the event it showed before.
    if (auto address = listPictureAddress(event))
      VTSetImageWithURL(picture, *address, "DefaultImage");
    else
      VTSetImageNamed(picture, "DefaultImage");
  }
  return cell;
}

// Deselects before the bounds check, so a row outside the list still loses its highlight. The
// event goes to the detail under "event", which the detail's viewDidLoad reads from the passed
// values.
void VTEventViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  if (static_cast<size_t>(ip.row) >= events_.size()) return;
  performSegue("push_event_detail",
               {{"event", Value::object(events_[static_cast<size_t>(ip.row)])}});
}
