#pragma once
// Drives screens in tests on the manual clock: starts a screen (or a whole window), finds views
// by text, tag or accessibility identifier, taps through hit testing (a hidden, transparent or
// covered control cannot be tapped), drags and turns the mouse wheel through the window's own
// input path, types, scrolls, zooms, answers alerts and advances time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/kits/standins/MessageComposeViewController.h"
#include "platform/ui/Alert.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace rg {
class ImageView;
class Label;
}  // namespace rg
namespace rg::render {
class WindowHost;
}  // namespace rg::render
namespace rg::kits {
struct Hand;
}  // namespace rg::kits

namespace rg::testing {

struct AlertInfo {
  std::string title, message;
  std::vector<std::string> buttons;
};

class UIDriver {
 public:
  // Installs the manual clock on the main run loop (one clock for the whole test program, so
  // time only moves forward), dismisses alerts left from before it, sets the screen size and
  // makes a key window.
  explicit UIDriver(Size screen = {320, 568});
  // Removes the window and its alerts, hides the keyboard and runs what is left on the clock.
  ~UIDriver();
  UIDriver(const UIDriver&) = delete;
  UIDriver& operator=(const UIDriver&) = delete;

  static ManualClock& clock();
  const std::shared_ptr<Window>& window() const { return window_; }

  // The window's root screen (its lifecycle runs: load, will appear, did appear).
  void start(ViewControllerPtr root);
  // The screen inside a new navigation controller, which becomes the root.
  std::shared_ptr<NavigationController> startInNavigation(ViewControllerPtr root);
  // The visible screen (following presentations and navigation stacks).
  ViewControllerPtr visibleScreen() const { return window_->visibleViewController(); }

  // Time: main-queue tasks run, then layout; advance moves the clock, firing timers, delayed
  // tasks and animation ends in time order (a hair more than asked, so that steps add up to
  // their sum despite rounding). Finding and acting settle first.
  void settle() const;
  void advance(double seconds);
  // Advances in steps of `step` until the condition holds or `maxSeconds` of clock time passed,
  // letting work under way on the global queue (an answer on its way) finish in real time before
  // each step; then waits as long again in real time for work on other threads (the loop wakes
  // when such work ends). When the condition never holds the test fails, naming `what` and
  // showing the window.
  bool runUntil(const std::string& what, const std::function<bool()>& condition,
                double maxSeconds = 10, double step = 0.05);
  bool runUntil(const std::function<bool()>& condition, double maxSeconds = 10, double step = 0.05);
  // Lets `seconds` pass on the clock in the steps of runUntil, work under way on a worker (an
  // answer on its way) ending before the clock moves on and before it returns, to show that
  // something (a late answer, a poll) does not happen; never fails. It waits in real time only
  // while such work is under way, never for what is not coming.
  void idle(double seconds);

  // Finding. Only views a person could see count: in the window, not hidden (nor any
  // superview), not transparent, and inside the window and every clipping superview.
  bool isVisible(const View* view) const;
  // Labels, button titles, text field text or placeholder, text view text, equal to `text`.
  ViewPtr findByText(const std::string& text) const;
  std::vector<ViewPtr> findAllByText(const std::string& text) const;
  ViewPtr findByTag(int tag) const;
  ViewPtr findByAccessibilityIdentifier(const std::string& id) const;
  template <class T>
  std::shared_ptr<T> findFirst(const std::function<bool(T&)>& pred = {}) const {
    for (auto& v : visibleViews())
      if (auto t = std::dynamic_pointer_cast<T>(v); t && (!pred || pred(*t))) return t;
    return nullptr;
  }
  // Every visible view, front-most first.
  std::vector<ViewPtr> visibleViews() const;
  // The visible texts, front-most first (for failure messages).
  std::vector<std::string> visibleTexts() const;
  // What keeps a visible label from showing its whole text, "" when nothing does: a text longer
  // than the label at the size it is drawn (cut short), a clipping superview or the window's edge
  // cutting into the text, or a visible view in front of the label painting over the text.
  std::string whatCuts(const Label& label) const;
  // What keeps a view (a field being typed in) from being in sight whole, "" when nothing does:
  // it or a superview hidden or transparent, a clipping superview or the window's edge cutting
  // into it, the keyboard or the toolbar riding on it lying over it, or a visible view in front
  // painting over it.
  std::string whatHides(const View& view) const;

  // Acting. A tap goes to the window point through hit testing; tapping a view taps the centre
  // of its visible part and answers whether that view (or a view inside it, or one of its
  // superviews) handled the tap.
  bool tapAt(Point windowPoint);
  bool tap(const ViewPtr& view);
  bool tapText(const std::string& text);
  bool tapRow(const std::shared_ptr<TableView>& table, const IndexPath& ip);
  // Typing goes to the first responder; typeInto taps the field first.
  bool type(const std::string& text);
  bool typeInto(const ViewPtr& field, const std::string& text);
  bool deleteBackward(int count = 1);
  bool pressReturn();
  void scroll(const std::shared_ptr<ScrollView>& view, Point translation);
  void zoom(const std::shared_ptr<ScrollView>& view, double scale);
  // Gestures on a view's own recognisers (the first enabled one of the kind): a pan moves by
  // `translation` in two steps; a long press holds for its minimum duration on the clock; a
  // pinch ends at `scale`. Each answers whether a recogniser took it.
  bool pan(const ViewPtr& view, Point translation);
  bool longPress(const ViewPtr& view);
  bool pinch(const ViewPtr& view, double scale);
  // A finger through the window's own input path (the window shell's, as the mouse gives it):
  // pressed at `from`, moved to `to` in steps and lifted. What takes it is what the window
  // finds under the finger: a pan recogniser, a list row's swipe, a scroll view that moves that
  // way (its content follows the finger, then it decelerates on the clock), or a tap when it
  // moved too little. Over `seconds` on the clock, the moves evenly spread; over none, the finger
  // lifts with no speed (a paged view then rests on the nearest page, a flick turns one).
  void drag(Point from, Point to, double seconds = 0);
  // From the middle of the view's part in sight; false when none is in sight.
  bool drag(const ViewPtr& from, Point translation, double seconds = 0);
  // The mouse wheel turned by `notches` over a window point or the middle of a view, as the
  // window shell turns it (positive: towards the person, showing what lies below).
  void wheel(Point at, double notches);
  bool wheel(const ViewPtr& over, double notches);
  // Ctrl + wheel over a window point, as the window shell turns it: one pinch about the point
  // whose steps scale by `steps` in turn (above 1 spreads the fingers); it goes to what the
  // window finds under the point (a pinch recogniser, a zooming scroll view) and ends once the
  // wheel rests, which the clock is moved past.
  void wheelPinch(Point at, const std::vector<double>& steps);

  // The kits' controls, as a person uses them (through hit testing where there is a button):
  // the keyboard toolbar's "previous", "next" or "done"; the visible date picker's wheels turned
  // to a date, and a wheel of the visible picker turned to the row showing a text, by drags and
  // taps until the wheels rest there (see KitSteps); a picture (file bytes) held up to the
  // running barcode reader, read on the next main-queue turn; the composer's answer. Each answers
  // false when there is nothing to act on.
  bool tapKeyboardToolbar(const std::string& which);
  bool chooseDate(dates::Date date);
  bool pickRow(const std::string& text);
  bool showToBarcodeReader(const std::string& pictureBytes);
  bool answerMessageComposer(kits::MessageComposeResult result);

  // Alerts and overlays.
  std::vector<AlertInfo> visibleAlerts() const;
  // Taps the button of that title on the front-most alert that has one (through hit testing).
  bool answerAlert(const std::string& buttonTitle);
  // Overlay views on the window now (alerts, progress, toasts), front-most first.
  std::vector<ViewPtr> visibleOverlays() const;

  // A tree dump for failure messages.
  std::string describe() const;

 private:
  // How long work on a worker may make no progress before the clock moves on without it.
  static constexpr double kStallSeconds = 2;
  // The clock in steps until the condition holds (true) or `maxSeconds` passed (false); see
  // runUntil.
  bool runClock(const std::function<bool()>& condition, double maxSeconds, double step);
  // The driver's taps, drags and waits, as the kits' steps use a person's hand.
  kits::Hand hand();

  std::shared_ptr<Window> window_;
  // The window's input path: presses, moves and wheel turns go where the window shell sends them.
  std::unique_ptr<render::WindowHost> host_;
};

// The text a view shows, if it is a text-showing view.
std::optional<std::string> shownText(const View& view);
// "" when a picture view draws its picture at the picture's own proportions, else how the picture
// is stretched (a picture scaled to fill a box of other proportions squashes what is round in it).
std::string howStretched(const ImageView& view);

}  // namespace rg::testing
