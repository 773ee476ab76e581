#pragma once
// What one cinema plays. Film by film: a strip of the cinema's film posters over a date strip and
// the chosen film's shows of the chosen date; all films: the strip folded away and every film's
// shows of the date by time. Rows mark the morning, afternoon and night, shut today's shows past
// the purchase cut-off, and hand a tapped show to seat selection. Given "cinema" and
// "cinemaConfig" by its opener; it never fetches the configuration itself.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/kits/SwipeView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/catalogue/VTCinemaScheduleRows.h"
#include "src/catalogue/VTCinemaScheduleViews.h"

class VTCinemaScheduleViewController : public VTBaseViewController,
                                       public rg::TableViewDataSource,
                                       public rg::TableViewDelegate,
                                       public rg::SwipeViewDataSource,
                                       public rg::SwipeViewDelegate {
 public:
  static constexpr double kStripHeight = VTCinemaScheduleViews::kStripHeight;
  static constexpr double kDateStripHeight = VTCinemaScheduleViews::kDateStripHeight;
  // Shows of one film per date key; absent (nullopt) until the film's shows were loaded.
  using DatedShows = std::optional<std::map<std::string, VTXMLElementList>>;

  VTCinemaScheduleViewController();
  ~VTCinemaScheduleViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Actions.
  void changeSelectCinemalWay();
  void onChangeDate(const std::shared_ptr<rg::Button>& sender);
  void onFilmInfo();
  void onCinemaDetail();
  void tapForTitle() { onCinemaDetail(); }
  void onLocationChange();
  // Loads.
  void loadFilmList(rg::dates::Date date);
  void loadFilmConfigWithFilmData(const VTXMLElementPtr& film);
  void loadScheduleDataWithDate(rg::dates::Date date, const VTXMLElementPtr& film,
                                const std::vector<rg::dates::Date>& showDate);
  void loadAllScheduleDataWithDate(rg::dates::Date date, const VTXMLElementPtr& film,
                                   const std::vector<rg::dates::Date>& showDate);
  void initFilmImgs();
  void initDateTimeButton();
  void reSetTitleBar();
  void showTopSwipView();
  void hideTopSwipView();
  static std::string convertDateToStringWithDate(rg::dates::Date date);
  static bool isEarlierThanDateByTimeData(const VTXMLElementPtr& show);
  void transitionNextControllerWithCinemaShows(const VTXMLElementList& shows, int showIndex);
  // The row marks: the position of the last show of `timeShows` with the show's "seqNo", or -1000.
  static int indexOfTimeArrayWithShow(const VTXMLElementPtr& show,
                                      const std::optional<VTXMLElementList>& timeShows);
  static void configCellIcon(const std::shared_ptr<rg::View>& content,
                             const std::shared_ptr<rg::ImageView>& timeImageView,
                             const std::shared_ptr<rg::ImageView>& timeLineImageView,
                             int morningScheduleIndex, int afternoonScheduleIndex,
                             int nightScheduleIndex);

  // Poster strip.
  int numberOfItemsInSwipeView(rg::SwipeView&) override;
  rg::ViewPtr viewForItemAtIndex(rg::SwipeView&, int index, rg::ViewPtr reusingView) override;
  void swipeViewCurrentItemIndexDidChange(rg::SwipeView&) override;
  // Show list.
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return VTCinemaScheduleRows::rowHeight(isShow_);
  }
  std::optional<rg::IndexPath> willSelectRowAtIndexPath(rg::TableView&,
                                                        const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  // State, for tests.
  bool isShow() const { return isShow_; }
  const VTXMLElementPtr& cinema() const { return cinema_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  const VTXMLElementList& films() const { return films_; }
  const VTXMLElementPtr& selectedFilmData() const { return selectedFilmData_; }
  const std::vector<DatedShows>& filmShows() const { return filmShows_; }
  const VTXMLElementList& allFilmShows() const { return allFilmShows_; }
  const std::map<std::string, VTXMLElementList>& allFilmShowsDic() const {
    return allFilmShowsDic_;
  }
  const std::map<std::string, std::vector<rg::dates::Date>>& filmShowDatesDic() const {
    return filmShowDatesDic_;
  }
  const std::map<std::string, std::string>& filmImgs() const { return filmImgs_; }
  rg::dates::Date selectedDate() const { return selectedDate_; }
  const std::optional<rg::dates::Date>& dataTime() const { return dataTime_; }
  const std::shared_ptr<rg::Button>& rightButton() const { return rightButton_; }
  const std::shared_ptr<rg::SwipeView>& swipeView() const { return v_.swipeView; }
  const std::shared_ptr<rg::Label>& filmNameLabel() const { return v_.filmNameLabel; }
  const std::shared_ptr<rg::Label>& cinemaTitle() const { return cinemaTitle_; }
  const std::shared_ptr<rg::Button>& cinemaDetailButton() const { return cinemaDetailButton_; }
  const std::shared_ptr<rg::ScrollView>& dateTimeAreaScrollView() const {
    return v_.dateTimeAreaScrollView;
  }
  const std::shared_ptr<rg::View>& dateButtonsView() const { return v_.dateButtonsView; }
  const std::shared_ptr<rg::TableView>& filmScheduleTableView() const { return v_.table; }
  const std::vector<std::shared_ptr<rg::Button>>& laterButtons() const { return laterButtons_; }
  std::shared_ptr<rg::Button> todayButton() const;
  std::shared_ptr<rg::Button> tomorrowButton() const;
  std::shared_ptr<rg::View> marker() const;
  // The rows of the film-by-film view for the shown date (the stored list), if any.
  const VTXMLElementList* filmRows() const;

 private:
  int filmIndexById(const std::string& id) const;
  int currentIndex() const;
  void buildLaterButtons(const std::vector<rg::dates::Date>& dates);
  // Today chosen (today's button disabled, tomorrow's enabled), the captions written from now.
  void backToToday();
  // The all-films list of the chosen date: the one stored, else loaded.
  void listAllFilmsOfSelectedDate(const std::vector<rg::dates::Date>& later);
  void slideMarkerTo(double x, double width);
  void showReloadView(bool failed, std::function<void()> retry);
  VTXMLElementList* filmRowsMutable();

  VTXMLElementPtr cinema_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_, filmConfig_;
  bool isShow_ = true;
  VTXMLElementList films_;
  VTXMLElementPtr selectedFilmData_;
  std::map<std::string, std::string> filmImgs_;
  std::vector<DatedShows> filmShows_;
  std::map<std::string, std::vector<rg::dates::Date>> filmShowDatesDic_;
  VTXMLElementList allFilmShows_, shows_;
  std::map<std::string, VTXMLElementList> allFilmShowsDic_;
  rg::dates::Date selectedDate_{};
  std::optional<rg::dates::Date> dataTime_;
  bool stripFollowsList_ = false;  // the strip is moved to the film a new list chose
  rg::Rect swipViewFrame_, selectCinemaViewFrame_;

  VTCinemaScheduleViews v_;
  std::shared_ptr<rg::Button> rightButton_, cinemaDetailButton_;
  std::shared_ptr<rg::Label> cinemaTitle_;
  std::shared_ptr<rg::View> titleBar_;
  std::vector<std::shared_ptr<rg::Button>> laterButtons_;
};
