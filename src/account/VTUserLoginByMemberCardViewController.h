/*
 * Signs in with a member card: the user types the card number and password and, unless cards are
 * valid in every cinema, picks a location and then one of its cinemas. Each picker is a button
 * over a drop-down list. The list loads on its first tap, and the load and open states are tracked
 * per picker. The location list filters as the search bar text changes. A dismiss control covers
 * the rest of the screen while a list is open. The getters exist so the state can be read from
 * outside.
 */
#pragma once
// Signing in with a cinema member card ("会员卡登录"): card number, card password and the
// issuing cinema, picked from a drop-down of locations (searchable by name or pinyin) and a
// drop-down of that location's cinemas. With cards valid in every cinema ("MBCAllInOne") no
// cinema is picked and the fixed link id "113" is sent.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Controls.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTUserLoginByMemberCardViewController : public VTBaseViewController,
                                              public rg::SearchBarDelegate {
 public:
  VTUserLoginByMemberCardViewController();
  ~VTUserLoginByMemberCardViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;
  // Filters the location list by name or pinyin, ignoring case ("BEI" finds 北京). Empty text
  // restores the whole list, and the open panel keeps the height of the whole list, not the
  // filtered one.
  void textDidChange(rg::SearchBar& bar, const std::string& searchText) override;

  // The first tap starts the location query and sets load status 1. Tapping it while the cinema
  // list is open closes that list first. Tapping it while its own list is open closes that list.
  void onChangeLocationClick();
  void onChangeCinemaClick();
  void onDismissViewClick();
  void onConfirmClick();
  // Checks the card number, then the password, then the chosen cinema, and alerts on the first one
  // that is missing.
  bool checkData();
  // Closes the panel, shows the location, and forgets any chosen cinema so a stale link id is
  // never sent.
  void didSelectLocation(size_t row);
  void didSelectCinema(size_t row);

  // Called with the sign-in outcome.
  std::function<void(bool)> onIsLogin;
  // 0 open, 1 closed; 0 not loaded, 1 loading, 2 loaded, 3 failed or empty.
  int locationExpansionStatus() const { return locationExpansionStatus_; }
  int cinemaExpansionStatus() const { return cinemaExpansionStatus_; }
  int locationLoadStatus() const { return locationLoadStatus_; }
  int cinemaLoadStatus() const { return cinemaLoadStatus_; }
  const std::optional<std::string>& selectedLocation() const { return selectedLocation_; }
  const std::optional<std::string>& selectedCinemaLinkId() const { return selectedCinemaLinkId_; }
  const std::shared_ptr<VTXMLElementList>& locationArray() const { return locationArray_; }
  const std::shared_ptr<rg::TextField>& memberCardNumTextField() const {
    return memberCardNumTextField_;
  }
  const std::shared_ptr<rg::TextField>& memberCardPasswordTextField() const {
    return memberCardPasswordTextField_;
  }
  const std::shared_ptr<rg::View>& locationSelectionView() const { return locationSelectionView_; }
  const std::shared_ptr<rg::View>& cinemaSelectionView() const { return cinemaSelectionView_; }
  const std::shared_ptr<rg::View>& locationListView() const { return locationListView_; }
  const std::shared_ptr<rg::View>& cinemaListView() const { return cinemaListView_; }
  const std::shared_ptr<rg::TableView>& locationListTableView() const {
    return locationListTableView_;
  }
  const std::shared_ptr<rg::TableView>& cinemaListTableView() const { return cinemaListTableView_; }
  const std::shared_ptr<rg::SearchBar>& searchBar() const { return searchBar_; }
  const std::shared_ptr<rg::Button>& locationSelectedButton() const {
    return locationSelectedButton_;
  }
  const std::shared_ptr<rg::Button>& cinemaSelectedButton() const { return cinemaSelectedButton_; }
  const std::shared_ptr<rg::Control>& dismissViewControl() const { return dismissViewControl_; }
  const std::shared_ptr<rg::View>& confirmContainer() const { return confirmContainer_; }
  std::shared_ptr<rg::Label> locationLabel() const;
  std::shared_ptr<rg::Label> cinemaLabel() const;

 private:
  // Builds a picker row with its title and stores the row's button through the `button`
  // out-parameter.
  std::shared_ptr<rg::View> makePicker(const rg::Rect& frame, const std::string& title,
                                       std::shared_ptr<rg::Button>& button);
  void loadLocations();
  void loadCinemas();
  // In these three, `location` picks the location picker when true and the cinema picker when
  // false.
  void openPanel(bool location);
  void closePanel(bool location);
  void setPickerLoading(bool location, bool loading);
  VTXMLElementList cinemaElements() const;

  std::shared_ptr<rg::TextField> memberCardNumTextField_, memberCardPasswordTextField_;
  std::shared_ptr<rg::View> locationSelectionView_, cinemaSelectionView_, locationListView_,
      cinemaListView_;
  std::shared_ptr<rg::View> numberRow_, passwordRow_, confirmContainer_;
  std::shared_ptr<rg::TableView> locationListTableView_, cinemaListTableView_;
  std::shared_ptr<rg::SearchBar> searchBar_;
  std::shared_ptr<rg::Button> locationSelectedButton_, cinemaSelectedButton_, confirmButton_;
  // Shown while a list is open; a tap on it closes whichever list is open.
  std::shared_ptr<rg::Control> dismissViewControl_;
  // Frames the two list views go back to.
  rg::Rect locationListOriginalFrame_, cinemaListOriginalFrame_;
  int locationExpansionStatus_ = 1, cinemaExpansionStatus_ = 1, locationLoadStatus_ = 0,
      cinemaLoadStatus_ = 0;
  // Parsed answers to the location and cinema queries, kept so a list is loaded only once.
  std::shared_ptr<VTXMLDocument> locationListDic_, cinemaListDic_;
  // Both lists start empty and non-null, so a table can count rows before any answer arrives.
  std::shared_ptr<VTXMLElementList> locationArray_ = std::make_shared<VTXMLElementList>();
  std::shared_ptr<VTXMLElementList> cinemaArray_ = std::make_shared<VTXMLElementList>();
  std::optional<std::string> selectedLocation_, selectedCinemaLinkId_;
  VTXMLElementPtr selectedCinema_;
};
