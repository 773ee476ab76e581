/*
 * Keeps the screen's data in three maps keyed by the same date key string: the cinema list per
 * date, the show entry per date and cinema link id, and the fold flags per date. The currently
 * shown date is showDate_, and appearShowDates_ holds the dates the strip offers. The table's
 * sections, rows and headers are read from these maps. The test accessors below give read-only
 * views of the same members, so a test can check what a fetch or a tap left behind without driving
 * the table.
 */
#pragma once
// One film's shows across the current city's cinemas, one date at a time: a date strip (today,
// tomorrow, the film's later show dates), one folding section per cinema whose shows are fetched
// as it unfolds and shown two per row, and the hand-off of a tapped show to seat selection (a
// joint show asks first through the joint-show pop-up).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTScheduleViewController : public VTBaseViewController,
                                 public rg::TableViewDataSource,
                                 public rg::TableViewDelegate {
 public:
  // Height of the date strip above the table, in points.
  static constexpr double kDateAreaHeight = 52;

  // A cinema's shows of one date: being fetched, failed, or the shows not started when filed.
  struct ShowEntry {
    // A default-built entry starts as Loading, so an entry made by the map's operator[] before any
    // answer arrives reads as being fetched.
    enum Kind { Loading, Failed, Loaded } kind = Loading;
    std::optional<rg::Error> error;
    VTXMLElementList shows;
  };

  VTScheduleViewController();
  ~VTScheduleViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Fetches the cinemas for `date` and then runs `hander`; the name is spelled that way in the
  // declaration, so callers must use it as written.
  void loadShowCinemasDataWithDate(rg::dates::Date date, std::function<void()> hander);
  // `index` picks the cinema within the cinema list of `date` whose shows are fetched.
  void loadAllShowTimesDataWithDate(rg::dates::Date date, int index);
  void loadFilmConfig();
  void initDateTimeButton();
  void onChangeDate(const std::shared_ptr<rg::Button>& sender);
  void onFilmDetail();
  void onLocationChange();
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;
  void configureShowView(const std::shared_ptr<rg::View>& slot, const VTXMLElementPtr& show,
                         int section);
  void transitionNextControllerWithShow(const VTXMLElementPtr& show, int section);
  static bool isEarlierThanDateByTimeData(const VTXMLElementPtr& show);
  void toggleSection(int section);

  int numberOfSectionsInTableView(rg::TableView&) override;
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;
  // Every section header has the same fixed height of 30 points.
  double heightForHeaderInSection(rg::TableView&, int) override { return 30; }
  rg::ViewPtr viewForHeaderInSection(rg::TableView&, int section) override;

  // State, for tests.
  const VTXMLElementPtr& film() const { return film_; }
  const std::shared_ptr<VTXMLDocument>& filmConfig() const { return filmConfig_; }
  const std::vector<rg::dates::Date>& appearShowDates() const { return appearShowDates_; }
  rg::dates::Date showDate() const { return showDate_; }
  // These return pointers into the maps, so a caller should not keep one past a change to the map
  // it points into.
  const VTXMLElementList* cinemasOf(const std::string& dateKey) const;
  const ShowEntry* entryOf(const std::string& dateKey, const std::string& cinemaLinkId) const;
  std::vector<bool> foldStatesOf(const std::string& dateKey) const;
  const std::shared_ptr<rg::ScrollView>& dateTimeAreaScrollView() const {
    return dateTimeAreaScrollView_;
  }
  const std::shared_ptr<rg::ImageView>& dateSelectedView() const { return dateSelectedView_; }
  const std::shared_ptr<rg::View>& dateButtonsView() const { return dateButtonsView_; }
  const std::shared_ptr<rg::TableView>& scheduleTableView() const { return table_; }
  const std::shared_ptr<rg::Button>& filmDetailButton() const { return filmDetailButton_; }
  std::shared_ptr<rg::Button> todayButton() const;
  std::shared_ptr<rg::Button> tomorrowButton() const;

 private:
  // Turns a date into the string used as the key of showCinemas_, shows_ and showStatus_; each
  // lookup for one date must go through this same conversion.
  static std::string key(rg::dates::Date date);
  // Looks up the cinema at `index` in the cinema list stored under `dateKey`.
  VTXMLElementPtr cinemaAt(const std::string& dateKey, int index) const;
  void openJoinShow(const VTXMLElementPtr& show, int section);
  void moveMarkerTo(const rg::Rect& frame);
  void showReloadView(bool failed);

  VTXMLElementPtr film_;
  std::shared_ptr<VTXMLDocument> filmConfig_;
  std::vector<rg::dates::Date> appearShowDates_;
  // Value-initialised, so a screen that has not chosen a date yet holds a zeroed date rather than
  // an indeterminate one.
  rg::dates::Date showDate_{};
  // The cinema list per date key.
  std::map<std::string, VTXMLElementList> showCinemas_;
  // Keyed first by date key and then by cinema link id, so the same cinema's shows on two dates
  // are kept apart.
  std::map<std::string, std::map<std::string, ShowEntry>> shows_;
  // The fold flags per date key, which this screen reads with foldStatesOf and changes with
  // toggleSection.
  std::map<std::string, std::vector<bool>> showStatus_;

  std::shared_ptr<rg::ScrollView> dateTimeAreaScrollView_;
  std::shared_ptr<rg::ImageView> dateSelectedView_;
  std::shared_ptr<rg::View> dateButtonsView_, todayHolder_, tomorrowHolder_;
  std::shared_ptr<rg::TableView> table_;
  std::shared_ptr<rg::Button> filmDetailButton_;
  // The strip's buttons after today and tomorrow.
  std::vector<std::shared_ptr<rg::Button>> laterButtons_;
};
