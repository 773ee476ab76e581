/*
 * Opens and drives one desktop window that shows what a ShellHost draws and passes it mouse, wheel
 * and keyboard input in points. The SDL library is bound on first use into a table of function
 * pointers, and every call goes through that table. open starts video, picks a pixel scale that
 * fits the display, creates the window and a canvas at that scale, and draws a first frame. pump
 * waits for events, hands each one to handle, and redraws at most about once per 1/60 s. redraw
 * paints the host onto the canvas and blits its pixels to the window. scale_, needsRedraw_ and
 * lastFrame_ are shared by these paths.
 */
#include "platform/render/Shell.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/SharedLibrary.h"

namespace rg::render {

namespace {

// SDL is opened when a window is: Debian's build brings some thirty libraries (audio, Wayland,
// D-Bus) that a headless run would otherwise load for nothing at every start.
struct Sdl {
  // clang-format off
#define RG_SDL_FUNCTIONS(X) \
  X(SDL_InitSubSystem) \
  X(SDL_QuitSubSystem) \
  X(SDL_WasInit) \
  X(SDL_Quit) \
  X(SDL_GetError) \
  X(SDL_SetHint) \
  X(SDL_CreateWindow) \
  X(SDL_DestroyWindow) \
  X(SDL_GetWindowID) \
  X(SDL_GetWindowSurface) \
  X(SDL_UpdateWindowSurface) \
  X(SDL_CreateRGBSurfaceWithFormatFrom) \
  X(SDL_SetSurfaceBlendMode) \
  X(SDL_UpperBlit) \
  X(SDL_FreeSurface) \
  X(SDL_StartTextInput) \
  X(SDL_StopTextInput) \
  X(SDL_GetMouseState) \
  X(SDL_GetModState) \
  X(SDL_WaitEventTimeout) \
  X(SDL_PollEvent) \
  X(SDL_PushEvent) \
  X(SDL_GetPerformanceCounter) \
  X(SDL_GetPerformanceFrequency) \
  X(SDL_GetDisplayUsableBounds) \
  X(SDL_SetWindowSize) \
  X(SDL_SetWindowMinimumSize)
  // clang-format on
#define RG_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  // Each listed name becomes a member pointer with that SDL function's own type, null until it is
  // bound.
  RG_SDL_FUNCTIONS(RG_SDL_MEMBER)
  bool loaded = false;
  // Text from the library load; loaded is true only when it is empty.
  std::string error;

  static Sdl& get() {
    // A function-local static, so the load is attempted once per process, and a failure is
    // remembered rather than retried.
    static Sdl sdl = [] {
      Sdl s;
      SharedLibrary lib("libSDL2-2.0.so.0");
#define RG_SDL_LOAD(name) lib.bind(#name, s.name);
      RG_SDL_FUNCTIONS(RG_SDL_LOAD)
      s.error = lib.error();
      s.loaded = s.error.empty();
      return s;  // the library stays loaded for the life of the process
    }();
    return sdl;
  }
};

// Default pixels per point, the resize step, the smallest allowed scale, and the frame interval of
// 1/60 s that pump paces redraws by.
constexpr double kScale = 2;
constexpr double kStep = 0.25;
constexpr double kMinimumScale = 0.5;
constexpr double kFrame = 1.0 / 60;

// Whole quarter steps, so that the window can be resized only to sizes that draw sharp.
double snapped(double scale) {
  // 1.9 gives 7.6 steps, floored to 7, so 1.75; 0.3 gives 1.2, floored to 1, so 0.25, raised to
  // 0.5. The 1e-9 keeps a ratio that lands a hair under a whole step from losing that step.
  return std::max(kMinimumScale, std::floor(scale / kStep + 1e-9) * kStep);
}

double seconds() {
  Sdl& sdl = Sdl::get();
  // The counter divided by its frequency gives seconds from an arbitrary origin; only differences
  // against lastFrame_ are used.
  return double(sdl.SDL_GetPerformanceCounter()) / double(sdl.SDL_GetPerformanceFrequency());
}
}  // namespace

namespace {

// Fails with code 3 when the library could not be loaded and with code 1 when the video subsystem
// does not start.
bool startVideo(Error* error) {
  Sdl& sdl = Sdl::get();
  if (!sdl.loaded) {
    if (error) *error = Error("rg.render", 3, "Cannot load the window system", sdl.error);
    return false;
  }
  // Left to itself, SDL falls back to a driver that shows nothing when no display answers: the
  // application would run on unseen. Only a display, unless SDL_VIDEODRIVER names a driver (the
  // environment outranks this hint).
  sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  // SDL_InitSubSystem answers 0 on success.
  if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = Error("rg.render", 1, "Cannot start the window system", sdl.SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace

bool Shell::displayAnswers(std::string* why) {
  Error error;
  bool answers = startVideo(&error);
  // The reason reads as the error's description followed by SDL's own message in parentheses.
  if (!answers && why) *why = error.description + " (" + error.failureReason + ")";
  // All of SDL: nothing else of a process that asks this opens a window.
  if (Sdl::get().loaded) Sdl::get().SDL_Quit();
  return answers;
}

// Holds the SDL window; ownsVideo records that startVideo succeeded, so the destructor shuts video
// down even when creating the window failed.
struct Shell::Impl {
  SDL_Window* window = nullptr;
  bool ownsVideo = false;
};

Shell::Shell(ShellHost& host) : host_(host), impl_(std::make_unique<Impl>()) {}

std::unique_ptr<Shell> Shell::open(ShellHost& host, const std::string& title, Error* error) {
  // The shell exists before video starts: on early failure the unique_ptr destroys it, and since
  // ownsVideo is still false the destructor does nothing.
  std::unique_ptr<Shell> shell(new Shell(host));
  if (!startVideo(error)) return nullptr;
  // From here on, any null return destroys the shell, and its destructor quits the video subsystem
  // it started.
  shell->impl_->ownsVideo = true;
  SDL_Rect usable{};
  // Without usable bounds the scale stays at 2. For 320 x 568 points on a usable area of 1920 x
  // 1040, 1136 exceeds 1040, so the scale is min(6, 1.83) snapped to 1.75, giving a 560 x 994
  // window.
  if (Sdl::get().SDL_GetDisplayUsableBounds(0, &usable) == 0)
    shell->scale_ = scaleToFit(host.widthPoints(), host.heightPoints(), usable.w, usable.h);
  int w = static_cast<int>(std::lround(host.widthPoints() * shell->scale_));
  int h = static_cast<int>(std::lround(host.heightPoints() * shell->scale_));
  shell->impl_->window = Sdl::get().SDL_CreateWindow(
      title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_RESIZABLE);
  if (!shell->impl_->window) {
    if (error) *error = Error("rg.render", 2, "Cannot open the window", Sdl::get().SDL_GetError());
    return nullptr;
  }
  // Half the phone's size, matching kMinimumScale; the cast truncates.
  Sdl::get().SDL_SetWindowMinimumSize(shell->impl_->window,
                                      static_cast<int>(host.widthPoints() * kMinimumScale),
                                      static_cast<int>(host.heightPoints() * kMinimumScale));
  // The canvas is measured in points and holds pixels at scale_, so its pixel size matches the
  // window's.
  shell->canvas_ = std::make_unique<Canvas>(host.widthPoints(), host.heightPoints(), shell->scale_);
  // Needed for SDL_TEXTINPUT events to arrive; the destructor stops it.
  Sdl::get().SDL_StartTextInput();
  shell->redraw();
  return shell;
}

Shell::~Shell() {
  if (impl_->window) {
    Sdl::get().SDL_StopTextInput();
    Sdl::get().SDL_DestroyWindow(impl_->window);
  }
  if (impl_->ownsVideo) {
    Sdl::get().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Nothing else of SDL in use: let it release everything (its D-Bus connection too).
    if (Sdl::get().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) Sdl::get().SDL_Quit();
  }
}

double Shell::scaleToFit(double widthPoints, double heightPoints, int displayWidth,
                         int displayHeight) {
  // Scale 2 wins whenever it fits, so a large display never enlarges the window beyond 2.
  if (widthPoints * kScale <= displayWidth && heightPoints * kScale <= displayHeight) return kScale;
  // Guards the divisions below against zero or negative sizes.
  if (widthPoints <= 0 || heightPoints <= 0) return kScale;
  return snapped(std::min(displayWidth / widthPoints, displayHeight / heightPoints));
}

void Shell::resized(int width, int height) {
  // Capped at 3. Dragged to 700 x 1000 for a 320 x 568 phone, the ratios are 2.19 and 1.76; 1.76
  // snaps to 1.75, so the window is set to 560 x 994, keeping the phone's proportions.
  double scale =
      std::min(snapped(std::min(width / host_.widthPoints(), height / host_.heightPoints())), 3.0);
  int w = static_cast<int>(std::lround(host_.widthPoints() * scale));
  int h = static_cast<int>(std::lround(host_.heightPoints() * scale));
  if (w != width || h != height) Sdl::get().SDL_SetWindowSize(impl_->window, w, h);
  // Exact comparison works because snapped scales are whole multiples of 0.25, which doubles hold
  // exactly; the canvas is rebuilt only when the scale really changed.
  if (scale != scale_) {
    scale_ = scale;
    canvas_ = std::make_unique<Canvas>(host_.widthPoints(), host_.heightPoints(), scale_);
  }
  needsRedraw_ = true;
}

uint32_t Shell::windowId() const {
  // 0 when no window is open.
  return impl_->window ? Sdl::get().SDL_GetWindowID(impl_->window) : 0;
}

void Shell::redraw() {
  if (!impl_->window) return;
  // Cleared to opaque black every frame, so the host always draws over a fresh background.
  canvas_->clear({0, 0, 0, 1});
  host_.draw(*canvas_);
  // The window owns this surface; it is not freed here.
  SDL_Surface* target = Sdl::get().SDL_GetWindowSurface(impl_->window);
  // cairo's ARGB32 is SDL's ARGB8888 on little-endian machines: blit without conversion.
  SDL_Surface* frame = Sdl::get().SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(canvas_->pixels()), canvas_->pixelWidth(), canvas_->pixelHeight(), 32,
      canvas_->strideBytes(), SDL_PIXELFORMAT_ARGB8888);
  if (target && frame) {
    // With no blending, the frame's pixels replace the window's rather than mixing with them.
    Sdl::get().SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    Sdl::get().SDL_UpperBlit(frame, nullptr, target, nullptr);
    Sdl::get().SDL_UpdateWindowSurface(impl_->window);
  }
  // Frees only the wrapper: SDL does not free pixel memory it was handed, so the canvas keeps its
  // buffer.
  if (frame) Sdl::get().SDL_FreeSurface(frame);
  needsRedraw_ = false;
  // pump paces the next redraw from this time.
  lastFrame_ = seconds();
  ++frames_;
}

bool Shell::writeFrame(const std::string& path, Error* error) const {
  return canvas_->writePng(path, error);
}

bool Shell::handle(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  // Window pixels to points: at scale 1.75, x = 350 becomes 200.
  auto pt = [this](int v) { return v / scale_; };
  switch (e.type) {
    case SDL_QUIT:
      // Once closed_ is set, pump answers false.
      closed_ = true;
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN)
        needsRedraw_ = true;
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized(e.window.data1, e.window.data2);
      return true;
    case SDL_MOUSEBUTTONDOWN:
      // A second right press during a pinch falls through to the left-button test and is ignored;
      // the start height anchors pinchChanged.
      if (e.button.button == SDL_BUTTON_RIGHT && !pinching_) {
        pinching_ = true;
        pinchStartY_ = pt(e.button.y);
        host_.pinchBegan(pt(e.button.x), pt(e.button.y));
        return true;
      }
      // Other buttons go unhandled, and returning false asks pump for no redraw.
      if (e.button.button != SDL_BUTTON_LEFT) return false;
      pressed_ = true;
      // SDL timestamps are milliseconds; the host is given seconds.
      host_.inputAt(e.button.timestamp / 1000.0);
      host_.touchBegan(pt(e.button.x), pt(e.button.y));
      return true;
    case SDL_MOUSEMOTION:
      // Motion with no button held is not handled.
      if (!pressed_ && !pinching_) return false;
      if (pressed_) {
        host_.inputAt(e.motion.timestamp / 1000.0);
        host_.touchMoved(pt(e.motion.x), pt(e.motion.y));
      }
      // Dragging up spreads the fingers: every 100 points doubles the scale.
      if (pinching_) host_.pinchChanged(std::pow(2.0, (pinchStartY_ - pt(e.motion.y)) / 100));
      return true;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_RIGHT && pinching_) {
        pinching_ = false;
        host_.pinchEnded();
        return true;
      }
      // A left release with no matching press is ignored.
      if (e.button.button != SDL_BUTTON_LEFT || !pressed_) return false;
      pressed_ = false;
      host_.inputAt(e.button.timestamp / 1000.0);
      host_.touchEnded(pt(e.button.x), pt(e.button.y));
      return true;
    case SDL_MOUSEWHEEL: {
      int mx = 0, my = 0;
      // The pointer position is read from the current mouse state.
      Sdl::get().SDL_GetMouseState(&mx, &my);
      double dy = e.wheel.preciseY, dx = e.wheel.preciseX;
      // Negated so that the sign means the same direction whatever the system's scroll direction
      // setting.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      if (Sdl::get().SDL_GetModState() & KMOD_CTRL) {
        // Each notch scales by 1.1: dy = -2 gives 1 / 1.21, about 0.83.
        host_.pinch(pt(mx), pt(my), std::pow(1.1, dy));
      } else {
        // Wheel up moves the content down.
        host_.scroll(pt(mx), pt(my), -dx * kPointsPerWheelNotch, -dy * kPointsPerWheelNotch);
      }
      return true;
    }
    case SDL_TEXTINPUT:
      host_.textInput(e.text.text);
      return true;
    case SDL_KEYDOWN:
      // Ctrl+Q quits, as desktop programs do.
      if (e.key.keysym.sym == SDLK_q && (e.key.keysym.mod & KMOD_CTRL)) {
        closed_ = true;
        return true;
      }
      switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          host_.key(Key::Return);
          return true;
        case SDLK_BACKSPACE:
          host_.key(Key::Backspace);
          return true;
        case SDLK_TAB:
          host_.key(Key::Tab);
          return true;
        case SDLK_ESCAPE:
          host_.key(Key::Escape);
          return true;
        case SDLK_LEFT:
          host_.key(Key::Left);
          return true;
        case SDLK_RIGHT:
          host_.key(Key::Right);
          return true;
        case SDLK_UP:
          host_.key(Key::Up);
          return true;
        case SDLK_DOWN:
          host_.key(Key::Down);
          return true;
        // Other keys are left unhandled; typed characters arrive separately as SDL_TEXTINPUT.
        default:
          return false;
      }
    default:
      return false;
  }
}

void Shell::interruptPump() {
  Sdl& sdl = Sdl::get();
  if (!sdl.loaded) return;
  SDL_Event event{};
  event.type = SDL_USEREVENT;  // handled as nothing: it only ends the wait
  sdl.SDL_PushEvent(&event);
}

bool Shell::pump(double maxWaitSeconds) {
  if (closed_) return false;
  bool animating = host_.isAnimating();
  // A negative wait becomes 0, meaning a plain poll.
  double wait = std::max(0.0, maxWaitSeconds);
  if (animating || needsRedraw_) {
    // While animating or owing a redraw, the wait shrinks to when the next frame is due;
    // lastFrame_ starts at -1, so the first pump does not wait.
    double next = lastFrame_ + kFrame - seconds();
    wait = std::min(wait, std::max(0.0, next));
  }
  SDL_Event event;
  // Rounded up so a 0.1 ms wait still blocks for 1 ms; only a wait of exactly zero polls without
  // blocking.
  int waitMs = static_cast<int>(std::ceil(wait * 1000));
  bool got = waitMs > 0 ? Sdl::get().SDL_WaitEventTimeout(&event, waitMs)
                        : Sdl::get().SDL_PollEvent(&event);
  // After the first event, everything already queued is drained without waiting.
  while (got) {
    // Any event handle answers true for marks the window for redraw.
    if (handle(&event)) needsRedraw_ = true;
    got = Sdl::get().SDL_PollEvent(&event);
  }
  // A close seen while handling stops the pump before anything is drawn.
  if (closed_) return false;
  // isAnimating is asked both before and after the events, so an animation that starts or ends
  // during handling still gets a frame.
  if (needsRedraw_ || animating || host_.isAnimating() || host_.hasChanges()) {
    // The 0.9 margin lets a frame due about 1.7 ms from now draw at once; an earlier one is
    // postponed by keeping needsRedraw_ set for the next pump.
    if (seconds() - lastFrame_ >= kFrame * 0.9)
      redraw();
    else
      needsRedraw_ = true;
  }
  return true;
}

}  // namespace rg::render
