#pragma once
// "VTTicketingStoryboard": seat selection ("VTSeatingViewController") and the order confirmation
// ("VTTicketingViewController", a stand-in until the checkout work registers its own screen).
void VTRegisterTicketingStoryboards();
