/*
 * Draws the phone's chrome over a window and describes the on-screen keyboard's keys. drawWindow
 * lays the window out, clears the canvas unless the window covers it, draws the view tree, then
 * the keyboard with any free-standing accessory above it, and last the status bar, so the bar sits
 * over everything. keyboardKeys derives each key's box from the shared keyboard's frame and the
 * first responder's keyboard and return key types, and drawKeyboard paints exactly that list. All
 * state is read at each call from the Application and Keyboard singletons and the main run loop's
 * clock.
 */
#include "platform/render/Chrome.h"

#include <cmath>
#include <ctime>

#include "platform/foundation/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace rg::render {

// Uses the window's bounds, not its frame.
Size windowSize(const Window& window) { return window.bounds().size; }

void drawStatusBar(Canvas& canvas, double width) {
  Application& app = Application::shared();
  if (app.isStatusBarHidden()) return;
  // White ink for the light-content style, black for every other style.
  bool light = app.statusBarStyle() == StatusBarStyle::LightContent;
  Color ink = light ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1};
  // Signal strength on the left.
  for (int i = 0; i < 5; ++i)
    canvas.fillCircle(8 + i * 7, 10, 2.5, i < 4 ? ink : Color{ink.r, ink.g, ink.b, 0.3});
  // Eight spokes at 45° steps around (50, 10), from radius 2.5 to 5; alpha ramps from 0.3 for
  // spoke 0 to 1.0 for spoke 7 (0.3 + 0.7 * 7 / 7).
  if (app.isNetworkActivityIndicatorVisible()) {
    for (int i = 0; i < 8; ++i) {
      double a = i * 3.14159265358979 / 4;
      canvas.line(50 + std::cos(a) * 2.5, 10 + std::sin(a) * 2.5, 50 + std::cos(a) * 5,
                  10 + std::sin(a) * 5, {ink.r, ink.g, ink.b, 0.3 + 0.7 * i / 7}, 1.2);
    }
  }
  // The run loop's clock, not the system clock, sets the time shown, so the bar follows whatever
  // clock the run loop holds.
  std::time_t now = std::chrono::system_clock::to_time_t(RunLoop::main().clock().wallNow());
  std::tm local{};
  localtime_r(&now, &local);
  char time[16];
  // "HH:MM" is five characters plus the terminator, well within the 16-byte buffer.
  std::strftime(time, sizeof time, "%H:%M", &local);
  TextStyle style;
  style.fontSize = 12;
  style.bold = true;
  style.color = ink;
  style.align = TextAlign::Center;
  canvas.text(time, {0, 0, width, 20}, style);
  // Battery on the right: full.
  canvas.stroke({width - 32, 6, 24, 10}, ink, 1, 2);
  // The battery is always drawn full: for a width of 320 the outline spans 288 to 312, the fill is
  // inset 2 points (290 to 310), and the nub sits at 312.5.
  canvas.fill({width - 30, 8, 20, 6}, ink, 1);
  canvas.fill({width - 7.5, 9, 2, 4}, ink);
}

namespace {

// Default and any type not listed fall through to the newline label.
std::string returnLabel(ReturnKeyType type) {
  switch (type) {
    case ReturnKeyType::Go:
      return "前往";
    case ReturnKeyType::Next:
      return "下一项";
    case ReturnKeyType::Done:
      return "完成";
    case ReturnKeyType::Search:
      return "搜索";
    case ReturnKeyType::Send:
      return "发送";
    default:
      return "换行";
  }
}

}  // namespace

// Yields a view only when the keyboard is up, the first responder is a TextField or TextView with
// an accessory, and that accessory has no superview. The frame sits directly above the keyboard at
// its full width; a zero height becomes 44, so a keyboard at y 352 gives y 308, height 44. The raw
// pointer stays valid only while the responder keeps holding the accessory, since the local
// ViewPtr is released on return.
View* keyboardAccessory(Rect* frame) {
  Keyboard& keyboard = Keyboard::shared();
  if (!keyboard.isVisible()) return nullptr;
  View* responder = keyboard.firstResponder();
  ViewPtr accessory;
  if (auto* field = dynamic_cast<TextField*>(responder))
    accessory = field->inputAccessoryView();
  else if (auto* text = dynamic_cast<TextView*>(responder))
    accessory = text->inputAccessoryView();
  // One the application placed in its own views is drawn there.
  if (!accessory || accessory->superview()) return nullptr;
  if (frame) {
    Rect k = keyboard.frame();
    double h = accessory->bounds().height() > 0 ? accessory->bounds().height() : 44;
    *frame = {k.x(), k.y() - h, k.width(), h};
  }
  return accessory.get();
}

// Only a TextField supplies the keyboard and return types; a TextView responder gets the letter
// layout with the default return key.
std::vector<KeyboardKey> keyboardKeys() {
  Keyboard& keyboard = Keyboard::shared();
  std::vector<KeyboardKey> keys;
  if (!keyboard.isVisible()) return keys;
  Rect f = keyboard.frame();
  KeyboardType type = KeyboardType::Default;
  ReturnKeyType ret = ReturnKeyType::Default;
  if (auto* field = dynamic_cast<TextField*>(keyboard.firstResponder())) {
    type = field->keyboardType();
    ret = field->returnKeyType();
  }
  using K = KeyboardKey::Kind;
  if (type == KeyboardType::NumberPad || type == KeyboardType::PhonePad ||
      type == KeyboardType::DecimalPad) {
    const char* labels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "⌫"};
    // A 3 x 4 grid with each cell inset 1 point: for a 320 x 216 frame, key "5" (i = 4, column 1,
    // row 1) is 104.67 x 52 at (x + 107.67, y + 55).
    double w = f.width() / 3, h = f.height() / 4;
    for (int i = 0; i < 12; ++i) {
      KeyboardKey key;
      key.box = {f.x() + (i % 3) * w + 1, f.y() + (i / 3) * h + 1, w - 2, h - 2};
      key.label = labels[i];
      if (i == 9) {
        // The spare key is the decimal point on the decimal pad, blank elsewhere.
        bool decimal = type == KeyboardType::DecimalPad;
        key.kind = decimal ? K::Insert : K::Inert;
        key.label.assign(decimal ? 1 : 0, '.');
        key.text = key.label;
      } else if (i == 11) {
        key.kind = K::Backspace;
      } else {
        key.kind = K::Insert;
        key.text = key.label;
      }
      keys.push_back(key);
    }
    return keys;
  }
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  double keyW = f.width() / 10, rowH = f.height() / 4, pad = 3;
  for (int r = 0; r < 3; ++r) {
    std::string letters = rows[r];
    // Each row is centred: the 10-letter row fills the width, the 9-letter row starts half a key
    // in, the 7-letter row 1.5 keys in.
    double x0 = f.x() + (f.width() - letters.size() * keyW) / 2;
    for (size_t i = 0; i < letters.size(); ++i) {
      KeyboardKey key;
      key.kind = K::Insert;
      key.label = key.text = std::string(1, letters[i]);
      key.box = {x0 + i * keyW + pad, f.y() + r * rowH + 6, keyW - 2 * pad, rowH - 12};
      keys.push_back(key);
    }
  }
  // Backspace spans the last 1.3 keys of row three, clear of its letters, which end at 8.5 keys;
  // row four splits into 1.3 + 5.4 + 3.3 = 10 keys.
  double y3 = f.y() + 2 * rowH + 6, y4 = f.y() + 3 * rowH + 6, h = rowH - 12;
  keys.push_back(
      {K::Backspace, {f.maxX() - 1.3 * keyW + pad, y3, 1.3 * keyW - 2 * pad, h}, "⌫", ""});
  // The "123" key is Inert: it types nothing and changes no layout.
  keys.push_back({K::Inert, {f.x() + pad, y4, 1.3 * keyW - 2 * pad, h}, "123", ""});
  keys.push_back({K::Space, {f.x() + 1.3 * keyW + pad, y4, 5.4 * keyW - 2 * pad, h}, "空格", " "});
  keys.push_back(
      {K::Return, {f.x() + 6.7 * keyW + pad, y4, 3.3 * keyW - 2 * pad, h}, returnLabel(ret), ""});
  return keys;
}

void drawKeyboard(Canvas& canvas) {
  Keyboard& keyboard = Keyboard::shared();
  if (!keyboard.isVisible()) return;
  Rect accessoryFrame;
  // The accessory is drawn before the keyboard body, within its own saved canvas state.
  if (View* accessory = keyboardAccessory(&accessoryFrame)) {
    // It lies outside the window, where the window's layout pass does not reach: its buttons
    // would show no titles.
    accessory->layoutIfNeeded();
    canvas.save();
    canvas.translate(accessoryFrame.x(), accessoryFrame.y());
    Rect b = accessory->presentationBounds();
    // Undoing the bounds origin places the accessory's bounds origin at the frame origin.
    canvas.translate(-b.x(), -b.y());
    canvas.fill({b.x(), b.y(), accessoryFrame.width(), accessoryFrame.height()},
                {0.97, 0.97, 0.97, 1});
    drawViewContent(canvas, *accessory);
    canvas.restore();
  }
  Rect f = keyboard.frame();
  canvas.fill({f.x(), f.y(), f.width(), f.height()}, Color::rgb(209, 213, 219));
  TextStyle style;
  style.fontSize = 20;
  style.align = TextAlign::Center;
  for (const KeyboardKey& key : keyboardKeys()) {
    // The blank spare key of the number and phone pads is not drawn at all.
    if (key.label.empty()) continue;
    bool special = key.kind != KeyboardKey::Kind::Insert;
    // A darker copy one point lower, under the key, gives it a shadow; both use corner radius 5.
    canvas.fill({key.box.x, key.box.y + 1, key.box.w, key.box.h}, {0.53, 0.54, 0.56, 1}, 5);
    // Every non-Insert key (backspace, return, space, "123") gets the grey fill and 15-point text.
    canvas.fill(key.box, special ? Color::rgb(172, 179, 188) : Color{1, 1, 1, 1}, 5);
    style.fontSize = special ? 15 : 20;
    canvas.text(key.label, key.box, style);
  }
}

void drawWindow(Canvas& canvas, Window& window) {
  window.layoutIfNeeded();
  // Black is cleared only when paintsOverClip reports that the window does not cover the clip
  // itself.
  if (!paintsOverClip(canvas, window)) canvas.clear({0, 0, 0, 1});
  drawView(canvas, window);
  drawKeyboard(canvas);
  // Drawn last so the bar lies over the views and the keyboard.
  drawStatusBar(canvas, windowSize(window).width);
}

}  // namespace rg::render
