#pragma once
// The content subsystem's screens: the theatre chain and "more" sections ("VTTheaterStoryboard",
// "VTMoreStoryboard") and the event detail ("VTEventDetailViewController" in "VTMoreStoryboard").
// Until the real screens land they are placeholders showing their title.
void VTRegisterContentStoryboards();
