#pragma once
// When a window is at rest, as a person waits for it before the next tap: the script's `settle`
// step and the purchase journey bench wait for it.
#include <optional>
#include <string>

namespace rg {
class Window;
}

namespace rg::render {

// Nothing animating and no screen transition running, no loading overlay, toast or spinning
// indicator showing, no request under way (the network-activity indicator, or work whose result
// is still to come: on the global queue, or a transfer the main loop drives), nothing queued on
// the main run loop. Lays the window out first. When it is not at rest, `why` (if given) names what
// still goes on. Only what can be seen counts: a view wholly under an opaque one drawn after it
// (a screen laid over another, as the wallet's over the paying screen) neither moves nor spins
// for this check.
bool isAtRest(Window& window, std::string* why = nullptr);

// Whether anything that can be seen is moving: an animation or transition on a view not hidden
// under an opaque view drawn after it, or a presented screen sliding in or out (a dismissed one's
// frame lies below the window while it is still drawn going down).
bool movesInSight(Window& window);

// When what moves in the window towards an end of its own comes to rest: the latest end of the
// block animations, layer animations and transitions running now on views not hidden (a screen
// sliding, an overlay fading, a bar going). A layer animation repeating for as long as anyone
// watches (a loading spinner's turn) has no end and is left out, as are motions that begin later
// (the next sweep of a light a timer moves). Nothing when nothing such moves.
std::optional<double> restsAt(Window& window);

// Whether a motion with an end of its own (restsAt) is still under way anywhere in the window, or
// a screen's slide (a push, a pop, a presentation) has still to finish what its end does. A
// snapshot waits until none is; an endless turn (a loading spinner's) is not waited for.
bool motionUnderWay(Window& window);

}  // namespace rg::render
