// Process entry: starts the platform with the application delegate, in a window or headless.
// Built with REELGATE_DEMO it shows the drawing demonstration instead (the window shell's test).
#include <pango/pangocairo.h>

#include <cstdio>

#include "platform/render/Launch.h"
#ifdef REELGATE_DEMO
#include "platform/render/Demo.h"
#else
#include "platform/net/ImageLoader.h"
#include "src/app/VTAppDelegate.h"
#endif

int main(int argc, char** argv) {
  std::string error;
  auto options = rg::render::parseLaunchOptions(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "reelgate: %s\n%s", error.c_str(), rg::render::launchUsage().c_str());
    return 2;
  }
#ifdef REELGATE_DEMO
  return rg::render::runLaunch(*options, [] { return rg::render::demo::showDemo(); });
#else
  return rg::render::runLaunch(
      *options,
      [] {
        // The font configuration is read on a thread of the font map's own while the first
        // screen is made. The HTTP library is not: it opens once the main loop is first idle
        // (after the first frame), since no thread can start while a library is being loaded.
        pango_cairo_font_map_get_default();
        return VTAppDelegate::launchApplication();
      },
      [] { return rg::net::ImageLoader::shared().loadsInFlight() > 0; });
#endif
}
