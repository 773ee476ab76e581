/*
 * Builds and runs the "更多" screen: a bar image and title over a table that shows the menu items
 * two per row, each slot an icon button over a title label. `viewDidLoad` fills the ordered item
 * list, adding the film-mode item only when the enterprise config says "Y", and the title and icon
 * maps, then makes this controller the table's data source and delegate. Cells find their slots by
 * tag and bind each button to its item's index. A click reaches
 * `transitionNextControllerWithIndex`, which either asks to clear caches or performs the item's
 * segue. Analytics page timing begins in `viewWillAppear` and ends in `viewWillDisappear`.
 */
#include "src/content/VTMoreViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/net/ImageLoader.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"
#include "src/service/VTServiceCache.h"

using namespace rg;

namespace {

// The title label starts 20 points down and fills the remaining 44 points of the bar.
constexpr double kBarHeight = 64;

// `beginLogPageView` and `endLogPageView` must use the same name.
const char* const kPageName = "VTMoreViewController";

// One row of the grid: two slots, each a button (240 + i) over a title (244 + i).
std::shared_ptr<TableViewCell> makeMoreCell(double width) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "more_cell");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setBackgroundColor(Color::clear());
  cell->contentView()->setBackgroundColor(Color::clear());
  // For a width of 320 each slot is 160 wide: buttons sit at x 52 and 212, 56 points square at y
  // 12, with labels from y 72.
  const double slot = width / 2;
  for (int i = 0; i < 2; ++i) {
    auto button = std::make_shared<VTBindableButton>(Rect{i * slot + (slot - 56) / 2, 12, 56, 56});
    // `cellForRowAtIndexPath` finds the slots by tags 240–241 and 244–245, so the two sets of
    // numbers must stay in step.
    button->setTag(240 + i);
    cell->contentView()->addSubview(button);
    auto label = std::make_shared<Label>(Rect{i * slot, 72, slot, 20});
    label->setTag(244 + i);
    label->setFont(Font::systemFont(14));
    label->setTextColor(Color::white());
    label->setTextAlignment(TextAlignment::Center);
    cell->contentView()->addSubview(label);
  }
  return cell;
}

}  // namespace

// The section menu and the main screen read the title before the view loads.
VTMoreViewController::VTMoreViewController() { rg::ViewController::setTitle("更多"); }

void VTMoreViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(VTContentBackgroundColor());
  auto root = view();
  Rect b = root->bounds();
  auto bar = std::make_shared<ImageView>(Rect{0, 0, b.size.width, kBarHeight});
  bar->setAutoresizingMask(AutoresizingFlexibleWidth);
  root->addSubview(bar);
  // Kept so that `viewDidLayoutSubviews` can tell the bar from a background image.
  naviImageView_ = bar;
  auto title = std::make_shared<Label>(Rect{0, 20, b.size.width, kBarHeight - 20});
  title->setText("更多");
  title->setFont(Font::boldSystemFont(18));
  title->setTextColor(Color::white());
  title->setTextAlignment(TextAlignment::Center);
  title->setAutoresizingMask(AutoresizingFlexibleWidth);
  root->addSubview(title);

  // The table begins 10 points below the bar and takes the rest of the height.
  table_ = std::make_shared<TableView>(
      Rect{0, kBarHeight + 10, b.size.width, b.size.height - kBarHeight - 10});
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table_->setAllowsSelection(false);
  const double width = b.size.width;
  // Slot positions come from the view width at the time `loadView` runs.
  table_->registerCell("more_cell", [width](const std::string&) { return makeMoreCell(width); });
  root->addSubview(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
}

void VTMoreViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("更多");
  if (auto bar = naviImageView()) bar->setImage(defaultNarBackground());

  // Cleared so that loading the view again does not duplicate items.
  menus_.clear();
  menus_.push_back("VTMoreMenuEvent");
  // With the film page the list has 7 items (4 rows); without it, 6 items (3 rows).
  if (VTEnterpriseConfigHelper::sharedInstance().showFilmPage() == std::optional<std::string>("Y"))
    menus_.push_back("VTMoreMenuFilmMode");
  for (const char* item : {"VTMoreMenuLocalOrder", "VTMoreMenuClean", "VTMoreMenuHelp",
                           "VTMoreMenuGuide", "VTMoreMenuVersion"})
    menus_.push_back(item);
  menuTitles_ = {{"VTMoreMenuEvent", "最新活动"},      {"VTMoreMenuFilmMode", "影片浏览模式"},
                 {"VTMoreMenuLocalOrder", "离线订单"}, {"VTMoreMenuClean", "清除缓存"},
                 {"VTMoreMenuHelp", "购票帮助"},       {"VTMoreMenuGuide", "用户引导"},
                 {"VTMoreMenuVersion", "关于"}};
  // Film mode has no entry: its icon depends on the display mode and is chosen per cell.
  menuIcons_ = {
      {"VTMoreMenuEvent", "MoreEventIcon"}, {"VTMoreMenuLocalOrder", "MoreLocalOrderIcon"},
      {"VTMoreMenuClean", "MoreCleanIcon"}, {"VTMoreMenuHelp", "MoreHelpIcon"},
      {"VTMoreMenuGuide", "MoreGuideIcon"}, {"VTMoreMenuVersion", "MoreVersionIcon"}};
  // The table gets this controller as a shared pointer through `as<VTMoreViewController>()`.
  table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(as<VTMoreViewController>()));
  table_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(as<VTMoreViewController>()));
}

void VTMoreViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
  if (auto host = VTSectionMenuHost::of(*this)) host->showMenuView(true);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(true, true);
  // The film-mode icon follows a mode changed meanwhile.
  table_->reloadData();
}

void VTMoreViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTMoreViewController::viewDidLayoutSubviews() {
  VTBaseViewController::viewDidLayoutSubviews();
  // The shared background picture, when the base laid one, fills the whole screen.
  auto& subviews = view()->subviews();
  // Only the front subview is considered, and the bar itself is excluded.
  if (!subviews.empty())
    if (auto background = std::dynamic_pointer_cast<ImageView>(subviews.front());
        background && background != naviImageView())
      background->setFrame(view()->bounds());
}

void VTMoreViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // The guide opened from here is marked as not the first load.
  if (segue.identifier == "push_guide")
    segue.destination->setValueForKey("isFirstLoad", Value(false));
}

void VTMoreViewController::transitionNextControllerWithIndex(size_t index) {
  // An index outside the menu list is ignored.
  if (index >= menus_.size()) return;
  const std::string& item = menus_[index];
  static const std::map<std::string, std::string> segues = {
      {"VTMoreMenuEvent", "push_event"},      {"VTMoreMenuFilmMode", "push_film_mode"},
      {"VTMoreMenuLocalOrder", "push_local"}, {"VTMoreMenuHelp", "push_support"},
      {"VTMoreMenuGuide", "push_guide"},      {"VTMoreMenuVersion", "push_version"}};
  // Clean has no segue; it is handled before the lookup.
  if (item == "VTMoreMenuClean") {
    clearCache();
    return;
  }
  // An item without a segue entry does nothing.
  if (auto it = segues.find(item); it != segues.end())
    performSegueWithIdentifier(it->second, Value());
}

void VTMoreViewController::clearCache() {
  // Clears the image memory and disk caches and then the service cache, all inside the alert's
  // closure.
  VTAlertView::showVTAlertViewWithTitleCancelSure("提示", "确认清除缓存！", {}, [] {
    auto& images = net::ImageLoader::shared();
    images.clearMemory();
    images.clearDisk();
    // Start-picture records stay; their pictures are fetched again at the next start.
    VTServiceCache::sharedCache().clearCache();
  });
}

int VTMoreViewController::numberOfRowsInSection(TableView&, int) {
  // Rounds up: 7 items give 4 rows, 6 give 3.
  return static_cast<int>((menus_.size() + 1) / 2);
}

std::shared_ptr<TableViewCell> VTMoreViewController::cellForRowAtIndexPath(TableView& table,
                                                                           const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("more_cell");
  std::weak_ptr<VTMoreViewController> weakSelf = as<VTMoreViewController>();
  for (int i = 0; i < 2; ++i) {
    auto button =
        std::dynamic_pointer_cast<VTBindableButton>(cell->contentView()->viewWithTag(240 + i));
    auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(244 + i));
    if (!button || !label) continue;
    // In row 3, slot 0 is index 6; with 7 items slot 1 would be index 7 and is hidden.
    const size_t index = static_cast<size_t>(ip.row * 2 + i);
    if (index >= menus_.size()) {
      button->setHidden(true);
      label->setHidden(true);
      continue;
    }
    const std::string& item = menus_[index];
    // Unhidden explicitly, since a reused cell may have had this slot hidden.
    button->setHidden(false);
    label->setHidden(false);
    std::shared_ptr<Image> icon;
    if (item == "VTMoreMenuFilmMode") {
      // Modes 1–3 each have an icon; any other mode leaves the button without one.
      switch (VTGlobal::filmDisplayMode()) {
        case 1:
          icon = Image::named("FilmModeSmart");
          break;
        case 2:
          icon = Image::named("MoreFilmModeIcon");
          break;
        case 3:
          icon = Image::named("FilmModePoster");
          break;
        default:
          break;
      }
    } else if (auto it = menuIcons_.find(item);
               it != menuIcons_.end() && Image::exists(it->second)) {
      icon = Image::named(it->second);
    }
    button->setImage(icon);
    button->setAccessibilityIdentifier("more." + item);
    label->setText(menuTitles_[item]);
    // The binding holds the controller weakly, so the button does not keep it alive; the index is
    // fixed when the cell is configured.
    button->setBinding(VTEmbeddedClickBlock([weakSelf, index](const std::shared_ptr<Control>&) {
                         if (auto self = weakSelf.lock())
                           self->transitionNextControllerWithIndex(index);
                       }),
                       kBindingKeyEmbeddedClick);
    // The same button is configured again on every reuse, so this controller's old target is
    // removed before it is added anew.
    button->removeTarget(this);
    addEmbeddedClickTarget(button);
  }
  return cell;
}
