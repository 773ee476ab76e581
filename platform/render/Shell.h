#pragma once
// The SDL2 window shell: one window of the phone's pixel size showing what a ShellHost draws,
// and the host's input. SDL_VIDEODRIVER=offscreen (or dummy) runs it with no display.
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/render/Canvas.h"

namespace rg::render {

enum class Key { Return, Backspace, Tab, Escape, Left, Right, Up, Down };

// How far one notch of the mouse wheel scrolls, in points.
inline constexpr double kPointsPerWheelNotch = 40;

// What the shell shows and where its input goes. Points, not pixels.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual double widthPoints() const = 0;
  virtual double heightPoints() const = 0;
  virtual void draw(Canvas& canvas) = 0;
  // While true, the shell redraws at 60 frames per second.
  virtual bool isAnimating() const = 0;
  // Whether what would be drawn differs from the last draw (asked often: keep it cheap).
  virtual bool hasChanges() { return false; }
  // A press, its moves and its release. The host tells taps from pans (and a flick by its speed).
  virtual void touchBegan(double x, double y) = 0;
  virtual void touchMoved(double x, double y) = 0;
  virtual void touchEnded(double x, double y) = 0;
  // When the press, move or release that follows happened, in seconds on the shell's own event
  // clock (only differences within one press count): events handled together still keep their
  // pace. A host never told times them on its run loop's clock.
  virtual void inputAt(double /*seconds*/) {}
  // Wheel: a scroll by (dx, dy) points; with Ctrl held, one step of a pinch by `scale` around
  // (x, y). Steps in a row make one pinch, which the host ends once the wheel rests.
  virtual void scroll(double x, double y, double dx, double dy) = 0;
  virtual void pinch(double x, double y, double scale) = 0;
  // A pinch by a drag with the right button: began at (x, y), then the scale since it began,
  // then ended.
  virtual void pinchBegan(double x, double y) = 0;
  virtual void pinchChanged(double scale) = 0;
  virtual void pinchEnded() = 0;
  virtual void key(Key key) = 0;
  virtual void textInput(const std::string& utf8) = 0;
};

class Shell {
 public:
  // Opens the window at scale 2 (640 x 1136 pixels for a 320 x 568 point screen) when that fits
  // the display's usable area, else at the largest quarter step that fits (drawn at that scale,
  // so it stays sharp). It can be resized; sizes snap to quarter steps of the phone's size.
  // Ctrl+Q closes it. A null shell and the error when SDL cannot open one.
  static std::unique_ptr<Shell> open(ShellHost& host, const std::string& title,
                                     Error* error = nullptr);
  ~Shell();
  // Whether a display answers for a window: the window system starts as `open` starts it, and is
  // closed again (all of SDL: for a process that opens no shell). False with the reason when it
  // does not (a display variable naming no server).
  static bool displayAnswers(std::string* why = nullptr);

  // Handles pending events, waiting up to `maxWaitSeconds` for the first one, and redraws when
  // something happened (at most 60 times a second; every 1/60 s while the host animates).
  // Answers false once the window was closed.
  bool pump(double maxWaitSeconds);
  // Any thread: ends a pump's wait for events now (work arrived for the main loop). Harmless
  // when no shell is open.
  static void interruptPump();
  // Draws now and shows it.
  void redraw();
  // Asks for a redraw at the next pump (something changed outside an event).
  void setNeedsRedraw() { needsRedraw_ = true; }
  bool isClosed() const { return closed_; }
  // The last frame shown, as a PNG (what the window shows, pixel for pixel).
  bool writeFrame(const std::string& path, Error* error = nullptr) const;
  uint32_t windowId() const;
  // Pixels per point now.
  double scale() const { return scale_; }
  // Scale 2 when the phone fits the display at it, else the largest quarter step (at least 0.5).
  static double scaleToFit(double widthPoints, double heightPoints, int displayWidth,
                           int displayHeight);
  int framesDrawn() const { return frames_; }

 private:
  Shell(ShellHost& host);
  bool handle(const void* event);
  void resized(int width, int height);
  double scale_ = 2;
  ShellHost& host_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<Canvas> canvas_;
  bool needsRedraw_ = true;
  bool closed_ = false;
  bool pressed_ = false;
  bool pinching_ = false;  // right button held
  double pinchStartY_ = 0;
  int frames_ = 0;
  double lastFrame_ = -1;
};

}  // namespace rg::render
