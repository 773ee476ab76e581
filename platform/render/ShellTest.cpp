/*
 * Drives Shell on SDL's dummy video driver and checks what a recording host hears. A right-button
 * drag and a Ctrl-wheel step become pinches, a plain wheel step becomes a scroll, a left click
 * becomes a touch, and Ctrl+Q closes the shell. Events go into SDL's queue through functions
 * looked up at run time. Shell::scaleToFit is checked in quarter steps, and opening with no
 * display that answers must fail with an error.
 */
#include "platform/render/Shell.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace rg::render {
namespace {

// Records what the shell makes of the mouse.
struct RecordingHost : ShellHost {
  // Each touch and pinch callback appends one entry; touch and pinch starts carry their point
  // truncated to whole points.
  std::vector<std::string> log;
  // Both wheel pinches and drag pinches set this, so a check reads the latest scale whichever path
  // produced it.
  double lastScale = 0;
  double widthPoints() const override { return 320; }
  double heightPoints() const override { return 568; }
  void draw(Canvas&) override {}
  bool isAnimating() const override { return false; }
  void touchBegan(double x, double y) override {
    log.push_back("touch " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  void touchMoved(double, double) override { log.push_back("moved"); }
  void touchEnded(double, double) override { log.push_back("ended"); }
  void scroll(double, double, double, double dy) override {
    log.push_back("scroll " + std::to_string(int(dy)));
  }
  void pinch(double, double, double scale) override {
    log.push_back("wheel pinch");
    lastScale = scale;
  }
  void pinchBegan(double x, double y) override {
    log.push_back("pinch " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  void pinchChanged(double scale) override {
    log.push_back("pinch changed");
    lastScale = scale;
  }
  void pinchEnded() override { log.push_back("pinch ended"); }
  void key(Key) override {}
  void textInput(const std::string&) override {}
};

// Finds an SDL function by name in the shared SDL2 library, giving null when either the library or
// the symbol is not found.
template <class F>
F sdl(const char* name) {
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// A mouse button event at pixel coordinates, with every other field zeroed.
SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = which;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

TEST(ShellTest, RightButtonDragAndCtrlWheelBecomePinches) {
  // The event path is the same with any driver; the offscreen one leaves its EGL allocations
  // behind at quit, which the leak checker reports.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  RecordingHost host;
  Error error;
  auto shell = Shell::open(host, "test", &error);
  ASSERT_TRUE(shell) << error.description;
  auto push = sdl<int (*)(SDL_Event*)>("SDL_PushEvent");
  auto setMods = sdl<void (*)(SDL_Keymod)>("SDL_SetModState");
  ASSERT_TRUE(push && setMods);
  // Pushes one event and pumps with no wait, so the host has heard it before the next check runs.
  auto send = [&](SDL_Event e) {
    ASSERT_EQ(push(&e), 1);
    shell->pump(0);
  };

  // Pixels are points times the window's scale (which fits the display). 100 points up doubles
  // the scale.
  const double s = shell->scale();
  // Truncates to whole pixels; at scale 2, 100 points is 200 pixels.
  auto px = [s](double points) { return static_cast<int>(points * s); };
  send(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, px(100), px(200)));
  // Moving from 200 to 100 points up is expected to double the pinch scale to 2.
  send(motion(px(100), px(100)));
  EXPECT_DOUBLE_EQ(host.lastScale, 2);
  send(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, px(100), px(100)));
  send(motion(px(100), px(50)));  // no button held: nothing
  EXPECT_EQ(host.log, (std::vector<std::string>{"pinch 100,200", "pinch changed", "pinch ended"}));

  host.log.clear();
  // One notch up, given as both the whole and the precise wheel delta.
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  wheel.wheel.preciseY = 1;
  // With left Ctrl held, the notch is a pinch step expected to scale by 1.1.
  setMods(KMOD_LCTRL);
  send(wheel);
  EXPECT_DOUBLE_EQ(host.lastScale, 1.1);
  // Without Ctrl, the same notch is expected to reach the host as a scroll of -40.
  setMods(KMOD_NONE);
  send(wheel);
  // The left button still taps.
  send(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, px(20), px(40)));
  send(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, px(20), px(40)));
  EXPECT_EQ(host.log,
            (std::vector<std::string>{"wheel pinch", "scroll -40", "touch 20,40", "ended"}));
}

// Every window system the shell could try has nothing to reach, so open must give a fixed
// description and a nonempty reason.
TEST(ShellTest, NoDisplayThatAnswersIsAnErrorNotAnUnseenWindow) {
  // An X display nobody serves, and no Wayland socket in an empty runtime folder.
  char folder[] = "/tmp/shell-test-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  // A dummy driver left set by the first test would open with no display at all.
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":4242", 1);
  setenv("XDG_RUNTIME_DIR", folder, 1);
  RecordingHost host;
  Error error;
  auto shell = Shell::open(host, "test", &error);
  EXPECT_FALSE(shell);
  EXPECT_EQ(error.description, "Cannot start the window system");
  EXPECT_FALSE(error.failureReason.empty());
  rmdir(folder);
}

TEST(ShellTest, ThePhoneFitsTheDisplayInQuarterStepsAndCtrlQQuits) {
  // Here the height decides. 568 × 2 = 1136 fits 1137, but not 1050, so 1.75 (994) is taken there;
  // 994 itself still gives 1.75, so an exact fit counts. 740 leaves 1.25 (710), since 1.5 needs
  // 852.
  EXPECT_DOUBLE_EQ(Shell::scaleToFit(320, 568, 1920, 1200), 2);
  EXPECT_DOUBLE_EQ(Shell::scaleToFit(320, 568, 1920, 1137), 2);
  EXPECT_DOUBLE_EQ(Shell::scaleToFit(320, 568, 1920, 1050),
                   1.75);  // a 1080-pixel display less its panel
  EXPECT_DOUBLE_EQ(Shell::scaleToFit(320, 568, 1280, 994), 1.75);
  EXPECT_DOUBLE_EQ(Shell::scaleToFit(320, 568, 1280, 740), 1.25);  // 768 pixels high
  EXPECT_DOUBLE_EQ(Shell::scaleToFit(320, 568, 300, 200), 0.5);    // never below half size

  setenv("SDL_VIDEODRIVER", "dummy", 1);
  RecordingHost host;
  Error error;
  auto shell = Shell::open(host, "test", &error);
  ASSERT_TRUE(shell) << error.description;
  auto push = sdl<int (*)(SDL_Event*)>("SDL_PushEvent");
  ASSERT_TRUE(push);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_q;
  ASSERT_EQ(push(&key), 1);
  EXPECT_TRUE(shell->pump(0));  // Q alone is only a letter
  key.key.keysym.mod = KMOD_LCTRL;
  ASSERT_EQ(push(&key), 1);
  // With left Ctrl held, the same key makes pump answer false and leaves the shell closed.
  EXPECT_FALSE(shell->pump(0));
  EXPECT_TRUE(shell->isClosed());
}

}  // namespace
}  // namespace rg::render
