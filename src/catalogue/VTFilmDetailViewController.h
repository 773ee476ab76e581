#pragma once
// One film's detail: poster, director, players, genre, language, edition, running time, release
// date and synopsis (from the answer cache when it can), sharing through the sharing kit, and for
// films now showing the way to the film's schedule.
#include "platform/ui/TextView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTFilmDetailViewController : public VTBaseViewController {
 public:
  // The address sent with a shared film.
  static constexpr const char* kShareLink = "https://www.reelgate.example/film";

  VTFilmDetailViewController();
  ~VTFilmDetailViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void loadFilmDetailWithCache(bool cache, std::function<void()> handler);
  void setUpFilmInfoView();
  void onSharing();
  void onBuy();
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;
  void onLocationChange();

  // The edition text: formats joined by "/", then "IMAX" or "非IMAX" per flag.
  static std::string editionText(const std::shared_ptr<VTXMLDocument>& detail);

  const VTXMLElementPtr& film() const { return film_; }
  bool isHotFilm() const { return isHotFilm_; }
  const std::shared_ptr<VTXMLDocument>& filmDetail() const { return filmDetail_; }
  const std::shared_ptr<rg::ImageView>& filmImageView() const { return filmImageView_; }
  const std::shared_ptr<rg::Label>& directorLabel() const { return directorLabel_; }
  const std::shared_ptr<rg::Label>& playersLabel() const { return playersLabel_; }
  const std::shared_ptr<rg::Label>& typeLabel() const { return typeLabel_; }
  const std::shared_ptr<rg::Label>& languageLabel() const { return languageLabel_; }
  const std::shared_ptr<rg::Label>& editionLabel() const { return editionLabel_; }
  const std::shared_ptr<rg::Label>& durationLabel() const { return durationLabel_; }
  const std::shared_ptr<rg::Label>& dateInLabel() const { return dateInLabel_; }
  const std::shared_ptr<rg::TextView>& introductionTextView() const {
    return introductionTextView_;
  }
  const std::shared_ptr<rg::View>& buyControllView() const { return buyControllView_; }
  const std::shared_ptr<rg::Button>& shareButton() const { return shareButton_; }
  const std::shared_ptr<rg::ScrollView>& page() const { return page_; }

 private:
  std::shared_ptr<rg::Label> field(const std::string& caption, double y);
  VTXMLElementPtr film_;
  bool isHotFilm_ = false;
  std::shared_ptr<VTXMLDocument> filmDetail_;
  std::optional<std::string> posterUrl_;
  std::shared_ptr<rg::ScrollView> page_;
  std::shared_ptr<rg::ImageView> filmImageView_;
  std::shared_ptr<rg::Label> directorLabel_, playersLabel_, typeLabel_, languageLabel_,
      editionLabel_, durationLabel_, dateInLabel_;
  std::shared_ptr<rg::TextView> introductionTextView_;
  std::shared_ptr<rg::View> buyControllView_;
  std::shared_ptr<rg::Button> shareButton_;
};
