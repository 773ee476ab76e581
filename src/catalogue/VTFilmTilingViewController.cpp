/*
 * Shows the container's films as rows of three tiles, each a poster button above a name label and
 * a players label. The container owns the film list. This controller reads it through
 * filmViewController() and reloads its table on setUpFilmInfoView. On a poster tap it stores the
 * film's index in currentIndex_ and then asks the container to open that film. Reused cells find
 * their views by tag: 240–242 for the tiles, 243 for the poster, 244 for the name and 245 for the
 * players.
 */
#include "src/catalogue/VTFilmTilingViewController.h"

#include "src/Utility/VTSectionMenuHost.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTFilmService.h"
#include "src/catalogue/VTFilmViewController.h"

using namespace rg;

namespace {
constexpr const char* kPage = "VTFilmTilingViewController";
constexpr const char* kCell = "film_cell";
constexpr double kTileWidth = 100, kPosterHeight = 132;
}  // namespace

void VTFilmTilingViewController::loadView() {
  VTFilmBaseViewController::loadView();
  view()->setBackgroundColor(Color::clear());
  table_ = std::make_shared<TableView>(view()->bounds());
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  // The inset keeps the first row below the container's header, which overlaps this table; the
  // matching negative offset starts the table at the top of that inset.
  table_->setContentInset(EdgeInsets{VTFilmViewController::kHeaderHeight, 0, 0, 0});
  table_->setContentOffset(Point{0, -VTFilmViewController::kHeaderHeight});
  table_->setAccessibilityIdentifier("film.grid");
  std::weak_ptr<VTFilmTilingViewController> weak = as<VTFilmTilingViewController>();
  // The factory holds the controller weakly so that the table, which the controller owns, does not
  // keep it alive; once the controller is gone it yields no cell.
  table_->registerCell(kCell, [weak](const std::string& id) -> std::shared_ptr<TableViewCell> {
    auto self = weak.lock();
    return self ? self->makeCell(id) : nullptr;
  });
  view()->addSubview(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
  setTableView(table_);
}

std::shared_ptr<TableViewCell> VTFilmTilingViewController::makeCell(
    const std::string& reuseIdentifier) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuseIdentifier);
  cell->setBackgroundColor(Color::clear());
  cell->contentView()->setBackgroundColor(Color::clear());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  // Three tiles share the width with four equal gaps. For a 320-point view the gap is (320 − 300)
  // / 4 = 5, so the tiles start at x 5, 110 and 215. The width is read once, when the cell is
  // made.
  const double gap = (view()->bounds().size.width - 3 * kTileWidth) / 4;
  for (int k = 0; k < 3; ++k) {
    // The tile is kRowHeight − 10 = 168 high, which the poster (132), the name (18 at y 136) and
    // the players (14 at y 154) fill exactly.
    auto tile = View::make(Rect{gap + k * (kTileWidth + gap), 8, kTileWidth, kRowHeight - 10});
    tile->setTag(240 + k);
    tile->setBackgroundColor(Color::clear());
    auto poster = std::make_shared<VTBindableButton>(Rect{5, 0, kTileWidth - 10, kPosterHeight});
    poster->setTag(243);
    poster->setAdjustsImageWhenHighlighted(true);
    addEmbeddedClickTarget(poster);
    auto name = std::make_shared<Label>(Rect{0, kPosterHeight + 4, kTileWidth, 18});
    name->setTag(244);
    name->setTextColor(Color::white());
    name->setFont(Font::boldSystemFont(13));
    name->setTextAlignment(TextAlignment::Center);
    auto players = std::make_shared<Label>(Rect{0, kPosterHeight + 22, kTileWidth, 14});
    players->setTag(245);
    players->setTextColor(Color::rgb(190, 190, 196));
    players->setFont(Font::systemFont(10));
    players->setTextAlignment(TextAlignment::Center);
    tile->addSubview(poster);
    tile->addSubview(name);
    tile->addSubview(players);
    cell->contentView()->addSubview(tile);
  }
  return cell;
}

void VTFilmTilingViewController::viewDidLoad() {
  VTFilmBaseViewController::viewDidLoad();
  table_->setDataSource(as<TableViewDataSource>());
  table_->setTableDelegate(as<TableViewDelegate>());
  addADViewAtTableView(table_);
}

void VTFilmTilingViewController::viewWillAppear(bool animated) {
  VTFilmBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
}

void VTFilmTilingViewController::viewDidDisappear(bool animated) {
  VTFilmBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

void VTFilmTilingViewController::setUpFilmInfoView() {
  // The container calls this when its list changes; before loadView there is no table to reload.
  if (table_) table_->reloadData();
}

void VTFilmTilingViewController::reloadADView() {
  if (table_) addADViewAtTableView(table_);
}

int VTFilmTilingViewController::numberOfRowsInSection(TableView&, int) {
  auto container = filmViewController();
  // Rounds up to whole rows of three: 7 films give (7 + 2) / 3 = 3 rows. Without a container there
  // are no rows.
  return container ? static_cast<int>((container->films().size() + 2) / 3) : 0;
}

std::shared_ptr<TableViewCell> VTFilmTilingViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCell);
  auto container = filmViewController();
  const auto films = container ? container->films() : VTXMLElementList{};
  std::weak_ptr<VTFilmTilingViewController> weak = as<VTFilmTilingViewController>();
  for (int k = 0; k < 3; ++k) {
    auto tile = cell->viewWithTag(240 + k);
    const int index = ip.row * 3 + k;
    if (!tile) continue;
    // Row r shows films 3r to 3r+2, so with 7 films row 2 shows film 6 and hides two tiles. Both
    // states are set explicitly because a reused cell may carry either one.
    if (index >= static_cast<int>(films.size())) {
      tile->setHidden(true);
      continue;
    }
    tile->setHidden(false);
    const auto& film = films[index];
    auto poster = std::dynamic_pointer_cast<VTBindableButton>(tile->viewWithTag(243));
    poster->setAccessibilityIdentifier("film.tile." + film->attributeForName("id").value_or(""));
    // Picture type 3 chooses the poster among the film's picture links, with "DefaultImage" passed
    // alongside.
    vtcatalogue::loadBackgroundImage(
        poster, VTFilmService::imageSelectorByLinks(VTFilmService::pictureLinksOfFilm(film), 3),
        "DefaultImage");
    // The binding captures the index, not the film, and is set again on every reuse so that it
    // matches this row. currentIndex_ is set first because onFilmInfo reads it back through
    // currentIndex().
    poster->setBinding(VTEmbeddedClickBlock([weak, index](const std::shared_ptr<Control>&) {
                         auto self = weak.lock();
                         if (!self) return;
                         self->currentIndex_ = index;
                         if (auto c = self->filmViewController()) c->onFilmInfo();
                       }),
                       kBindingKeyEmbeddedClick);
    if (auto name = std::dynamic_pointer_cast<Label>(tile->viewWithTag(244)))
      name->setText(film->attributeForName("name").value_or(""));
    if (auto players = std::dynamic_pointer_cast<Label>(tile->viewWithTag(245)))
      players->setText("主演：" + film->attributeForName("player").value_or(""));
  }
  return cell;
}
