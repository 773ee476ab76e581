#pragma once
// The order confirmation screen as seat selection opens it, until the checkout work builds it:
// it takes "order", "cinemaConfig" and "selectedSeats" by key, shows the film, the show and the
// seats, and when the user leaves it posts "NSNotificationUnlockSeat" so the seats are released.
#include <memory>
#include <vector>

#include "platform/ui/Label.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTTicketOrder.h"

class VTTicketingViewController : public VTBaseViewController {
 public:
  VTTicketingViewController();
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  const VTTicketOrderPtr& order() const { return order_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  const std::shared_ptr<std::vector<VTSeatPtr>>& selectedSeats() const { return selectedSeats_; }

 private:
  VTTicketOrderPtr order_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  std::shared_ptr<std::vector<VTSeatPtr>> selectedSeats_;
  std::shared_ptr<rg::Label> summary_;
};
