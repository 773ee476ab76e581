#pragma once
// The base of the film list's two presentations (grid and carousel): they read the container's
// films and open a film through it.
#include <memory>

#include "src/Utility/VTBaseViewController.h"

class VTFilmViewController;

class VTFilmBaseViewController : public VTBaseViewController {
 public:
  std::shared_ptr<VTFilmViewController> filmViewController() const {
    return filmViewController_.lock();
  }
  void setFilmViewController(const std::shared_ptr<VTFilmViewController>& c) {
    filmViewController_ = c;
  }
  // Shows the container's current films.
  virtual void setUpFilmInfoView() {}
  // The film the user acted on, as an index into the container's films.
  virtual int currentIndex() const { return 0; }

 private:
  std::weak_ptr<VTFilmViewController> filmViewController_;
};
