/*
 * Turns a line-based script of steps (tap, type, wait, scroll, snapshot and the like) into
 * ScriptStep values, then plays them against a window through a ScriptEnvironment. parseScript
 * checks each line and stops at the first bad one. runScript then runs the steps in order: it
 * expands $NAME from earlier keep steps and lays out the window before each step, and it ends at
 * the first failing step with an Error. Views are found with a Sight walk, front-most first, by
 * accessibility id, tag or shown text. Only views whose middle is in sight and not covered are
 * found.
 */
#include "platform/render/Script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <typeinfo>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/kits/standins/KitSteps.h"
#include "platform/render/Chrome.h"
#include "platform/render/Renderer.h"
#include "platform/render/Settle.h"
#include "platform/render/Sight.h"
#include "platform/render/WindowHost.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace rg::render {

namespace {

std::string trim(const std::string& s) {
  // Carriage returns are stripped too, so scripts with CRLF line ends parse the same; an all-blank
  // line gives the empty string.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool parseNumber(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The whole string must be the number, so "2s" fails where strtod stops at 's'. The !(v >= 0)
  // test rejects negatives and NaN alike, and anything over a million is refused.
  if (end != s.c_str() + s.size() || !(v >= 0) || v > 1e6) return false;
  *out = v;
  return true;
}

// "120, 40" gives x 120, y 40. Text without a comma, or with a second comma ("1,2,3" leaves "2,3"
// for y, which fails), is not a point, so the tap falls back to a target.
bool parsePoint(const std::string& s, Point* p) {
  size_t comma = s.find(',');
  if (comma == std::string::npos) return false;
  return parseNumber(trim(s.substr(0, comma)), &p->x) &&
         parseNumber(trim(s.substr(comma + 1)), &p->y);
}

// The texts a view shows.
std::vector<std::string> textsOf(const View& view) {
  if (auto* label = dynamic_cast<const Label*>(&view)) return {label->text()};
  if (auto* button = dynamic_cast<const Button*>(&view)) return {button->currentTitle()};
  // A field answers both its text and its placeholder, so an empty field can still be found by its
  // hint; its own text comes first, which is what keep takes.
  if (auto* field = dynamic_cast<const TextField*>(&view))
    return {field->text(), field->placeholder()};
  if (auto* text = dynamic_cast<const TextView*>(&view)) return {text->text()};
  // Any other view shows no text here, so it can only be found by @id or #tag.
  return {};
}

// Walks what is in sight front-most first and answers the first view `match` accepts whose middle
// can be seen; with `within`, only views inside it.
std::shared_ptr<View> findInSight(Window& window, const std::function<bool(const View&)>& match,
                                  const View* within = nullptr) {
  std::shared_ptr<View> found;
  // The visitor needs the walker to ask what covers a point, but the walker does not exist yet
  // when the lambda is built; the pointer is set just before find runs.
  Sight* walking = nullptr;
  Sight sight(
      [&](const View& view, const Rect& box, const Rect& clip) {
        // Views with alpha under 0.01 answer Skip, as nothing of them can be seen.
        if (view.alpha() < 0.01) return Look::Skip;
        const bool inside = !within || view.isDescendantOfView(within);
        // With `within`, its ancestors still answer Descend so the walk can reach it, while
        // unrelated branches are skipped. Without it, `inside` is true and `within` is never read.
        if (!inside && !within->isDescendantOfView(&view)) return Look::Skip;
        const Point middle = box.center();
        // A match counts only when its middle lies in the clip and no view in front of it covers
        // that point; ancestors of `within` never match because `inside` is false for them.
        if (inside && match(view) && clip.contains(middle) && !walking->coveredAt(middle)) {
          found = std::const_pointer_cast<View>(view.shared_from_this());
          return Look::Found;
        }
        return Look::Descend;
      },
      keyboardCovers());
  walking = &sight;
  sight.find(window);
  return found;
}

std::shared_ptr<View> findText(Window& window, const std::string& text, const View* within) {
  // The exact pass runs over the whole window before the substring pass. For "Save", a label
  // "Save" wins over a front-most "Save draft".
  for (bool exact : {true, false}) {
    auto found = findInSight(
        window,
        [&](const View& view) {
          for (const std::string& shown : textsOf(view))
            if (!shown.empty() && (exact ? shown == text : shown.find(text) != std::string::npos))
              return true;
          return false;
        },
        within);
    if (found) return found;
  }
  return nullptr;
}

Point centerInWindow(const View& view) {
  Rect b = view.bounds();
  // Taps are given in the coordinates this conversion to a null view yields, and every tap point
  // here is made the same way.
  return view.convertPointToView(b.center(), nullptr);
}

// The view a tap on `target` would reach instead of it, when one lies over the whole of it.
std::shared_ptr<View> coveredBy(Window& window, View& target) {
  auto hit = window.hitTest(window.convertPointFromView(centerInWindow(target), nullptr));
  // Nothing counts as covering when the hit lands inside the target (a button's own label) or on
  // the target or one of its ancestors.
  if (!hit || hit->isDescendantOfView(&target) || target.isDescendantOfView(hit.get()))
    return nullptr;
  Rect over = hit->convertRectToView(hit->bounds(), nullptr);
  Rect under = target.convertRectToView(target.bounds(), nullptr);
  // Only a view over the whole target counts. A banner covering its top half gives a smaller
  // intersection, so the answer is null and the tap is not held back.
  return over.intersection(under) == under ? hit : nullptr;
}

// The view in sight a target names: "@id", "#tag", else the text it shows.
std::shared_ptr<View> findTarget(Window& window, const std::string& a,
                                 const View* within = nullptr) {
  // A bare "@" or "#" is one character long and is searched as text.
  if (a.size() > 1 && a[0] == '@') {
    std::string id = a.substr(1);
    return findInSight(
        window, [&](const View& v) { return v.accessibilityIdentifier() == id; }, within);
  }
  // "#12" and "#-3" are tags; "#abc" fails the digit test and is looked up as shown text.
  if (a.size() > 1 && a[0] == '#' && a.find_first_not_of("-0123456789", 1) == std::string::npos) {
    int tag = std::atoi(a.c_str() + 1);
    return findInSight(
        window, [&](const View& v) { return v.tag() == tag; }, within);
  }
  return findText(window, a, within);
}

using Direction = ScriptStep::Direction;

bool parseDirection(const std::string& word, Direction* out) {
  // The words are matched case by case, so "Up" is rejected.
  static const std::map<std::string, Direction> names = {{"up", Direction::Up},
                                                         {"down", Direction::Down},
                                                         {"left", Direction::Left},
                                                         {"right", Direction::Right}};
  auto it = names.find(word);
  if (it == names.end()) return false;
  *out = it->second;
  return true;
}

// The part of a view a finger can reach: in sight, above the keyboard.
Rect reachable(const Rect& visible) {
  Rect r = visible;
  for (const Rect& cover : keyboardCovers())
    if (cover.intersects(r) && cover.minY() > r.minY())
      r = {r.x(), r.y(), r.width(), std::min(r.height(), cover.minY() - r.minY())};
  return r;
}

// A swipe across the middle half of `area`, the finger going `way`.
std::pair<Point, Point> swipeAcross(const Rect& area, Direction way) {
  const Point m = area.center();
  // The ends sit a quarter of the size either side of the centre. For a 400 by 800 area at the
  // origin, Up goes from (200, 600) to (200, 200).
  const double dx = area.width() / 4, dy = area.height() / 4;
  switch (way) {
    case Direction::Up:
      return {{m.x, m.y + dy}, {m.x, m.y - dy}};
    case Direction::Down:
      return {{m.x, m.y - dy}, {m.x, m.y + dy}};
    case Direction::Left:
      return {{m.x + dx, m.y}, {m.x - dx, m.y}};
    case Direction::Right:
      return {{m.x - dx, m.y}, {m.x + dx, m.y}};
  }
  return {m, m};
}

// The finger's way that brings into sight what lies `content`'s way.
Direction fingerFor(Direction content) {
  // Content below comes into sight when the finger moves up, so each way is turned round.
  switch (content) {
    case Direction::Up:
      return Direction::Down;
    case Direction::Down:
      return Direction::Up;
    case Direction::Left:
      return Direction::Right;
    case Direction::Right:
      return Direction::Left;
  }
  return Direction::Up;
}

// Whether the scroll view can still show more of what lies `content`'s way.
bool canMove(const ScrollView& s, Direction content) {
  // Half a point of slack makes an offset a fraction short of its end count as at the end, so
  // scroll does not keep swiping a list that cannot move.
  constexpr double kSlack = 0.5;
  const Point at = s.contentOffset(), most = s.maximumContentOffset();
  const EdgeInsets inset = s.contentInset();
  switch (content) {
    case Direction::Down:
      return at.y < most.y - kSlack;
    case Direction::Up:
      // The top and left limits are minus the inset; with inset.top 64, an offset of -64 is fully
      // up.
      return at.y > -inset.top + kSlack;
    case Direction::Right:
      return at.x < most.x - kSlack;
    case Direction::Left:
      return at.x > -inset.left + kSlack;
  }
  return false;
}

struct Scrollable {
  std::shared_ptr<ScrollView> view;
  // The part of the view in sight, clipped and cut above any keyboard.
  Rect area;  // where a finger can take it
};

// The scroll view in sight that can still move `content`'s way: the front-most under the middle
// of the window, else the one with the most area in sight.
std::optional<Scrollable> scrollableToward(Window& window, Direction content) {
  std::vector<Scrollable> all;
  Sight* walking = nullptr;
  Sight sight(
      [&](const View& view, const Rect& box, const Rect& clip) {
        if (view.alpha() < 0.01) return Look::Skip;
        auto* scroll = dynamic_cast<const ScrollView*>(&view);
        if (!scroll || !scroll->isScrollEnabled() || !canMove(*scroll, content))
          return Look::Descend;
        const Rect area = reachable(box.intersection(clip));
        // An area is kept only when its centre is not covered by a view in front of it.
        if (!area.isEmpty() && !walking->coveredAt(area.center()))
          all.push_back({std::static_pointer_cast<ScrollView>(
                             std::const_pointer_cast<View>(view.shared_from_this())),
                         area});
        return Look::Descend;
      },
      keyboardCovers());
  walking = &sight;
  sight.find(window);
  if (all.empty()) return std::nullopt;
  const Point middle = window.bounds().center();
  for (const Scrollable& s : all)
    if (s.area.contains(middle)) return s;
  // With no list under the centre, the largest area wins; of equal areas max_element keeps the
  // first found.
  return *std::max_element(all.begin(), all.end(), [](const Scrollable& a, const Scrollable& b) {
    return a.area.width() * a.area.height() < b.area.width() * b.area.height();
  });
}

// A quick swipe, as a person flicks a list.
constexpr double kSwipeSeconds = 0.3;
// How long a list may take to come to rest after a swipe.
constexpr double kSwipeRest = 2;
// Swipes a `scroll until` makes before it gives up on a list that keeps moving.
constexpr int kMostSwipes = 60;

const char* directionName(Direction d) {
  switch (d) {
    case Direction::Up:
      return "up";
    case Direction::Down:
      return "down";
    case Direction::Left:
      return "left";
    case Direction::Right:
      return "right";
  }
  return "";
}

bool isName(const std::string& s) {
  // A keep name must be non-empty and only letters, digits and underscores, the same set expand
  // reads after a '$'.
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

// "$NAME" replaced by what was kept under NAME; an unknown name is an error.
std::optional<std::string> expand(const std::string& text,
                                  const std::map<std::string, std::string>& kept,
                                  std::string* unknown) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      out += text[i++];
      continue;
    }
    // The name runs to the first character that is not a letter, digit or underscore. With CODE
    // kept as "A7", "Enter $CODE." becomes "Enter A7."
    size_t end = i + 1;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
      ++end;
    std::string name = text.substr(i + 1, end - i - 1);
    // A '$' with no name after it, as in "cost $ 5", is copied as it stands.
    if (name.empty()) {
      out += text[i++];
      continue;
    }
    auto it = kept.find(name);
    if (it == kept.end()) {
      *unknown = name;
      return std::nullopt;
    }
    out += it->second;
    // Scanning resumes in the input after the name, so a kept value holding "$X" is not expanded
    // again.
    i = end;
  }
  return out;
}

// Long enough for a screen's transition and a quick answer from the back-end.
constexpr double kSettleSeconds = 5;

Error failure(const ScriptStep& step, const std::string& what) {
  // The step's line goes both into the Error's number and into its message.
  return Error("rg.script", step.line, "script line " + std::to_string(step.line) + ": " + what);
}

}  // namespace

// Every line counts toward the numbering, blank and comment lines included, so error lines match
// the script file. On the first bad line it writes `error` when given and returns nullopt.
std::optional<std::vector<ScriptStep>> parseScript(const std::string& text, Error* error) {
  std::vector<ScriptStep> steps;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  auto fail = [&](const std::string& what) {
    if (error)
      *error = Error("rg.script", line, "script line " + std::to_string(line) + ": " + what);
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++line;
    std::string s = trim(raw);
    // Lines whose first non-blank character is '#' are comments.
    if (s.empty() || s[0] == '#') continue;
    size_t space = s.find_first_of(" \t");
    std::string verb = s.substr(0, space);
    // The verb runs to the first space or tab; the rest, trimmed, is the argument.
    std::string arg = space == std::string::npos ? std::string() : trim(s.substr(space));
    ScriptStep step;
    step.argument = arg;
    step.line = line;
    if (verb == "tap") {
      if (arg.empty()) return fail("tap needs a text, @id, #tag or x,y");
      // "tap 100,200" taps a point; anything else is a target found when the step runs.
      step.kind = parsePoint(arg, &step.point) ? ScriptStep::Kind::TapPoint : ScriptStep::Kind::Tap;
    } else if (verb == "type") {
      if (arg.empty()) return fail("type needs a text");
      step.kind = ScriptStep::Kind::Type;
    } else if (verb == "key") {
      if (arg != "return" && arg != "backspace" && arg != "escape")
        return fail("unknown key \"" + arg + "\"");
      step.kind = ScriptStep::Kind::Key;
    } else if (verb == "wait") {
      // A bare "wait" fails, as parseNumber refuses the empty string.
      if (!parseNumber(arg, &step.seconds)) return fail("wait needs a number of seconds");
      step.kind = ScriptStep::Kind::Wait;
    } else if (verb == "settle") {
      step.seconds = kSettleSeconds;
      if (!arg.empty() && !parseNumber(arg, &step.seconds))
        return fail("settle needs a number of seconds or nothing");
      step.kind = ScriptStep::Kind::Settle;
    } else if (verb == "waitfor") {
      step.kind = ScriptStep::Kind::WaitFor;
      step.seconds = 10;
      size_t last = arg.find_last_of(" \t");
      double seconds = 0;
      // A trailing number is the timeout: "waitfor Room 12" waits 12 s for "Room", while "waitfor
      // 5" has no space and looks for "5" for 10 s.
      if (last != std::string::npos && parseNumber(arg.substr(last + 1), &seconds)) {
        step.seconds = seconds;
        step.argument = trim(arg.substr(0, last));
      }
      if (step.argument.empty()) return fail("waitfor needs a text");
    } else if (verb == "expect" || verb == "expectnot") {
      if (arg.empty()) return fail(verb + " needs a text");
      step.kind = verb == "expect" ? ScriptStep::Kind::Expect : ScriptStep::Kind::ExpectNot;
    } else if (verb == "snapshot") {
      // The name becomes a file name in the snapshot folder: one plain component only.
      if (arg.empty() || arg.find_first_of("/\\:") != std::string::npos || arg == "." ||
          arg == "..")
        return fail("snapshot needs a plain file name");
      step.kind = ScriptStep::Kind::Snapshot;
    } else if (verb == "quit") {
      step.kind = ScriptStep::Kind::Quit;
    } else if (verb == "keyboard") {
      if (arg != "previous" && arg != "next" && arg != "done")
        return fail("keyboard needs previous, next or done");
      step.kind = ScriptStep::Kind::Keyboard;
    } else if (verb == "date") {
      // The date is checked here in either form and parsed again when the step runs.
      if (!dates::parse(arg, "yyyy-MM-dd") && !dates::parse(arg, "yyyy-MM-dd HH:mm"))
        return fail("date needs YYYY-MM-DD or YYYY-MM-DD HH:MM");
      step.kind = ScriptStep::Kind::Date;
    } else if (verb == "pick") {
      if (arg.empty()) return fail("pick needs a text");
      step.kind = ScriptStep::Kind::Pick;
    } else if (verb == "scan") {
      if (arg.empty()) return fail("scan needs a picture file");
      step.kind = ScriptStep::Kind::Scan;
    } else if (verb == "keep") {
      size_t gap = arg.find_first_of(" \t");
      // "keep TOTAL @total" keeps what @total shows under TOTAL; a bare name fails for want of a
      // target.
      step.name = arg.substr(0, gap);
      step.argument = gap == std::string::npos ? std::string() : trim(arg.substr(gap));
      if (!isName(step.name) || step.argument.empty())
        return fail("keep needs a name (letters, digits, _) and a text, @id or #tag");
      step.kind = ScriptStep::Kind::Keep;
    } else if (verb == "swipe" || verb == "scroll") {
      size_t gap = arg.find_first_of(" \t");
      const std::string way = arg.substr(0, gap);
      std::string rest = gap == std::string::npos ? std::string() : trim(arg.substr(gap));
      if (!parseDirection(way, &step.direction))
        return fail(verb + " needs up, down, left or right");
      if (verb == "scroll") {
        step.kind = ScriptStep::Kind::Scroll;
        if (!rest.empty()) {
          size_t word = rest.find_first_of(" \t");
          // "scroll down Total" fails because the word must be "until", and "scroll down until"
          // fails for want of a text.
          if (rest.substr(0, word) != "until" || word == std::string::npos)
            return fail("scroll " + way + " takes nothing or until TEXT");
          rest = trim(rest.substr(word));
        }
      } else {
        step.kind = ScriptStep::Kind::Swipe;
      }
      // For a swipe, the rest is an optional target to swipe within; for scroll, the text to bring
      // into sight.
      step.argument = rest;
    } else if (verb == "message") {
      // runScript dereferences this lookup without checking, relying on this test.
      if (!kits::KitSteps::composerResultNamed(arg))
        return fail("message needs send, cancel or fail");
      step.kind = ScriptStep::Kind::Message;
    } else {
      return fail("unknown step \"" + verb + "\"");
    }
    steps.push_back(step);
  }
  return steps;
}

// Searched over the whole window, exact text first, then as a substring.
std::shared_ptr<View> findVisibleText(Window& window, const std::string& text) {
  return findText(window, text, nullptr);
}

std::optional<Error> runScript(const std::vector<ScriptStep>& steps, ScriptEnvironment& env) {
  using K = ScriptStep::Kind;
  // Kept values last for this run only; each keep overwrites an earlier value of the same name.
  std::map<std::string, std::string> kept;
  // A finger on the window for the kits' wheels: taps, quick drags, and a wait for rest.
  const kits::Hand hand{
      [&env](Point p) { return env.tap(p); },
      [&env](Point from, Point to) { env.swipe(from, to, kSwipeSeconds); },
      [&env](const std::function<bool()>& done) { return env.waitUntil(done, kSwipeRest); }};
  for (const ScriptStep& original : steps) {
    // Being stopped ends the run with no error, as success does.
    if (env.stopped && env.stopped()) return std::nullopt;
    // A copy, so expanding $NAME leaves the caller's steps as written.
    ScriptStep step = original;
    // Keep, Snapshot, Scan, Date and Message arguments are used as written, without expansion.
    if (step.kind == K::Tap || step.kind == K::Type || step.kind == K::WaitFor ||
        step.kind == K::Expect || step.kind == K::ExpectNot || step.kind == K::Swipe ||
        step.kind == K::Scroll || step.kind == K::Pick) {
      std::string unknown;
      auto expanded = expand(step.argument, kept, &unknown);
      if (!expanded) return failure(step, "nothing was kept as $" + unknown);
      step.argument = *expanded;
    }
    // env.window must be set. Layout runs before each step so searches see the frames left by the
    // previous step.
    Window& window = *env.window;
    window.layoutIfNeeded();
    switch (step.kind) {
      case K::Keep: {
        auto target = findTarget(window, step.argument);
        auto texts = target ? textsOf(*target) : std::vector<std::string>{};
        // Keep takes the first text, so a field's own text is kept rather than its placeholder,
        // and an empty field fails.
        if (texts.empty() || texts[0].empty())
          return failure(step, "nothing visible with a text is \"" + step.argument + "\"");
        kept[step.name] = texts[0];
        log("INFO", "kept $" + step.name + " = " + texts[0]);
        break;
      }
      case K::Tap: {
        const std::string& a = step.argument;
        std::shared_ptr<View> target = findTarget(window, a);
        if (!target) return failure(step, "nothing visible shows \"" + a + "\"");
        // As a person would, wait for what lies over it (a loading overlay) to go; bounded, as
        // a view drawn over a control may be meant to take its taps.
        if (!env.waitUntil(
                [&] {
                  window.layoutIfNeeded();
                  return !coveredBy(window, *target);
                },
                3))
          if (auto over = coveredBy(window, *target)) {
            const View& cover = *over;  // named: typeid of a call's result warns
            log("INFO", "tap on \"" + a + "\" while covered by " + typeid(cover).name());
          }
        if (!env.tap(centerInWindow(*target)))
          return failure(step, "the tap on \"" + a + "\" reached nothing");
        break;
      }
      case K::TapPoint:
        // The result of a tap at a point is not checked.
        env.tap(step.point);
        break;
      case K::Type:
        if (!Keyboard::shared().type(step.argument))
          return failure(step, "nothing takes typed text");
        break;
      case K::Key:
        if (step.argument == "return")
          Keyboard::shared().pressReturn();
        else if (step.argument == "backspace")
          Keyboard::shared().deleteBackward();
        else
          window.endEditing(true);
        break;
      case K::Wait:
        env.wait(step.seconds);
        break;
      case K::Settle: {
        // The environment's own test, when given, takes the place of isAtRest.
        auto atRest = [&] { return env.atRest ? env.atRest() : isAtRest(window); };
        if (!env.waitUntil(atRest, step.seconds)) {
          std::string why = "work of the process";
          // isAtRest may fill `why` with what still runs; the preset text stays if it does not.
          // Not being at rest is only logged and never fails the step.
          isAtRest(window, &why);
          log("INFO", "script line " + std::to_string(step.line) + ": not at rest after " +
                          std::to_string(step.seconds) + " s: " + why);
        }
        break;
      }
      case K::WaitFor:
        // Laid out first: tables make their rows when laid out, not when their data arrives.
        if (!env.waitUntil(
                [&] {
                  window.layoutIfNeeded();
                  return findVisibleText(window, step.argument) != nullptr;
                },
                step.seconds))
          return failure(step, "\"" + step.argument + "\" did not show within " +
                                   std::to_string(step.seconds) + " s");
        break;
      case K::Expect:
        // Expect and expectnot look once, without waiting; waitfor or settle before them gives
        // time.
        if (!findVisibleText(window, step.argument))
          return failure(step, "expected \"" + step.argument + "\" on screen");
        break;
      case K::ExpectNot:
        if (findVisibleText(window, step.argument))
          return failure(step, "\"" + step.argument + "\" is on screen");
        break;
      case K::Snapshot: {
        // What a person sees once the pictures arrived and every motion under way has ended,
        // what its end does included (bounded: a picture may never come). An endless turn (a
        // spinner's) is not waited for.
        if (env.busy) env.waitUntil([&] { return !env.busy(); }, 20);
        env.waitUntil(
            [&] {
              window.layoutIfNeeded();
              return !motionUnderWay(window);
            },
            5);
        // With no folder, the snapshot is logged as skipped and the script goes on.
        if (env.snapshotDir.empty()) {
          log("INFO", "snapshot " + step.argument + " skipped: no snapshot folder");
          break;
        }
        Error error;
        std::string path = env.snapshotDir + "/" + step.argument + ".png";
        if (!writeSnapshot(window, path, &error)) return failure(step, error.description);
        log("INFO", "snapshot " + path);
        break;
      }
      case K::Quit:
        // Quit ends the run as a success; later steps are not run.
        return std::nullopt;
      case K::Keyboard: {
        auto button = kits::KitSteps::keyboardToolbarButton(step.argument);
        Rect barFrame;
        View* bar = keyboardAccessory(&barFrame);
        if (!button || !bar || !button->isDescendantOfView(bar))
          return failure(step, "no keyboard toolbar on screen");
        // The button's centre is taken into the bar's coordinates, then moved by the bar's frame
        // minus its bounds origin. With the frame at (0, 500), bounds origin (0, 0) and local (30,
        // 22), the tap lands at (30, 522).
        Point local = button->convertPointToView(button->bounds().center(), bar);
        Point at{barFrame.x() + local.x - bar->bounds().x(),
                 barFrame.y() + local.y - bar->bounds().y()};
        if (!env.tap(at))
          return failure(step, "the tap on \"" + step.argument + "\" reached nothing");
        break;
      }
      case K::Swipe: {
        // With no target, the swipe crosses the window above the keyboard; with one, the target's
        // rect, clipped to the window.
        Rect area = reachable(window.bounds());
        if (!step.argument.empty()) {
          auto target = findTarget(window, step.argument);
          if (!target) return failure(step, "nothing in sight is \"" + step.argument + "\"");
          area = reachable(
              target->convertRectToView(target->bounds(), nullptr).intersection(window.bounds()));
        }
        if (area.isEmpty()) return failure(step, "no room to swipe in");
        auto [from, to] = swipeAcross(area, step.direction);
        env.swipe(from, to, kSwipeSeconds);
        break;
      }
      case K::Scroll: {
        const std::string& text = step.argument;
        auto inSight = [&] {
          window.layoutIfNeeded();
          return findVisibleText(window, text) != nullptr;
        };
        for (int swipes = 0;; ++swipes) {
          // The text is looked for before every swipe, so text already in sight takes no swipe at
          // all; without a text exactly one swipe is made.
          if (!text.empty() && inSight()) break;
          if (text.empty() && swipes == 1) break;
          auto list = scrollableToward(window, step.direction);
          if (!list) {
            const std::string way = directionName(step.direction);
            return failure(step, text.empty() ? "nothing in sight scrolls " + way
                                              : "\"" + text + "\" did not come into sight: " +
                                                    "nothing scrolls further " + way);
          }
          // This is checked after a list is found, so 60 swipes are made before the failure.
          if (swipes == kMostSwipes)
            return failure(step, "\"" + text + "\" did not come into sight after " +
                                     std::to_string(kMostSwipes) + " swipes");
          auto [from, to] = swipeAcross(list->area, fingerFor(step.direction));
          env.swipe(from, to, kSwipeSeconds);
          // Held weakly, so a list that goes away during the swipe ends the wait at once instead
          // of being kept alive.
          const std::weak_ptr<ScrollView> moved = list->view;
          env.waitUntil(
              [&] {
                auto s = moved.lock();
                return !s || (!s->isDragging() && !s->isDecelerating());
              },
              kSwipeRest);
        }
        break;
      }
      case K::Date: {
        auto date = dates::parse(step.argument, "yyyy-MM-dd");
        if (!date) date = dates::parse(step.argument, "yyyy-MM-dd HH:mm");
        if (!date || !kits::KitSteps::visibleDatePicker(window))
          return failure(step, "no date picker on screen");
        // The date picker is turned with the hand's taps, quick swipes and waits for rest.
        if (!kits::KitSteps::chooseDate(window, *date, hand))
          return failure(step, "the date picker did not turn to " + step.argument);
        break;
      }
      case K::Pick:
        if (!kits::KitSteps::visiblePicker(window)) return failure(step, "no picker on screen");
        if (!kits::KitSteps::pickRow(window, step.argument, hand))
          return failure(step, "no row of the picker shows \"" + step.argument + "\"");
        break;
      case K::Scan: {
        // The picture path is read as written in the script, without $NAME expansion.
        auto bytes = paths::readFile(step.argument);
        if (!bytes) return failure(step, "cannot read the picture " + step.argument);
        if (!kits::KitSteps::showToBarcodeReader(*bytes))
          return failure(step, "no barcode reader is running");
        break;
      }
      case K::Message: {
        auto composer = kits::KitSteps::visibleComposer(window);
        if (!composer) return failure(step, "no text-message composer on screen");
        const auto result = *kits::KitSteps::composerResultNamed(step.argument);
        auto title = kits::KitSteps::composerButtonTitle(result);
        // The button is looked for only inside the composer's view, by the title for the chosen
        // result.
        auto button = findTarget(window, title, composer->view().get());
        // The composer is prepared only once its button is found, and before the tap.
        if (button) kits::KitSteps::prepareComposer(*composer, result);
        if (!button || !env.tap(centerInWindow(*button)))
          return failure(step, "the composer's \"" + title + "\" cannot be tapped");
        break;
      }
    }
  }
  // Every step ran without a failure.
  return std::nullopt;
}

}  // namespace rg::render
