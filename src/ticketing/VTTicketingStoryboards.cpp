#include "src/ticketing/VTTicketingStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketingViewController.h"

void VTRegisterTicketingStoryboards() {
  rg::Storyboard& sb = rg::Storyboard::define("VTTicketingStoryboard");
  sb.addScreen<VTSeatingViewController>("VTSeatingViewController");
  sb.addScreen<VTTicketingViewController>("VTTicketingViewController");
}
