#pragma once
// The catalogue's screens: the film and cinema sections ("VTFilmStoryboard", "VTCinemaStoryboard")
// and the city selector in "Main" ("VTLocationSelectorViewController"). Until the real screens
// land they are placeholders showing their title.
void VTRegisterCatalogueStoryboards();
