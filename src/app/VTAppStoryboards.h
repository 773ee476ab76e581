#pragma once
// Every storyboard of the application, registered at start-up. Each subsystem registers its own
// screens from its folder (src/<folder>/VT<Name>Storyboards.cpp); this is the one list that names
// them, in order. The application's own screens live in "Main": initial = the root navigation
// controller with the launch screen; the guide, the main screen; the segue "push_guide" from the
// launch screen to the guide; the guide is also shown from "VTMoreStoryboard".
// The registry is rebuilt from empty each time, so a second launch in one process starts clean.
void VTRegisterStoryboards();
