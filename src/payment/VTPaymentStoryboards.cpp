#include "src/payment/VTPaymentStoryboards.h"

#include "platform/ui/Storyboard.h"

void VTRegisterPaymentStoryboards() { rg::Storyboard::define("VTTicketingStoryboard"); }
