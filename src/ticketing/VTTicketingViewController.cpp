#include "src/ticketing/VTTicketingViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTStringUtility.h"

using namespace rg;

VTTicketingViewController::VTTicketingViewController() {
  defineProperty("order", [this](const Value& v) { order_ = v.asObject<VTTicketOrder>(); });
  defineProperty("cinemaConfig",
                 [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); });
  defineProperty("selectedSeats",
                 [this](const Value& v) { selectedSeats_ = v.asObject<std::vector<VTSeatPtr>>(); });
}

void VTTicketingViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("确认订单");
  view()->setBackgroundColor(Color::white());
  std::string text;
  if (order_) {
    text = order_->filmName.value_or("") + "\n" + order_->cinemaName.value_or("") + " " +
           order_->hallName.value_or("") + "\n" + order_->showDate.value_or("") + " " +
           VTString::formatTimeString(order_->showTime.value_or(""));
  }
  if (selectedSeats_)
    for (auto& seat : *selectedSeats_)
      if (seat) text += "\n" + seat->rowId.value_or("") + "排" + seat->columnId.value_or("") + "号";
  summary_ = std::make_shared<Label>(Rect{20, 80, view()->bounds().size.width - 40, 240});
  summary_->setNumberOfLines(0);
  summary_->setText(text);
  view()->addSubview(summary_);
}

void VTTicketingViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(false, animated);  // seat selection hid it
}

void VTTicketingViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  // Left by the back button (no longer on a navigation stack): the seats go back.
  auto nav = navigationController();
  bool onStack = false;
  if (nav)
    for (auto& vc : nav->viewControllers()) onStack = onStack || vc.get() == this;
  if (!onStack) NotificationCenter::defaultCenter().post("NSNotificationUnlockSeat");
}
