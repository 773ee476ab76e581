#pragma once
// What the phone draws over the application: the status bar and the simulated keyboard (with the
// first responder's accessory view above it).
#include <string>
#include <vector>

#include "platform/render/Canvas.h"
#include "platform/ui/Geometry.h"

namespace rg {
class Window;
class View;
}  // namespace rg

namespace rg::render {

Size windowSize(const Window& window);

// Status bar: 20 points at the top, the time of the run loop's clock in the middle; dark text,
// or white for the light-content style; absent while hidden.
void drawStatusBar(Canvas& canvas, double width);

struct KeyboardKey {
  enum class Kind { Insert, Backspace, Return, Space, Inert };
  Kind kind = Kind::Inert;
  Box box;            // window coordinates, points
  std::string label;  // what the key shows
  std::string text;   // what it types (Insert, Space)
};

// The keys of the keyboard shown now for the first responder (empty when it is down).
std::vector<KeyboardKey> keyboardKeys();
void drawKeyboard(Canvas& canvas);
// The first responder's accessory view when the keyboard shows it above itself, and where.
View* keyboardAccessory(Rect* frame = nullptr);

}  // namespace rg::render
