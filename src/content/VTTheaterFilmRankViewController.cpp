/*
 * Builds the ranking table and fills it from the service's answer. loadView creates the table and
 * registers a cell factory. viewDidLoad makes the controller the table's data source and delegate
 * and asks VTTheaterService for the list; pull-to-refresh asks again. Each usable answer is kept
 * whole in resultDic_, and places() reads the list out of it on every call, so the row count and
 * the cell contents come from the same stored document. Cells find their subviews by the tags
 * makeRankCell gives them.
 */
#include "src/content/VTTheaterFilmRankViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTReloadRetry.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTTheaterService.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTheaterFilmRankViewController";

// Lays out one rank row for the given table width: a place holder (tag 241) holding the medal
// picture (160) with a centred rank label (161) over it, then the cover (240), the title (242) and
// the takings (245). Title and takings are width - 124 wide, so with width 320 they are 196 points
// wide and end 10 points from the edge.
std::shared_ptr<TableViewCell> makeRankCell(double width) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "theater_rank_cell");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setBackgroundColor(Color::clear());
  auto content = cell->contentView();
  auto place = View::make(Rect{6, 25, 36, 40});
  place->setTag(241);
  auto medal = std::make_shared<ImageView>(Rect{3, 0, 30, 30});
  medal->setTag(160);
  place->addSubview(medal);
  auto rank = std::make_shared<Label>(Rect{0, 8, 36, 20});
  rank->setTag(161);
  rank->setFont(Font::boldSystemFont(13));
  rank->setTextColor(Color::white());
  rank->setTextAlignment(TextAlignment::Center);
  place->addSubview(rank);
  content->addSubview(place);
  auto cover = std::make_shared<ImageView>(Rect{48, 8, 56, 74});
  cover->setTag(240);
  content->addSubview(cover);
  auto title = std::make_shared<Label>(Rect{114, 18, width - 124, 22});
  title->setTag(242);
  title->setFont(Font::boldSystemFont(16));
  title->setTextColor(Color::white());
  content->addSubview(title);
  auto takings = std::make_shared<Label>(Rect{114, 48, width - 124, 20});
  takings->setTag(245);
  takings->setFont(Font::systemFont(14));
  takings->setTextColor(Color::rgb(254, 190, 80));
  content->addSubview(takings);
  return cell;
}

// Text at a key path of an element, or an empty string when the path holds no text.
std::string text(const VTXMLElementPtr& e, const std::string& name) {
  return VTTextOf(e->valueForKeyPath(name)).value_or("");
}

}  // namespace

// The factory captures the width the view has now, so every rank cell is laid out for that width.
// With selection off, rows only display.
void VTTheaterFilmRankViewController::loadView() {
  VTBaseViewController::loadView();
  table_ = std::make_shared<TableView>(view()->bounds());
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setAllowsSelection(false);
  const double width = view()->bounds().size.width;
  table_->registerCell("theater_rank_cell",
                       [width](const std::string&) { return makeRankCell(width); });
  view()->addSubview(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
  setTableView(table_);
}

void VTTheaterFilmRankViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  VTRemoveSharedBackground(*view());
  table_->setDataSource(
      std::static_pointer_cast<TableViewDataSource>(as<VTTheaterFilmRankViewController>()));
  table_->setTableDelegate(
      std::static_pointer_cast<TableViewDelegate>(as<VTTheaterFilmRankViewController>()));
  // The first load's callback holds the controller weakly, so a screen closed before the answer is
  // not kept alive by it, and hides the loading text whatever the answer was.
  std::weak_ptr<VTTheaterFilmRankViewController> weakSelf = as<VTTheaterFilmRankViewController>();
  showLoadingWithText(std::nullopt);
  loadTheaterFilmsRankWithHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->hideLoadingText();
  });
}

void VTTheaterFilmRankViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
}

void VTTheaterFilmRankViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTTheaterFilmRankViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  // The refresh control is held weakly and told to end refreshing as soon as any answer arrives,
  // success or failure, because the service callback runs the handler first.
  std::weak_ptr<RefreshControl> weakControl = control;
  loadTheaterFilmsRankWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

// Runs the handler before anything else, even when the controller is gone. On error or no
// document, the table is hidden and the reload view is offered with this method as its retry. A
// non-empty list replaces resultDic_ and reloads. An empty list keeps the previous document, so
// rows already shown stay, and shows the empty-list message.
void VTTheaterFilmRankViewController::loadTheaterFilmsRankWithHandler(
    std::function<void()> handler) {
  hideReloadDataView();
  std::weak_ptr<VTTheaterFilmRankViewController> weakSelf = as<VTTheaterFilmRankViewController>();
  VTTheaterService::qryTheaterFilmsRankWithSearchKey(
      "BR;C;T", "1;30;E",
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        // Shown again first, so a success after an earlier failure brings the table back.
        self->table_->setHidden(false);
        if (error || !doc) {
          self->table_->setHidden(true);
          VTShowReloadViewRetrying(
              *self, self->view()->frame(),
              &VTTheaterFilmRankViewController::loadTheaterFilmsRankWithHandler);
          return;
        }
        auto places = doc->valueForKeyPath("films.single[]").asList();
        if (places && !places->empty()) {
          self->resultDic_ = doc;
          self->table_->reloadData();
        } else {
          self->showTitleText(std::nullopt, "暂无影片排行榜！");
        }
      });
}

// Exact string match only: "1" to "3" get their own medal, and anything else, such as "4", "01" or
// an empty rank, gets the common one.
std::string VTTheaterFilmRankViewController::medalForRank(const std::string& rank) {
  if (rank == "1") return "Theater_rank_first";
  if (rank == "2") return "Theater_rank_second";
  if (rank == "3") return "Theater_rank_third";
  return "Theater_rank_other";
}

// Reads the list from the stored document on each call. With no document, or no list at that path,
// it is empty and the table shows zero rows.
VTXMLElementList VTTheaterFilmRankViewController::places() const {
  return resultDic_
             ? resultDic_->valueForKeyPath("films.single[]").asList().value_or(VTXMLElementList{})
             : VTXMLElementList{};
}

int VTTheaterFilmRankViewController::numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(places().size());
}

std::shared_ptr<TableViewCell> VTTheaterFilmRankViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("theater_rank_cell");
  auto list = places();
  // A row outside the current list gets the dequeued cell unfilled, rather than indexing past the
  // end.
  if (static_cast<size_t>(ip.row) >= list.size()) return cell;
  const auto& place = list[static_cast<size_t>(ip.row)];
  auto content = cell->contentView();
  if (auto holder = content->viewWithTag(241)) {
    auto rank = std::dynamic_pointer_cast<Label>(holder->viewWithTag(161));
    auto medal = std::dynamic_pointer_cast<ImageView>(holder->viewWithTag(160));
    if (rank) rank->setText(text(place, "rank"));
    // The medal follows the rank text just set, so a missing rank shows the common medal under an
    // empty label.
    if (medal && rank) medal->setImage(Image::named(medalForRank(rank->text())));
  }
  if (auto cover = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(240))) {
    const std::string address = text(place, "cover");
    // A reused row keeps no poster of the place it showed before.
    if (!address.empty())
      VTSetImageWithURL(cover, address, "Theater_small_default_image");
    else
      VTSetImageNamed(cover, "Theater_small_default_image");
  }
  if (auto title = std::dynamic_pointer_cast<Label>(content->viewWithTag(242)))
    title->setText(text(place, "title"));
  if (auto takings = std::dynamic_pointer_cast<Label>(content->viewWithTag(245)))
    takings->setText("￥" + text(place, "boxOffice"));
  return cell;
}
