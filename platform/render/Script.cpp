#include "platform/render/Script.h"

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
#include "platform/render/WindowHost.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace rg::render {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool parseNumber(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !(v >= 0) || v > 1e6) return false;
  *out = v;
  return true;
}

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
  if (auto* field = dynamic_cast<const TextField*>(&view))
    return {field->text(), field->placeholder()};
  if (auto* text = dynamic_cast<const TextView*>(&view)) return {text->text()};
  return {};
}

bool onScreen(const View& view) { return !view.isHidden() && view.alpha() >= 0.01; }

// Depth first, front-most (last drawn) first.
void collect(View& view, const std::string& text, bool exact, std::shared_ptr<View>* found) {
  if (*found || !onScreen(view)) return;
  const auto& subviews = view.subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend() && !*found; ++it)
    collect(**it, text, exact, found);
  if (*found) return;
  for (const std::string& shown : textsOf(view)) {
    if (shown.empty()) continue;
    if (exact ? shown == text : shown.find(text) != std::string::npos) {
      *found = view.shared_from_this();
      return;
    }
  }
}

std::shared_ptr<View> findBy(View& view, const std::function<bool(const View&)>& match) {
  if (!onScreen(view)) return nullptr;
  if (match(view)) return view.shared_from_this();
  for (const ViewPtr& child : view.subviews())
    if (auto hit = findBy(*child, match)) return hit;
  return nullptr;
}

Point centerInWindow(const View& view) {
  Rect b = view.bounds();
  return view.convertPointToView(b.center(), nullptr);
}

// The view a tap on `target` would reach instead of it, when one lies over the whole of it.
std::shared_ptr<View> coveredBy(Window& window, View& target) {
  auto hit = window.hitTest(window.convertPointFromView(centerInWindow(target), nullptr));
  if (!hit || hit->isDescendantOfView(&target) || target.isDescendantOfView(hit.get()))
    return nullptr;
  Rect over = hit->convertRectToView(hit->bounds(), nullptr);
  Rect under = target.convertRectToView(target.bounds(), nullptr);
  return over.intersection(under) == under ? hit : nullptr;
}

// The visible view a target names: "@id", "#tag", else the text it shows.
std::shared_ptr<View> findTarget(View& root, const std::string& a) {
  if (a.size() > 1 && a[0] == '@') {
    std::string id = a.substr(1);
    return findBy(root, [&](const View& v) { return v.accessibilityIdentifier() == id; });
  }
  if (a.size() > 1 && a[0] == '#' && a.find_first_not_of("-0123456789", 1) == std::string::npos) {
    int tag = std::atoi(a.c_str() + 1);
    return findBy(root, [&](const View& v) { return v.tag() == tag; });
  }
  return findVisibleText(root, a);
}

bool isName(const std::string& s) {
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
    size_t end = i + 1;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
      ++end;
    std::string name = text.substr(i + 1, end - i - 1);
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
    i = end;
  }
  return out;
}

// Long enough for a screen's transition and a quick answer from the back-end.
constexpr double kSettleSeconds = 5;

Error failure(const ScriptStep& step, const std::string& what) {
  return Error("rg.script", step.line, "script line " + std::to_string(step.line) + ": " + what);
}

}  // namespace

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
    if (s.empty() || s[0] == '#') continue;
    size_t space = s.find_first_of(" \t");
    std::string verb = s.substr(0, space);
    std::string arg = space == std::string::npos ? std::string() : trim(s.substr(space));
    ScriptStep step{ScriptStep::Kind::Quit, arg, 0, {}, line};
    if (verb == "tap") {
      if (arg.empty()) return fail("tap needs a text, @id, #tag or x,y");
      step.kind = parsePoint(arg, &step.point) ? ScriptStep::Kind::TapPoint : ScriptStep::Kind::Tap;
    } else if (verb == "type") {
      if (arg.empty()) return fail("type needs a text");
      step.kind = ScriptStep::Kind::Type;
    } else if (verb == "key") {
      if (arg != "return" && arg != "backspace" && arg != "escape")
        return fail("unknown key \"" + arg + "\"");
      step.kind = ScriptStep::Kind::Key;
    } else if (verb == "wait") {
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
      if (!dates::parse(arg, "yyyy-MM-dd") && !dates::parse(arg, "yyyy-MM-dd HH:mm"))
        return fail("date needs YYYY-MM-DD or YYYY-MM-DD HH:MM");
      step.kind = ScriptStep::Kind::Date;
    } else if (verb == "scan") {
      if (arg.empty()) return fail("scan needs a picture file");
      step.kind = ScriptStep::Kind::Scan;
    } else if (verb == "keep") {
      size_t gap = arg.find_first_of(" \t");
      step.name = arg.substr(0, gap);
      step.argument = gap == std::string::npos ? std::string() : trim(arg.substr(gap));
      if (!isName(step.name) || step.argument.empty())
        return fail("keep needs a name (letters, digits, _) and a text, @id or #tag");
      step.kind = ScriptStep::Kind::Keep;
    } else if (verb == "message") {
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

std::shared_ptr<View> findVisibleText(View& root, const std::string& text) {
  std::shared_ptr<View> found;
  collect(root, text, true, &found);
  if (!found) collect(root, text, false, &found);
  return found;
}

std::optional<Error> runScript(const std::vector<ScriptStep>& steps, ScriptEnvironment& env) {
  using K = ScriptStep::Kind;
  std::map<std::string, std::string> kept;
  for (const ScriptStep& original : steps) {
    if (env.stopped && env.stopped()) return std::nullopt;
    ScriptStep step = original;
    if (step.kind == K::Tap || step.kind == K::Type || step.kind == K::WaitFor ||
        step.kind == K::Expect || step.kind == K::ExpectNot) {
      std::string unknown;
      auto expanded = expand(step.argument, kept, &unknown);
      if (!expanded) return failure(step, "nothing was kept as $" + unknown);
      step.argument = *expanded;
    }
    Window& window = *env.window;
    window.layoutIfNeeded();
    switch (step.kind) {
      case K::Keep: {
        auto target = findTarget(window, step.argument);
        auto texts = target ? textsOf(*target) : std::vector<std::string>{};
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
          if (auto over = coveredBy(window, *target))
            log("INFO", "tap on \"" + a + "\" while covered by " + typeid(*over).name());
        if (!env.tap(centerInWindow(*target)))
          return failure(step, "the tap on \"" + a + "\" reached nothing");
        break;
      }
      case K::TapPoint:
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
        auto atRest = [&] { return env.atRest ? env.atRest() : isAtRest(window); };
        if (!env.waitUntil(atRest, step.seconds)) {
          std::string why = "work of the process";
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
        if (!findVisibleText(window, step.argument))
          return failure(step, "expected \"" + step.argument + "\" on screen");
        break;
      case K::ExpectNot:
        if (findVisibleText(window, step.argument))
          return failure(step, "\"" + step.argument + "\" is on screen");
        break;
      case K::Snapshot: {
        // What a person sees once things in sight stopped moving and the pictures arrived
        // (bounded: endless animations exist, and a picture may never come).
        if (env.busy) env.waitUntil([&] { return !env.busy(); }, 20);
        env.waitUntil([&] { return !movesInSight(window); }, 5);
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
        return std::nullopt;
      case K::Keyboard: {
        auto button = kits::KitSteps::keyboardToolbarButton(step.argument);
        Rect barFrame;
        View* bar = keyboardAccessory(&barFrame);
        if (!button || !bar || !button->isDescendantOfView(bar))
          return failure(step, "no keyboard toolbar on screen");
        Point local = button->convertPointToView(button->bounds().center(), bar);
        Point at{barFrame.x() + local.x - bar->bounds().x(),
                 barFrame.y() + local.y - bar->bounds().y()};
        if (!env.tap(at))
          return failure(step, "the tap on \"" + step.argument + "\" reached nothing");
        break;
      }
      case K::Date: {
        auto date = dates::parse(step.argument, "yyyy-MM-dd");
        if (!date) date = dates::parse(step.argument, "yyyy-MM-dd HH:mm");
        if (!date || !kits::KitSteps::chooseDate(window, *date))
          return failure(step, "no date picker on screen");
        break;
      }
      case K::Scan: {
        auto bytes = paths::readFile(step.argument);
        if (!bytes) return failure(step, "cannot read the picture " + step.argument);
        if (!kits::KitSteps::showToBarcodeReader(*bytes))
          return failure(step, "no barcode reader is running");
        break;
      }
      case K::Message: {
        auto composer = kits::KitSteps::visibleComposer(window);
        if (!composer) return failure(step, "no text-message composer on screen");
        auto title = kits::KitSteps::composerButtonTitle(
            *kits::KitSteps::composerResultNamed(step.argument));
        auto button = findVisibleText(*composer->view(), title);
        if (!button || !env.tap(centerInWindow(*button)))
          return failure(step, "the composer's \"" + title + "\" cannot be tapped");
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace rg::render
