/*
 * Declares the screen that binds a card, built on VTBaseViewController and also serving as the
 * search bar's delegate. Two drop-down lists, location_ and cinema_, are each fed by a fetched
 * document (locationListDic_, cinemaListDic_) and the element list built from it. Both are set up
 * through the one private routine configureNameList, which is given the member to read and the row
 * handler to call. The public accessors expose the widgets and the chosen values, so callers
 * outside the class can inspect the form's state.
 */
#pragma once
// Binding an existing card to the signed-in account: the issuing region (searchable by name or
// pinyin) and cinema, the card number and password, and, when the operator or the service asks,
// two of the holder's name, mobile number and identity card number. Operator settings fix the
// region, drop the cinema choice (cards valid everywhere, link id "113") and show binding tips.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TextView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/membercard/VTMemberCardSupport.h"

class VTMemberCardBindViewController : public VTBaseViewController, public rg::SearchBarDelegate {
 public:
  VTMemberCardBindViewController();
  ~VTMemberCardBindViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;
  void textDidChange(rg::SearchBar& bar, const std::string& searchText) override;

  void loadLocation();
  void loadCinema();
  void onShowLocationListClick();
  void onShowCinemaListClick();
  void hideDataListView(int which);
  void hideListView();
  // Each list row is 44 points tall, so the height grows linearly: 5 entries give 220 and an empty
  // list gives 0.
  static double calculateHeightWithData(size_t count) { return 44.0 * count; }
  // The adapters of the two lists: a row per entry of the answer (none without one), showing
  // its `name`; a tap chooses it.
  void configureLocationListTableView();
  void configureCinemaListTableView();
  void onDismissDataListViewClick();
  void showViewForAllInOneCard();
  void bindMemberCardWithMoreInfo();
  void showBindCardTips();
  void configCinemaName();
  bool checkData();
  void onConfirmClick();
  void didSelectLocation(size_t row);
  void didSelectCinema(size_t row);
  // Returns a new element list by value and leaves the stored arrays unchanged.
  VTXMLElementList screenArray(const std::string& text) const;

  const std::optional<std::string>& currentCinemaId() const { return currentCinemaId_; }
  const std::string& currentCinemaName() const { return currentCinemaName_; }
  const std::optional<std::string>& currentSelectedLocation() const {
    return currentSelectedLocation_;
  }
  bool isBindMemberCardWithMoreInfo() const { return isBindMemberCardWithMoreInfo_; }
  bool isShowBindCardTipsView() const { return isShowBindCardTipsView_; }
  // Dereferences location_ and cinema_, so these two may be called only after the drop-downs
  // exist.
  const VTMemberCardDropDown& location() const { return *location_; }
  const VTMemberCardDropDown& cinema() const { return *cinema_; }
  const std::shared_ptr<rg::Control>& dismissViewControl() const { return dismissViewControl_; }
  const std::shared_ptr<rg::SearchBar>& searchBar() const { return searchBar_; }
  const std::shared_ptr<rg::TextField>& memberCardNumTextField() const {
    return memberCardNumTextField_;
  }
  const std::shared_ptr<rg::TextField>& memberCardPasswordTextField() const {
    return memberCardPasswordTextField_;
  }
  const std::shared_ptr<rg::TextField>& cardUserIdTextField() const { return cardUserIdTextField_; }
  const std::shared_ptr<rg::TextField>& cardMobileNumTextField() const {
    return cardMobileNumTextField_;
  }
  const std::shared_ptr<rg::TextField>& cardIdCardTextField() const { return cardIdCardTextField_; }
  const std::shared_ptr<rg::View>& multiInfoInputView() const { return multiInfoInputView_; }
  const std::shared_ptr<rg::View>& multiInfoContainer() const { return multiInfoContainer_; }
  const std::shared_ptr<rg::View>& bindCardTipsView() const { return bindCardTipsView_; }
  const std::shared_ptr<rg::TextView>& bindingCardTipsTextView() const {
    return bindingCardTipsTextView_;
  }
  const std::shared_ptr<rg::View>& numberRow() const { return numberRow_; }
  const std::shared_ptr<rg::View>& passwordRow() const { return passwordRow_; }
  const std::shared_ptr<rg::Button>& confirmButton() const { return confirmButton_; }

 private:
  // Shows one drop-down at the given height; bringToFront decides whether it is raised above its
  // sibling views.
  void openList(VTMemberCardDropDown& list, double height, bool bringToFront);
  // The answer document is passed as a pointer to member, so the adapter reads whatever document
  // the member holds at the moment of use rather than a copy made at setup. The chosen handler,
  // for example &VTMemberCardBindViewController::didSelectLocation, receives the tapped row index.
  void configureNameList(VTMemberCardDropDown& list, std::shared_ptr<VTXMLElementList> array,
                         const char* reuseId,
                         std::shared_ptr<VTXMLDocument> VTMemberCardBindViewController::*answer,
                         void (VTMemberCardBindViewController::*chosen)(size_t));
  void setFields(bool five);
  VTXMLElementList allLocations() const;

  // An empty optional means nothing has been chosen yet; lastSelectedLocation_ is kept apart from
  // the current choice so the two can differ.
  std::optional<std::string> currentCinemaId_, currentSelectedLocation_, lastSelectedLocation_;
  std::string currentCinemaName_;
  std::shared_ptr<VTXMLDocument> locationListDic_, cinemaListDic_;
  // Both arrays start as empty shared lists rather than null, so configureNameList can hold them
  // before any answer arrives.
  std::shared_ptr<VTXMLElementList> locationArray_ = std::make_shared<VTXMLElementList>();
  std::shared_ptr<VTXMLElementList> cinemaArray_ = std::make_shared<VTXMLElementList>();
  // Every flag starts false, so the extra-info inputs, the tips view and the hint stay off until
  // something sets them.
  bool isBindMemberCardWithMoreInfo_ = false, isShowBindCardTipsView_ = false, isShowHint_ = false;

  std::shared_ptr<rg::ScrollView> scroll_;
  // The controller is the sole owner of both drop-downs.
  std::unique_ptr<VTMemberCardDropDown> location_, cinema_;
  std::shared_ptr<rg::SearchBar> searchBar_;
  std::shared_ptr<rg::Control> dismissViewControl_;
  std::shared_ptr<rg::TextField> memberCardNumTextField_, memberCardPasswordTextField_,
      cardUserIdTextField_, cardMobileNumTextField_, cardIdCardTextField_;
  std::shared_ptr<rg::View> numberRow_, passwordRow_, multiInfoContainer_, multiInfoInputView_,
      bindCardTipsView_;
  std::shared_ptr<rg::TextView> bindingCardTipsTextView_;
  std::shared_ptr<rg::Button> confirmButton_;
};
