/*
 * Declares one controller that is data source and delegate of both swipe views and delegate of the
 * drawer, so every callback reaches this one object and tells the views apart by identity. No film
 * data is kept here: films() asks the parent film controller each time, so counts and cells follow
 * its current list.
 */
#pragma once
// The poster carousel: one full poster per page with the film's position and name, previous,
// next and buy buttons, and a pull-down drawer holding a strip of small posters that follows
// the carousel (and that the carousel follows while the drawer is open).
#include "platform/kits/SwipeView.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/catalogue/VTFilmBaseViewController.h"
#include "src/catalogue/VTFilmsDrawerView.h"

class VTFilmFilledViewController : public VTFilmBaseViewController,
                                   public rg::SwipeViewDataSource,
                                   public rg::SwipeViewDelegate,
                                   public VTDrawerViewDelegate {
 public:
  // kLabelFade is the length of the label cross-fade; kFollow is the scroll length used when one
  // swipe view follows the other or an arrow is tapped.
  static constexpr double kLabelFade = 0.65, kFollow = 0.4;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void setUpFilmInfoView() override;
  int currentIndex() const override;
  void onBuy();
  void onPrevFilm();
  void onNextFilm();
  void onCoverViewClick();

  int numberOfItemsInSwipeView(rg::SwipeView&) override;
  rg::ViewPtr viewForItemAtIndex(rg::SwipeView&, int index, rg::ViewPtr reusingView) override;
  void swipeViewCurrentItemIndexDidChange(rg::SwipeView&) override;
  void didSelectItemAtIndex(rg::SwipeView&, int index) override;
  void drawerViewWillOpen(VTFilmsDrawerView&) override;
  void drawerViewWillHide(VTFilmsDrawerView&) override;

  const std::shared_ptr<rg::SwipeView>& posterView() const { return posterView_; }
  const std::shared_ptr<rg::SwipeView>& stripView() const { return stripView_; }
  const std::shared_ptr<rg::View>& coverView() const { return coverView_; }
  const std::shared_ptr<rg::Label>& filmsCountLabel() const { return filmsCountLabel_; }
  const std::shared_ptr<rg::Label>& filmNameLabel() const { return filmNameLabel_; }
  const std::shared_ptr<rg::Button>& filmsPrevButton() const { return filmsPrevButton_; }
  const std::shared_ptr<rg::Button>& filmsNextButton() const { return filmsNextButton_; }
  const std::shared_ptr<rg::Button>& filmBuyButton() const { return filmBuyButton_; }
  const std::shared_ptr<VTFilmsDrawerView>& filmsDrawerView() const { return filmsDrawerView_; }

 private:
  void fadeLabels();
  VTXMLElementList films() const;
  // Both show the same film list and are kept at the same index; the strip sits inside
  // filmsContentView_, which the drawer wraps.
  std::shared_ptr<rg::SwipeView> posterView_, stripView_;
  // coverView_ lies over the posters and stays transparent until the drawer opens; it then dims
  // them, and a tap on it closes the drawer.
  std::shared_ptr<rg::View> filmsContentView_, coverView_;
  std::shared_ptr<rg::Label> filmsCountLabel_, filmNameLabel_;
  std::shared_ptr<rg::Button> filmsPrevButton_, filmsNextButton_, filmBuyButton_;
  std::shared_ptr<VTFilmsDrawerView> filmsDrawerView_;
};
