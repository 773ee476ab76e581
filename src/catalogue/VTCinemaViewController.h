#pragma once
// The cinema section: the operator's cinemas in the current city as a list or as a map, the
// current city with the button to the city selector, and the opening of a cinema's schedule with
// its configuration. The last list is kept 12 hours.
#include <memory>
#include <optional>

#include "platform/foundation/Dates.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/catalogue/VTCinemaBaseViewController.h"

class VTCinemaListViewController;
class VTCinemaMapListViewController;

class VTCinemaViewController : public VTBaseViewController {
 public:
  static constexpr double kHeaderHeight = 64;

  VTCinemaViewController() { setTitle("影院"); }
  ~VTCinemaViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  void reloadCinemasData();
  void loadCinemaDataWithHandler(std::function<void()> handler);
  void loadCinemaConfigWitHandler(std::function<void()> handler);
  void onCinemaSchedule();
  void onLocation();
  void onChangeDisplayMode();
  void onLocationChange();
  // 1 the map, anything else the list.
  void setDisplayMode(int mode);

  // The cinema elements of the last answer, in its order.
  VTXMLElementList cinemas() const;
  int displayMode() const { return displayMode_; }
  const std::shared_ptr<VTXMLDocument>& cinemasData() const { return cinemasData_; }
  const std::optional<rg::dates::Date>& dataTime() const { return dataTime_; }
  bool isLoadingCinemaData() const { return isLoadingCinemaData_; }
  const std::shared_ptr<VTCinemaListViewController>& cinemaListViewController() const {
    return cinemaListViewController_;
  }
  const std::shared_ptr<VTCinemaMapListViewController>& cinemaMapListViewController() const {
    return cinemaMapListViewController_;
  }
  std::shared_ptr<VTCinemaBaseViewController> contenCinemasViewController() const {
    return contenCinemasViewController_.lock();
  }
  const std::shared_ptr<rg::View>& contentView() const { return contentView_; }
  const std::shared_ptr<rg::Label>& locationLabel() const { return locationLabel_; }
  const std::shared_ptr<rg::Button>& locationSelectionButton() const {
    return locationSelectionButton_;
  }
  const std::shared_ptr<rg::Button>& displayModeButton() const { return displayModeButton_; }
  const std::shared_ptr<rg::ImageView>& naviImageView() const { return naviImageView_; }

 private:
  void enableCityButton();
  std::shared_ptr<VTCinemaBaseViewController> childForMode(int mode);

  int displayMode_ = 0;
  std::shared_ptr<VTXMLDocument> cinemasData_;
  std::optional<rg::dates::Date> dataTime_;
  bool isLoadingCinemaData_ = false;
  uint64_t search_ = 0;
  VTXMLElementPtr segueCinema_;
  std::shared_ptr<VTXMLDocument> segueConfig_;
  std::shared_ptr<VTCinemaListViewController> cinemaListViewController_;
  std::shared_ptr<VTCinemaMapListViewController> cinemaMapListViewController_;
  std::weak_ptr<VTCinemaBaseViewController> contenCinemasViewController_;
  std::shared_ptr<rg::View> contentView_, navigateView_;
  std::shared_ptr<rg::Label> locationLabel_;
  std::shared_ptr<rg::Button> locationSelectionButton_, displayModeButton_;
  std::shared_ptr<rg::ImageView> naviImageView_;
};
