#pragma once
// The catalogue's screens: the film section ("VTFilmStoryboard"), the cinema section
// ("VTCinemaStoryboard"), the city selector in "Main" and the film display-mode screen of the
// more section. The film and cinema schedules stay placeholders until they are built. Called
// once at start-up.
void VTRegisterCatalogueStoryboards();
