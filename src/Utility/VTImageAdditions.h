#pragma once
// Picture operations shared by screens: the pie slice, the navigation-bar backgrounds, a web
// picture loaded into a picture view under a round progress view, the tall-screen variant of a
// picture, an upright copy of a turned one, and the chosen tab's marker.
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

// Tag of the progress view a picture view shows while it loads a web picture.
inline constexpr int kVTProgressViewTag = 323123123;

// A picture of the same size showing only the pie slice about its centre (radius half its
// height) from `startAngle` to `endAngle`, radians growing clockwise on screen; transparent
// elsewhere. Null for a null picture.
std::shared_ptr<rg::Image> circleWithStartAngle(const std::shared_ptr<rg::Image>& image,
                                                float startAngle, float endAngle);

// The default navigation-bar background, and the one of the film screens.
std::shared_ptr<rg::Image> defaultNarBackground();
std::shared_ptr<rg::Image> homeNarBackground();

// The picture of that name, or on a screen taller than 480 points its "-568h.png" variant (which
// replaces a final ".png", else is appended).
std::shared_ptr<rg::Image> imageR4Named(const std::string& name);

// The picture redrawn with its pixels standing as it is shown; an upright one (or null) as it is.
std::shared_ptr<rg::Image> fixOrientation(const std::shared_ptr<rg::Image>& image);

// The marker of the chosen tab: it takes the tab's frame (moving it to another tab is setting its
// frame), and what shows of it is an orange line 3 points high along its foot.
std::shared_ptr<rg::ImageView> selectedTabMarker(const rg::Rect& tabFrame);

// Loads the picture at `url` into `imageView`, with a round progress view centred on it until
// the load ends. The same address while its load runs does nothing; another one replaces the
// progress view.
void setImageUsingProgressWithURL(const std::shared_ptr<rg::ImageView>& imageView,
                                  const std::string& url);
