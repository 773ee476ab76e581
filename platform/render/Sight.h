#pragma once
// What of a window a person can see: its views walked front-most first, each with the part of
// the window its clipping superviews leave it, and with what is drawn over it. A view drawn
// wholly over by an opaque view that is drawn after it and stands still (no motion, turn or
// transparency on it or above it) is out of sight with everything in it.
#include <functional>
#include <vector>

#include "platform/ui/Geometry.h"

namespace rg {
class View;
class Window;
}  // namespace rg

namespace rg::render {

// What a visit asks of a view in sight: it is what was looked for, look inside it, or not.
enum class Look { Found, Descend, Skip };

class Sight {
 public:
  // `box`: the view's bounds in window coordinates; `clip`: what its clipping superviews and the
  // window leave of the window.
  using Visit = std::function<Look(const View& view, const Rect& box, const Rect& clip)>;
  // `covers`: areas already out of sight (the keyboard over the window).
  explicit Sight(Visit visit, std::vector<Rect> covers = {})
      : visit_(std::move(visit)), covers_(std::move(covers)) {}

  // Walks the window; answers whether a visit found what it looked for.
  bool find(Window& window);
  // Whether something drawn over what is being visited hides the point (window coordinates).
  bool coveredAt(Point p) const;

 private:
  bool find(const View& view, bool steady, const Rect& clip);
  Visit visit_;
  std::vector<Rect> covers_;
};

// The keyboard and what rides on it, when up: what lies under them is out of sight.
std::vector<Rect> keyboardCovers();

}  // namespace rg::render
