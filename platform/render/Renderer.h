#pragma once
// Draws a view tree as it is on screen at the clock's now: presentation values of running
// animations, transforms, alpha, clipping, borders, corner radii, pictures and text.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bitmap.h"
#include "platform/foundation/Error.h"
#include "platform/render/Canvas.h"

namespace rg {
class View;
class Window;
}  // namespace rg

namespace rg::render {

// Draws `view` and its subtree with the view's bounds origin at the canvas's current origin
// (the view's own frame position and transform are not applied).
void drawViewContent(Canvas& canvas, const View& view);
// Draws `view` placed in its superview's coordinates (frame, transform and alpha applied).
void drawView(Canvas& canvas, const View& view);
// Whether drawView would paint every pixel the canvas's clip lets show with an opaque colour,
// so that nothing drawn before it there can show.
bool paintsOverClip(const Canvas& canvas, const View& view);

// The whole window at scale 2 (640 x 1136 pixels for the phone screen): its views, then the
// status bar and the simulated keyboard when they show.
std::shared_ptr<Bitmap> renderWindow(Window& window);
void drawWindow(Canvas& canvas, Window& window);
// The texts the whole window shows drawn at `scale`, as a person reads them (see ShownText).
std::vector<ShownText> shownTexts(Window& window, double scale);
// One view and its subtree, at its bounds size.
std::shared_ptr<Bitmap> renderView(const View& view);

// Snapshots as PNG files: the window or one view.
bool writeSnapshot(Window& window, const std::string& path, Error* error = nullptr);
bool writeSnapshot(const View& view, const std::string& path, Error* error = nullptr);

}  // namespace rg::render
