#pragma once
// The film display-mode choice: smart (grid on mobile data, carousel otherwise), list (grid) or
// poster (carousel). The choice is stored at once and announced to the film list.
#include "src/Utility/VTBaseViewController.h"

class VTFilmModeViewController : public VTBaseViewController {
 public:
  VTFilmModeViewController() { setEdgesForExtendedLayout(rg::RectEdgeNone); }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void onSmart();
  void onList();
  void onPoster();

  const std::shared_ptr<rg::Button>& modeSmartButton() const { return modeSmartButton_; }
  const std::shared_ptr<rg::Button>& modeListButton() const { return modeListButton_; }
  const std::shared_ptr<rg::Button>& modePosterButton() const { return modePosterButton_; }

 private:
  void choose(int mode);
  std::shared_ptr<rg::Button> modeSmartButton_, modeListButton_, modePosterButton_;
};
