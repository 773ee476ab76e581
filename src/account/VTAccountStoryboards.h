#pragma once
// The account subsystem's screens: the user section "VTUserStoryboard" (root: the sign-in
// screen) with its screens and segues. Screens of later subsystems that these open (the order
// lists, the member-card list, the cinema schedule) are placeholders under their real names
// until their own registrations replace them.
void VTRegisterAccountStoryboards();
