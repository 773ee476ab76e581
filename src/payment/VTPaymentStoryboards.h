#pragma once
// The payment screens, which live in "VTTicketingStoryboard" beside the seat and order screens.
void VTRegisterPaymentStoryboards();
