#pragma once
// The account subsystem's screens: the user section ("VTUserStoryboard"). Until the real screens
// land its root is a placeholder showing its title.
void VTRegisterAccountStoryboards();
