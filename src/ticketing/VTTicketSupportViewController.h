#pragma once
// The ticket-purchase help page: a static page titled "购票帮助".
#include <memory>

#include "platform/ui/ScrollView.h"
#include "src/Utility/VTBaseViewController.h"

class VTTicketSupportViewController : public VTBaseViewController {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  std::shared_ptr<rg::ScrollView> content_;
};
