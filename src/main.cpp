// Process entry: starts the platform with the application delegate, in a window or headless.
// Built with REELGATE_DEMO it shows the drawing demonstration instead (the window shell's test).
#include <pango/pangocairo.h>

#include <cstdio>

#include "platform/render/Launch.h"
#ifdef REELGATE_DEMO
#include "platform/render/Demo.h"
#else
#include "platform/net/HttpLibrary.h"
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
        // Both read while the first screen is made, each on a thread of its own: the font
        // configuration (the font map starts that thread) and the HTTP library. The font map
        // comes first, since no thread can start while a library is being loaded.
        pango_cairo_font_map_get_default();
        rg::net::startOpeningHttpLibrary();
        return VTAppDelegate::launchApplication();
      },
      [] { return rg::net::ImageLoader::shared().loadsInFlight() > 0; });
#endif
}
