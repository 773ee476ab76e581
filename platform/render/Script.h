#pragma once
// Scripts for --script: a plain list of steps, one per line, run against the key window.
//
//   # a comment; blank lines are skipped
//   tap TEXT            tap the view in sight showing TEXT (label, button title, field text or
//                       placeholder); exact match first, then a view whose text contains it
//   tap @ID             tap the view with that accessibility identifier
//   tap #TAG            tap the view with that tag
//   tap X,Y             tap a point of the window, in points
//   swipe up|down|left|right [TARGET]   a quick finger swipe (0.3 s) that way across the middle
//                       of the window, or of TARGET (TEXT, @ID or #TAG); left across a list row
//                       that can be deleted, it shows the row's 删除
//   scroll up|down|left|right [until TEXT]   swipe the list in sight that can still move that
//                       way so that what lies that way comes into sight (scroll down: the finger
//                       goes up); with until, as often as it takes TEXT to come into sight, and
//                       fail when the list can go no further
//   type TEXT           type TEXT into the first responder (Chinese too)
//   key return|backspace|escape
//   wait SECONDS        let time pass on the run loop's clock (a timer, or a click from outside)
//   settle [SECONDS]    run until the window is at rest (see Settle.h), at most SECONDS (default
//                       5); never fails: the next waitfor or expect judges what came of it
//   waitfor TEXT [SECONDS]   run until TEXT is in sight (default 10 s), else fail
//   expect TEXT         fail unless a view in sight shows TEXT
//   expectnot TEXT      fail if a view in sight shows TEXT
//   snapshot NAME       write NAME.png into the snapshot folder, once every motion under way
//                       has ended, what its end does included (motionUnderWay in Settle.h)
//   keyboard previous|next|done   tap that button of the keyboard toolbar on screen
//   date YYYY-MM-DD [HH:MM]       turn the wheels of the date picker on screen to that day (and
//                       time), as a finger does: a tap on a row in sight, else a drag towards it
//   pick TEXT           turn a wheel of the picker on screen to the row showing TEXT (exact
//                       match first, then a row whose text contains it) the same way, dragging
//                       the wheels along until that row comes into sight
//   scan FILE           hold the picture FILE up to the running barcode reader's camera
//   message send|cancel|fail      answer the text-message composer on screen (fail: its
//                       "发送" fails as a lost network would)
//   keep NAME TARGET    remember the text the visible TARGET (TEXT, @ID or #TAG) shows; later
//                       arguments of tap, type, waitfor, expect and expectnot read $NAME as it
//   quit                end the run here (closes the window)
//
// In sight, as a person sees it: not hidden or transparent, and the middle of the view lies in the
// window, inside every superview that clips it, and not under the keyboard or an opaque view
// drawn over it. Steps name only views in sight; what lies below the fold is reached by scroll.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Geometry.h"

namespace rg {
class View;
class Window;
}  // namespace rg

namespace rg::render {

struct ScriptStep {
  enum class Kind {
    Tap,
    TapPoint,
    Type,
    Key,
    Wait,
    Settle,
    WaitFor,
    Expect,
    ExpectNot,
    Snapshot,
    Quit,
    Keyboard,
    Date,
    Scan,
    Message,
    Keep,
    Swipe,
    Scroll,
    Pick
  };
  enum class Direction { Up, Down, Left, Right };
  Kind kind = Kind::Quit;
  std::string argument;  // text, "@id", "#tag", key name, snapshot name, kept target
  double seconds = 0;
  Point point;
  int line = 0;
  std::string name;                     // keep: the name the text is kept under
  Direction direction = Direction::Up;  // swipe: the finger's way; scroll: the content's
};

// Parses a script; a malformed line gives an error naming its line and nothing else.
std::optional<std::vector<ScriptStep>> parseScript(const std::string& text, Error* error = nullptr);

// The view in sight showing `text` (exact, else containing it), front-most (last drawn) first.
std::shared_ptr<View> findVisibleText(Window& window, const std::string& text);

struct ScriptEnvironment {
  std::shared_ptr<Window> window;
  std::string snapshotDir;  // empty: snapshots are skipped with a log line
  // A tap at a window point (the window host's, which knows the keyboard).
  std::function<bool(Point)> tap;
  // A finger pressed at `from`, moved to `to` over `seconds` and lifted (the window host's).
  std::function<void(Point from, Point to, double seconds)> swipe;
  // Lets `seconds` pass: the manual clock advances; the real one runs the loop (and the window).
  std::function<void(double seconds)> wait;
  // Runs until `condition` or the timeout; answers whether it held.
  std::function<bool(const std::function<bool()>&, double seconds)> waitUntil;
  // Asked after each step: stop when the window was closed.
  std::function<bool()> stopped;
  // Whether the window is at rest (isAtRest in Settle.h, and whatever else the process waits
  // for); `settle` runs until it is. None: the window's isAtRest.
  std::function<bool()> atRest;
  // Whether work the screen still shows the result of is under way (pictures being fetched);
  // a snapshot waits for it to end, bounded. None: nothing to wait for.
  std::function<bool()> busy;
};

// Runs the steps in order. Answers an error naming the failed step's line, or none.
std::optional<Error> runScript(const std::vector<ScriptStep>& steps, ScriptEnvironment& env);

}  // namespace rg::render
