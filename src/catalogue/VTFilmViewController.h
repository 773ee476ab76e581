/*
 * Declares the controller behind the films section. It keeps the loaded film list, the time that
 * list was loaded, the display mode and the tab flag, and callers read each of them through a
 * read-only accessor. It owns both presentation children through strong pointers. It tracks the
 * child now on screen only through a weak pointer, so a mode switch just changes which owned child
 * that pointer names.
 */
#pragma once
// The films section: the films of the current city, now showing or coming soon, shown as a grid
// or as a poster carousel by the stored display mode and the network, with the city button and a
// toggle between the two presentations.
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/ui/Control.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/catalogue/VTFilmBaseViewController.h"

// The notification's text is the same as its identifier, so an observer can name it either way.
inline constexpr const char* kVTNotificationFilmDisplayModeChange =
    "kVTNotificationFilmDisplayModeChange";

class VTFilmTilingViewController;
class VTFilmFilledViewController;

class VTFilmViewController : public VTBaseViewController {
 public:
  // Fixed height, in view units, of the header that sits above the content area.
  static constexpr double kHeaderHeight = 64;

  // The title is set at construction, so it is in place before the view is ever loaded.
  VTFilmViewController() { setTitle("影片"); }
  ~VTFilmViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void onFilmHot();
  void onFilmComing();
  void onChangeDisplayMode();
  void onLocation();
  void onBuy();
  void onFilmInfo();

  void reloadFilmsData();
  void loadFilmsDataWithHandler(std::function<void()> handler);
  // 1 the grid, anything else the carousel.
  void setDisplayMode(int mode);
  void setUpDefaultDisplayMode();
  void onLocationChange();
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  const VTXMLElementList& films() const { return films_; }
  const std::optional<rg::dates::Date>& dataTime() const { return dataTime_; }
  int displayMode() const { return displayMode_; }
  bool isHotFilm() const { return isHotFilm_; }
  bool isLoading() const { return isLoading_; }
  // Returns null once the child it referred to is gone, because only a weak pointer is kept here.
  // The two owning pointers below keep both children alive whichever one is showing.
  std::shared_ptr<VTFilmBaseViewController> contenFilmsViewController() const {
    return contenFilmsViewController_.lock();
  }
  const std::shared_ptr<VTFilmTilingViewController>& filmTilingViewController() const {
    return filmTilingViewController_;
  }
  const std::shared_ptr<VTFilmFilledViewController>& filmFilledViewController() const {
    return filmFilledViewController_;
  }

  const std::shared_ptr<rg::View>& contentView() const { return contentView_; }
  const std::shared_ptr<rg::Button>& filmHotButton() const { return filmHotButton_; }
  const std::shared_ptr<rg::Button>& filmComingButton() const { return filmComingButton_; }
  const std::shared_ptr<rg::ImageView>& filmFlagImageView() const { return filmFlagImageView_; }
  const std::shared_ptr<rg::Button>& displayModeButton() const { return displayModeButton_; }
  const std::shared_ptr<rg::Label>& locationLabel() const { return locationLabel_; }
  const std::shared_ptr<rg::Button>& locationButton() const { return locationButton_; }
  const std::shared_ptr<rg::ImageView>& naviImageView() const { return naviImageView_; }
  const std::shared_ptr<rg::View>& navigateView() const { return navigateView_; }

 private:
  void switchTab(bool hot);
  std::shared_ptr<VTFilmBaseViewController> childForMode(int mode);
  // A search under way that a city or tab change made pointless is dropped when it answers.
  void supersedeSearch();

  VTXMLElementList films_;
  // Empty by default, so callers get no date until a time has been stored.
  std::optional<rg::dates::Date> dataTime_;
  // Starts at 0, which the rule on setDisplayMode treats as the carousel until a mode is set.
  int displayMode_ = 0;
  bool isHotFilm_ = true;
  bool isLoading_ = false;
  // Starts at zero and identifies the search under way, so that supersedeSearch can make a late
  // answer from an older search recognisable and drop it.
  uint64_t search_ = 0;
  VTXMLElementPtr segueFilm_;
  std::weak_ptr<VTFilmBaseViewController> contenFilmsViewController_;
  std::shared_ptr<VTFilmTilingViewController> filmTilingViewController_;
  std::shared_ptr<VTFilmFilledViewController> filmFilledViewController_;
  std::shared_ptr<rg::View> contentView_, navigateView_;
  std::shared_ptr<rg::Button> filmHotButton_, filmComingButton_, displayModeButton_,
      locationButton_;
  std::shared_ptr<rg::ImageView> filmFlagImageView_, naviImageView_;
  std::shared_ptr<rg::Label> locationLabel_;
};
