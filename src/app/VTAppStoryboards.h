#pragma once
// The storyboards of the start-up screens and of the sections the main screen shows.
//   "Main": initial = the root navigation controller with the launch screen; the guide, the main
//   screen, the city selector; the segue "push_guide" from the launch screen to the guide.
//   "VTFilmStoryboard", "VTTheaterStoryboard", "VTCinemaStoryboard", "VTUserStoryboard",
//   "VTMoreStoryboard": initial = a navigation controller holding the section's root screen.
// Section screens not built yet are placeholders showing their title; their own work registers
// the real screens under the same names (a later registration of an identifier replaces this).
void VTRegisterAppStoryboards();
