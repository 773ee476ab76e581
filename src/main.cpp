// Process entry: starts the platform and, until the application delegate exists, shows the
// demonstration screen.
#include <cstdio>

#include "platform/render/Demo.h"
#include "platform/render/Launch.h"

int main(int argc, char** argv) {
  std::string error;
  auto options = rg::render::parseLaunchOptions(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "reelgate: %s\n%s", error.c_str(), rg::render::launchUsage().c_str());
    return 2;
  }
  return rg::render::runLaunch(*options, [] { return rg::render::demo::showDemo(); });
}
