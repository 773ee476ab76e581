#pragma once
// The city selector: the city the device is in (located on the spot), every city the operator
// serves under letter sections with an index, and a search by name. A choice becomes the current
// city (which tells every list of the city to reload) and closes the screen.
#include <optional>
#include <string>
#include <vector>

#include "platform/kits/PinyinIndex.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

// One city of the list: its name, its position in the answer and its letter section.
struct NameIndex {
  std::string firstName;
  int originIndex = 0;
  int sectionNum = 0;
  // The first character of the name's pinyin.
  std::string getFirstName() const;
};

class VTLocationSelectorViewController : public VTBaseViewController,
                                         public rg::TableViewDataSource,
                                         public rg::TableViewDelegate,
                                         public rg::SearchBarDelegate {
 public:
  static constexpr const char* kLocating = "     正在定位...";

  VTLocationSelectorViewController() { setEdgesForExtendedLayout(rg::RectEdgeNone); }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void loadLocationWithCache(bool cache, std::function<void()> handler);
  void loadUserLocation();
  void onLocation();
  // The back button, and every choice: the selector's navigation controller is dismissed.
  void goBack() override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  int numberOfSectionsInTableView(rg::TableView&) override;
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  std::vector<std::string> sectionIndexTitlesForTableView(rg::TableView&) override;
  int sectionForSectionIndexTitle(rg::TableView&, const std::string&, int index) override {
    return index + 1;
  }
  double heightForHeaderInSection(rg::TableView&, int section) override;
  rg::ViewPtr viewForHeaderInSection(rg::TableView&, int section) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;
  void textDidChange(rg::SearchBar&, const std::string& searchText) override;
  void searchBarCancelButtonClicked(rg::SearchBar&) override;

  const std::optional<std::string>& userLocation() const { return userLocation_; }
  const std::optional<rg::Error>& userLocationError() const { return userLocationError_; }
  const VTXMLElementList& locations() const { return locations_; }
  const std::vector<std::string>& filtrateLocationsLetter() const {
    return filtrateLocationsLetter_;
  }
  const std::vector<std::vector<NameIndex>>& filtrateLocations() const {
    return filtrateLocations_;
  }
  const std::vector<std::string>& searchResults() const { return searchResults_; }
  bool isSearching() const { return searching_; }
  const std::shared_ptr<rg::TableView>& table() const { return table_; }
  const std::shared_ptr<rg::SearchBar>& searchBar() const { return searchBar_; }
  // The located-city row's text now.
  std::string locatedRowText() const;
  // The served cities' names, in answer order, that contain the text ignoring case and
  // diacritics.
  std::vector<std::string> search(const std::string& text) const;
  // The names, in their order, that contain the text ignoring case and diacritics.
  static std::vector<std::string> namesContaining(const std::vector<std::string>& names,
                                                  const std::string& text);

 private:
  void buildSections();
  void choose(const std::string& city);
  void chooseLocated();
  std::optional<std::string> userLocation_;
  std::optional<rg::Error> userLocationError_;
  VTXMLElementList locations_;
  std::vector<std::string> names_;  // of `locations_`, in their order
  rg::kits::PinyinIndex index_;
  std::vector<std::vector<NameIndex>> locationsByPinYin_;
  std::vector<std::string> filtrateLocationsLetter_;
  std::vector<std::vector<NameIndex>> filtrateLocations_;
  std::vector<std::string> searchResults_;
  bool searching_ = false;
  uint64_t locating_ = 0;
  std::shared_ptr<rg::TableView> table_;
  std::shared_ptr<rg::SearchBar> searchBar_;
};
