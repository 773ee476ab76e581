/*
 * Runs the city picker screen, in which loadView builds a search bar above a table and viewDidLoad
 * wires up the delegates and starts two loads at once: the served-city list (cache allowed) and
 * the device's location. A city-list answer fills locations_, and buildSections groups its names
 * into the non-empty pinyin sections. The table shows section 0 as the located-city row, followed
 * by those sections. While the search bar holds text, the table instead shows one section of
 * matching names. Picking a row makes that name the current city through VTGlobal when it differs,
 * then dismisses the screen.
 */
#include "src/catalogue/VTLocationSelectorViewController.h"

#include "platform/foundation/Text.h"
#include "platform/kits/Pinyin.h"
#include "platform/ui/Alert.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTLocation.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaService.h"

using namespace rg;

namespace {
// The page name passed to vtcatalogue::beginPage in viewWillAppear and to endPage in
// viewDidDisappear, so the two calls always pair on one name.
constexpr const char* kPage = "VTLocationSelectorViewController";
// loadView registers this identifier with makeLocationCell, so dequeues by it return cells with
// the tag-240 label. kSearchCell is never registered, so cellForRowAtIndexPath creates search
// cells itself when a dequeue returns null.
constexpr const char* kLocationCell = "location_cell";
constexpr const char* kSearchCell = "SearchCell";
constexpr double kSearchBarHeight = 44;

// Builds a clear cell whose one added subview is a white 16-point label, 260 by 44 points and
// tagged 240. cellForRowAtIndexPath finds the label by that tag and adds the tag-241 spinner
// itself.
std::shared_ptr<TableViewCell> makeLocationCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  cell->contentView()->setBackgroundColor(Color::clear());
  auto label = std::make_shared<Label>(Rect{15, 0, 260, 44});
  label->setTag(240);
  label->setTextColor(Color::white());
  label->setFont(Font::systemFont(16));
  cell->contentView()->addSubview(label);
  return cell;
}

// Cuts the text before its first "市".
std::string withoutShi(const std::string& name) {
  // A name with no "市" comes back whole. One like "广州市" becomes "广州". A name that starts with "市"
  // becomes empty, which chooseLocated then ignores.
  auto at = name.find("市");
  return at == std::string::npos ? name : name.substr(0, at);
}
}  // namespace

// Asks the pinyin kit on every call; the struct stores only the full name.
std::string NameIndex::getFirstName() const { return kits::Pinyin::initial(firstName); }

void VTLocationSelectorViewController::loadView() {
  // The base loadView runs first so that view() exists before the bar and table are added to it.
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Rect b = view()->bounds();
  // The bar takes the top 44 points, and the table starts right under it with its height shortened
  // by the same 44, so neither covers the other. The autoresizing masks keep both matching the
  // view's width.
  searchBar_ = std::make_shared<SearchBar>(Rect{0, 0, b.size.width, kSearchBarHeight});
  searchBar_->setPlaceholder("输入城市名");
  searchBar_->setAutoresizingMask(AutoresizingFlexibleWidth);
  view()->addSubview(searchBar_);
  table_ = std::make_shared<TableView>(
      Rect{0, kSearchBarHeight, b.size.width, b.size.height - kSearchBarHeight});
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::rgb(24, 26, 33));
  table_->setSeparatorColor(Color::rgb(70, 70, 78));
  table_->setAccessibilityIdentifier("city.list");
  table_->registerCell(kLocationCell, makeLocationCell);
  view()->addSubview(table_);
  setTableView(table_);
}

void VTLocationSelectorViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("城市选择");
  // Every closure below holds only this weak pointer and locks it before use, so a pending button,
  // refresh or network callback never keeps a closed screen alive.
  std::weak_ptr<VTLocationSelectorViewController> weak = as<VTLocationSelectorViewController>();
  navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(backbutton()));
  auto locate = rightButtonWithImage(Image::named("LocationButton"),
                                     Image::named("LocationButtonHighlighted"));
  locate->setAccessibilityIdentifier("city.locate");
  locate->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onLocation();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(locate));
  table_->setSectionIndexColor(Color::white());
  // The screen itself is the table's data source and delegate, and the bar's delegate, reached
  // through the as<> casts to each interface.
  table_->setDataSource(as<TableViewDataSource>());
  table_->setTableDelegate(as<TableViewDelegate>());
  searchBar_->setDelegate(
      std::static_pointer_cast<SearchBarDelegate>(as<VTLocationSelectorViewController>()));

  // There may be no refresh control. When there is one, it spins until the first city-list answer,
  // which may come from the cache, calls the handler.
  if (refreshControl()) refreshControl()->beginRefreshing();
  loadLocationWithCache(true, [weak] {
    if (auto self = weak.lock())
      if (self->refreshControl()) self->refreshControl()->endRefreshing();
  });
  // The location lookup runs alongside the list load. Each answer refreshes only its own part of
  // the table, so they may arrive in either order.
  loadUserLocation();
}

void VTLocationSelectorViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
}

void VTLocationSelectorViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

void VTLocationSelectorViewController::goBack() {
  // Without a navigation controller, nothing happens and the screen stays.
  if (auto nav = navigationControllerPtr()) nav->dismissViewControllerAnimated(true);
}

void VTLocationSelectorViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  // Pull-to-refresh always skips the cache. Only this control's spinner is stopped, and the weak
  // pointer lets a removed control go.
  std::weak_ptr<RefreshControl> weak = control;
  loadLocationWithCache(false, [weak] {
    if (auto c = weak.lock()) c->endRefreshing();
  });
}

void VTLocationSelectorViewController::loadLocationWithCache(bool cache,
                                                             std::function<void()> handler) {
  std::weak_ptr<VTLocationSelectorViewController> weak = as<VTLocationSelectorViewController>();
  VTCinemaService::qryLocationWithCache(
      cache, [weak, cache, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                                    OptError error) {
        // The handler runs before any other check, on success, on error and after the screen has
        // gone, so spinners and loading text are always stopped.
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          // On error the old list stays and an alert is shown. Its callback shows loading text and
          // reloads with the same cache flag, and that reload's handler hides the text. Each
          // further failure repeats this cycle.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, cache] {
            auto me = weak.lock();
            if (!me) return;
            me->showLoadingWithText(std::nullopt);
            me->loadLocationWithCache(cache, [weak] {
              if (auto again = weak.lock()) again->hideLoadingText();
            });
          });
          return;
        }
        // A missing document, or a key path that does not read as a list, gives an empty list,
        // leaving only the located-city row.
        self->locations_ = document ? document->valueForKeyPath("locations.location[]")
                                          .asList()
                                          .value_or(VTXMLElementList{})
                                    : VTXMLElementList{};
        self->buildSections();
        // buildSections runs first because search reads names_. Results open during a reload are
        // then redone against the new names rather than left stale.
        if (self->searching_) self->searchResults_ = self->search(self->searchBar_->text());
        self->table_->reloadData();
      });
}

void VTLocationSelectorViewController::buildSections() {
  // names_[i] is the "name" attribute of locations_[i], or "" when absent. The indices in the
  // PinyinIndex buckets therefore point into both lists.
  names_.clear();
  for (const auto& l : locations_) names_.push_back(l->attributeForName("name").value_or(""));
  // The pinyin keys of the letter sections are made once per list.
  index_ = kits::PinyinIndex(names_);
  // One bucket per pinyin section, empty ones included. Each entry keeps the name, its index in
  // the answer and its section.
  locationsByPinYin_.assign(kits::PinyinIndex::kSectionCount, {});
  for (int section = 0; section < kits::PinyinIndex::kSectionCount; ++section)
    for (int i : index_.buckets()[section])
      locationsByPinYin_[section].push_back(NameIndex{names_[i], i, section});
  // The two filtrate lists keep only the non-empty sections, with a title and a bucket at the same
  // position. Table section s ≥ 1 shows filtrateLocations_[s - 1]. For example, if only sections 6
  // and 18 hold cities, both lists have 2 entries and the table has 3 sections.
  filtrateLocationsLetter_.clear();
  filtrateLocations_.clear();
  const auto& titles = kits::PinyinIndex::sectionTitles();
  for (int section = 0; section < kits::PinyinIndex::kSectionCount; ++section) {
    if (locationsByPinYin_[section].empty()) continue;
    filtrateLocationsLetter_.push_back(titles[section]);
    filtrateLocations_.push_back(locationsByPinYin_[section]);
  }
}

std::vector<std::string> VTLocationSelectorViewController::namesContaining(
    const std::vector<std::string>& names, const std::string& text) {
  std::vector<std::string> out;
  // A linear scan that keeps the input order, so results follow the order of the answer.
  for (const auto& name : names)
    if (text::containsInsensitive(name, text)) out.push_back(name);
  return out;
}

std::vector<std::string> VTLocationSelectorViewController::search(const std::string& text) const {
  return namesContaining(names_, text);
}

void VTLocationSelectorViewController::loadUserLocation() {
  // Each call takes a new number, and an answer is applied only if no later call has started. For
  // example, two taps on the locate button give 1 and 2, and a late answer for 1 is dropped.
  const uint64_t locating = ++locating_;
  std::weak_ptr<VTLocationSelectorViewController> weak = as<VTLocationSelectorViewController>();
  VTLocation::userLocationWithHandler([weak, locating](const std::optional<VTLocationResponse>&,
                                                       const std::optional<kits::ReGeocode>& result,
                                                       const OptError& error) {
    auto self = weak.lock();
    if (!self || locating != self->locating_) return;  // gone, or located again since
    if (error) {
      self->userLocationError_ = *error;
    } else {
      // The city is used first, and the province only when the city is empty.
      std::string chosen;
      if (result && !result->addressComponent.city.empty())
        chosen = result->addressComponent.city;
      else if (result && !result->addressComponent.province.empty())
        chosen = result->addressComponent.province;
      // A result with neither a city nor a province is stored as an error (code -1 in
      // kVTLocationErrorDomain), so the row stops spinning and shows the error text.
      if (chosen.empty())
        self->userLocationError_ = Error{kVTLocationErrorDomain, -1, ""};
      else
        self->userLocation_ = withoutShi(chosen);
    }
    // Only row 0 of section 0 changes. It is reloaded only when not searching, because while
    // searching section 0 holds search results.
    if (!self->searching_)
      self->table_->reloadRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::Automatic);
  });
}

void VTLocationSelectorViewController::onLocation() {
  // With both cleared, row 0 shows kLocating and its spinner until the new lookup answers.
  userLocation_.reset();
  userLocationError_.reset();
  if (!searching_)
    table_->reloadRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::Automatic);
  loadUserLocation();
}

std::string VTLocationSelectorViewController::locatedRowText() const {
  // An error outranks a location. onLocation clears both, so a stale pair never mixes.
  if (userLocationError_) return "定位城市出错";
  if (userLocation_) return "定位城市：" + *userLocation_;
  return kLocating;
}

int VTLocationSelectorViewController::numberOfSectionsInTableView(TableView&) {
  // Searching shows one flat section; otherwise the located row plus each non-empty letter
  // section.
  return searching_ ? 1 : 1 + static_cast<int>(filtrateLocations_.size());
}

int VTLocationSelectorViewController::numberOfRowsInSection(TableView&, int section) {
  if (searching_) return static_cast<int>(searchResults_.size());
  // Section 0 always has the single located-city row.
  if (section == 0) return 1;
  return section - 1 < static_cast<int>(filtrateLocations_.size())
             ? static_cast<int>(filtrateLocations_[section - 1].size())
             : 0;
}

std::shared_ptr<TableViewCell> VTLocationSelectorViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  if (searching_) {
    auto cell = table.dequeueReusableCellWithIdentifier(kSearchCell);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kSearchCell);
    cell->setBackgroundColor(Color::clear());
    cell->textLabel()->setTextColor(Color::white());
    cell->textLabel()->setText(
        ip.row < static_cast<int>(searchResults_.size()) ? searchResults_[ip.row] : "");
    return cell;
  }
  auto cell = table.dequeueReusableCellWithIdentifier(kLocationCell);
  // Location cells come from the registered factory, so the tag-240 label is there; the tag-241
  // spinner exists only once row 0 has used the cell.
  auto label = std::dynamic_pointer_cast<Label>(cell->viewWithTag(240));
  auto indicator = std::dynamic_pointer_cast<ActivityIndicator>(cell->viewWithTag(241));
  if (ip.section == 0) {
    label->setText(locatedRowText());
    // The spinner is made the first time a cell is used for row 0, and later uses of that cell
    // reuse it.
    if (!indicator) {
      indicator = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::White);
      indicator->setTag(241);
      indicator->setCenter(Point{22, 22});
      indicator->setHidesWhenStopped(true);
      cell->contentView()->addSubview(indicator);
    }
    // It spins only while neither a location nor an error is known.
    if (!userLocation_ && !userLocationError_)
      indicator->startAnimating();
    else
      indicator->stopAnimating();
    return cell;
  }
  // A cell reused from row 0 still carries its spinner. Stopping it also hides it, so letter rows
  // show none.
  if (indicator) indicator->stopAnimating();
  const auto& bucket = filtrateLocations_[ip.section - 1];
  // Rows show the full name (firstName), not the pinyin initial from getFirstName.
  label->setText(ip.row < static_cast<int>(bucket.size()) ? bucket[ip.row].firstName : "");
  return cell;
}

std::vector<std::string> VTLocationSelectorViewController::sectionIndexTitlesForTableView(
    TableView&) {
  // Returning no titles hides the index while searching. The header maps index title i to table
  // section i + 1, which skips the located row.
  return searching_ ? std::vector<std::string>{} : filtrateLocationsLetter_;
}

double VTLocationSelectorViewController::heightForHeaderInSection(TableView&, int section) {
  // Only letter sections get a header, 22 points high to match the header view built below.
  return searching_ || section == 0 ? 0 : 22;
}

ViewPtr VTLocationSelectorViewController::viewForHeaderInSection(TableView& table, int section) {
  // Returns no header for the located row, while searching, or for a section with no title.
  if (searching_ || section == 0 ||
      section - 1 >= static_cast<int>(filtrateLocationsLetter_.size()))
    return nullptr;
  auto header = View::make(Rect{0, 0, 320, 22});
  header->setBackgroundColor(Color::clear());
  auto back = std::make_shared<ImageView>(header->bounds());
  back->setImage(Image::named("user_table_view_section_background"));
  header->addSubview(back);
  auto label = std::make_shared<Label>(Rect{10, 0, 150, 22});
  label->setTextColor(Color::white());
  label->setBackgroundColor(Color::clear());
  label->setText(filtrateLocationsLetter_[section - 1]);
  header->addSubview(label);
  (void)table;
  return header;
}

void VTLocationSelectorViewController::choose(const std::string& city) {
  // The current city is compared first, so choosing it again only closes the screen.
  if (VTGlobal::currentCity() != city) VTGlobal::setCurrentCity(city);
  goBack();
}

void VTLocationSelectorViewController::chooseLocated() {
  // Without a usable, error-free, non-empty location, the tap is ignored and the screen stays
  // open.
  if (!userLocation_ || userLocationError_ || userLocation_->empty()) return;
  const std::string located = *userLocation_;
  if (VTGlobal::currentCity() == located) {
    goBack();
    return;
  }
  bool served = false;
  // The location counts as served if any served name contains it as a substring. For example,
  // located "广州" matches a served "广州". The scan does not stop at the first match.
  for (const auto& l : locations_)
    if (l->attributeForName("name").value_or("").find(located) != std::string::npos) served = true;
  // The current city becomes the located text itself, not the matching served name. An unserved
  // location shows an alert instead, and the screen closes either way.
  if (served)
    VTGlobal::setCurrentCity(located);
  else
    VTAlertView::showVTAlertViewWithTitleButton("提  示", "找不到当前位置所对应的城市。", "确  认",
                                                nullptr);
  goBack();
}

void VTLocationSelectorViewController::didSelectRowAtIndexPath(TableView& table,
                                                               const IndexPath& ip) {
  // The row is deselected before any choice, so it never stays highlighted.
  table.deselectRowAtIndexPath(ip, true);
  if (searching_) {
    if (ip.row < static_cast<int>(searchResults_.size())) choose(searchResults_[ip.row]);
    return;
  }
  // Row 0 of section 0 is the located city.
  if (ip.section == 0) return chooseLocated();
  // Taps are ignored before any city list has arrived and on sections past the built ones.
  if (locations_.empty() || ip.section - 1 >= static_cast<int>(filtrateLocations_.size())) return;
  const auto& bucket = filtrateLocations_[ip.section - 1];
  if (ip.row < static_cast<int>(bucket.size())) choose(bucket[ip.row].firstName);
}

void VTLocationSelectorViewController::textDidChange(SearchBar&, const std::string& searchText) {
  // Empty text ends searching. A full reload is needed because the section count, row counts and
  // index titles all change between the two modes.
  searching_ = !searchText.empty();
  searchResults_ = searching_ ? search(searchText) : std::vector<std::string>{};
  table_->reloadData();
}

void VTLocationSelectorViewController::searchBarCancelButtonClicked(SearchBar& bar) {
  // Clears the bar's text and dismisses the keyboard.
  bar.setText("");
  bar.resignFirstResponder();
}
