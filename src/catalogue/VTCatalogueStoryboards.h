#pragma once
// The catalogue's screens: the film section ("VTFilmStoryboard"), the cinema section
// ("VTCinemaStoryboard"), the city selector in "Main" and the film display-mode screen reached
// from the more section. Called once at start-up.
void VTRegisterCatalogueStoryboards();
