#pragma once
// When a window is at rest, as a person waits for it before the next tap: the script's `settle`
// step and the purchase journey bench wait for it.
#include <string>

namespace rg {
class Window;
}

namespace rg::render {

// Nothing animating and no screen transition running, no loading overlay, toast or spinning
// indicator showing, no request under way (the network-activity indicator), nothing queued on the
// main run loop. Lays the window out first. When it is not at rest, `why` (if given) names what
// still goes on.
bool isAtRest(Window& window, std::string* why = nullptr);

}  // namespace rg::render
