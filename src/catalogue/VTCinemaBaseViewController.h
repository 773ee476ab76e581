#pragma once
// The base of the cinema section's two presentations (list and map): they draw the container's
// cinemas and tell it which cinema the user chose.
#include <climits>
#include <memory>

#include "src/Utility/VTBaseViewController.h"

class VTCinemaViewController;

class VTCinemaBaseViewController : public VTBaseViewController {
 public:
  std::shared_ptr<VTCinemaViewController> cinemaViewController() const {
    return cinemaViewController_.lock();
  }
  void setCinemaViewController(const std::shared_ptr<VTCinemaViewController>& c) {
    cinemaViewController_ = c;
  }
  virtual void setUpCinemaView() {}
  // The chosen cinema's position in the list; INT_MAX for none.
  virtual int currentIndex() const { return INT_MAX; }

 private:
  std::weak_ptr<VTCinemaViewController> cinemaViewController_;
};
