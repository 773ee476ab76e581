#include "platform/testing/UIDriver.h"

#include "platform/kits/standins/KitSteps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <typeinfo>

#include <gtest/gtest.h>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/WindowHost.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasure.h"

namespace rg::testing {

namespace {

std::shared_ptr<ManualClock>& sharedClock() {
  static std::shared_ptr<ManualClock> clock;
  return clock;
}

void collect(const ViewPtr& v, std::vector<ViewPtr>& out) {
  // Front-most first: later subviews are in front of earlier ones and of their superview.
  auto subs = v->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) collect(*it, out);
  out.push_back(v);
}

}  // namespace

std::optional<std::string> shownText(const View& view) {
  if (auto l = dynamic_cast<const Label*>(&view); l && !l->text().empty()) return l->text();
  return std::nullopt;
}

std::string howStretched(const ImageView& view) {
  const auto& image = view.image();
  if (!image || view.contentMode() != ContentMode::ScaleToFill) return "";
  const Size picture = image->size(), box = view.bounds().size;
  if (picture.width <= 0 || picture.height <= 0) return "";
  const double across = box.width / picture.width, down = box.height / picture.height;
  if (std::abs(across - down) <= 0.02 * std::max(across, down)) return "";
  std::ostringstream out;
  out << "a " << picture.width << " x " << picture.height << " picture in a " << box.width << " x "
      << box.height << " box, scaled by " << across << " across and " << down << " down";
  return out.str();
}

ManualClock& UIDriver::clock() {
  auto& c = sharedClock();
  if (!c) {
    c = std::make_shared<ManualClock>();
    RunLoop::main().setClock(c);
  } else if (&RunLoop::main().clock() != c.get()) {
    RunLoop::main().setClock(c);
  }
  return *c;
}

UIDriver::UIDriver(Size screen) {
  clock();
  // An alert raised after the last driver went (a late answer met by a screen that the ending
  // test still held) is on no window of this test: left in the list, it would end this test's
  // first wait for an alert before anything happened. Its buttons' closures do not run.
  for (auto& a : Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
  Screen::main().setSize(screen);
  Screen::main().setScale(2);
  Keyboard::shared().reset();
  window_ = std::make_shared<Window>(Screen::main().bounds());
  window_->makeKeyAndVisible();
  host_ = std::make_unique<render::WindowHost>(window_);
  settle();
}

UIDriver::~UIDriver() {
  host_.reset();
  for (auto& a : Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
  window_->endEditing(true);
  if (window_->rootViewController()) window_->setRootViewController(nullptr);
  for (auto& s : std::vector(window_->subviews())) s->removeFromSuperview();
  // Leftover delayed work of this test runs now, not in the next one.
  clock().advance(120);
  RunLoop::main().drain();
  Keyboard::shared().reset();
  Screen::main().setSize({320, 568});
}

void UIDriver::start(ViewControllerPtr root) {
  window_->setRootViewController(std::move(root));
  settle();
}

std::shared_ptr<NavigationController> UIDriver::startInNavigation(ViewControllerPtr root) {
  auto nav = std::make_shared<NavigationController>(std::move(root));
  start(nav);
  return nav;
}

void UIDriver::settle() const {
  RunLoop::main().drain();
  window_->layoutIfNeeded();
  RunLoop::main().drain();
  // Ends laid out: work from a worker run by the last drain (a picture, an answer) may have
  // moved views, and a tap lays the window out before it hits, so places are read as it sees them.
  window_->layoutIfNeeded();
}

void UIDriver::advance(double seconds) {
  settle();
  clock().advance(seconds + 1e-7);
  settle();
}

bool UIDriver::runUntil(const std::function<bool()>& condition, double maxSeconds, double step) {
  return runUntil("the condition", condition, maxSeconds, step);
}

bool UIDriver::runUntil(const std::string& what, const std::function<bool()>& condition,
                        double maxSeconds, double step) {
  if (runClock(condition, maxSeconds, step)) return true;
  // What waits on a worker thread or a real server does not follow the manual clock; the main
  // loop wakes as soon as such work ends, so this wait lasts only as long as the work does.
  if (condition() || RunLoop::main().runUntil(condition, maxSeconds)) return true;
  ADD_FAILURE() << "waited " << maxSeconds << " s on the clock and as long in real time for "
                << what << ", which never came; the window shows:\n"
                << describe();
  return false;
}

bool UIDriver::runClock(const std::function<bool()>& condition, double maxSeconds, double step) {
  settle();
  // Work under way on a worker (an answer on its way) is waited for in real time before the clock
  // moves on, so the clock never runs ahead of answers however slow the machine is. Work that
  // makes no progress for a while (a stalled download), or keeps coming for longer than the wait
  // as a whole, holds the clock no longer.
  const auto started = std::chrono::steady_clock::now();
  auto realSeconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  size_t seen = globalWorkUnderWay();
  bool stalled = false;
  for (double t = 0; t <= maxSeconds + 1e-9;) {
    if (condition()) return true;
    if (const size_t now = globalWorkUnderWay(); now != seen) {
      seen = now;
      stalled = false;
    }
    if (seen > 0 && !stalled && realSeconds() < maxSeconds) {
      // A condition that held is not asked again (it may act).
      bool held = false;
      stalled = !RunLoop::main().runUntil(
          [&] { return globalWorkUnderWay() != seen || (held = condition()); }, kStallSeconds);
      if (held) return true;
      settle();
      continue;
    }
    advance(step);
    t += step;
  }
  return false;
}

void UIDriver::idle(double seconds) {
  runClock([] { return false; }, seconds, 0.05);
  // What the last steps started on a worker ends before the caller looks.
  RunLoop::main().runUntil([] { return globalWorkUnderWay() == 0; }, kStallSeconds);
  settle();
}

bool UIDriver::isVisible(const View* view) const {
  if (!view || view->window() != window_.get()) return false;
  Rect visible = view->convertRectToView(view->bounds(), nullptr);
  for (const View* v = view; v; v = v->superview()) {
    if (v->isHidden() || v->alpha() < 0.01) return false;
    if (v != view && v->clipsToBounds())
      visible = visible.intersection(v->convertRectToView(v->bounds(), nullptr));
  }
  visible = visible.intersection(window_->bounds());
  return !visible.isEmpty();
}

std::vector<ViewPtr> UIDriver::visibleViews() const {
  settle();
  std::vector<ViewPtr> all, out;
  collect(window_, all);
  for (auto& v : all)
    if (isVisible(v.get())) out.push_back(v);
  return out;
}

std::vector<std::string> UIDriver::visibleTexts() const {
  std::vector<std::string> out;
  for (auto& v : visibleViews())
    if (auto t = shownText(*v)) out.push_back(*t);
  return out;
}

namespace {

std::string named(const View& view, const Rect& box) {
  std::ostringstream out;
  out << typeid(view).name() << " at (" << box.x() << ", " << box.y() << ", " << box.width() << ", "
      << box.height() << ")";
  return out.str();
}

// Whether a view draws anything of its own (not only its subviews).
bool paints(const View& view) {
  if (view.backgroundColor().a > 0.01 || view.layer().borderWidth > 0) return true;
  if (auto image = dynamic_cast<const ImageView*>(&view)) return image->image() != nullptr;
  return shownText(view).has_value();
}

}  // namespace

std::string UIDriver::whatCuts(const Label& label) const {
  auto views = visibleViews();
  auto self = std::find_if(views.begin(), views.end(), [&](auto& v) { return v.get() == &label; });
  if (self == views.end()) return "the label is not visible";
  constexpr double kHair = 0.01;
  const Font font = label.displayFont();
  const double width = label.bounds().size.width;
  auto cutShort = [&] {
    if (label.numberOfLines() == 1)
      return textmeasure::singleLine(label.text(), font).width > width + kHair;
    const double whole = textmeasure::wrapped(label.text(), font, width).height;
    return whole > label.bounds().size.height + kHair ||
           whole > textmeasure::wrapped(label.text(), font, width, label.numberOfLines()).height +
                       kHair;
  };
  if (cutShort()) return "\"" + label.text() + "\" is longer than its label";

  auto shown = [&](const View& v) {
    Rect box = v.convertRectToView(v.bounds(), nullptr).intersection(window_->bounds());
    for (const View* s = v.superview(); s; s = s->superview())
      if (s->clipsToBounds()) box = box.intersection(s->convertRectToView(s->bounds(), nullptr));
    return box;
  };
  const Rect text = label.convertRectToView(label.textRect(), nullptr);
  const std::string drawn = "\"" + label.text() + "\" drawn in " + named(label, text);
  const Rect left = text.intersection(shown(label));
  if (left.width() < text.width() - kHair || left.height() < text.height() - kHair)
    return drawn + " is clipped to " + named(label, left);
  // Views before the label, save its own subviews, are drawn after it.
  for (auto it = views.begin(); it != self; ++it) {
    const View& front = **it;
    if (front.isDescendantOfView(&label) || !paints(front)) continue;
    const Rect over = shown(front).intersection(text);
    if (over.width() > kHair && over.height() > kHair)
      return drawn + " is covered by " + named(front, shown(front));
  }
  return "";
}

std::string UIDriver::whatHides(const View& view) const {
  settle();
  constexpr double kHair = 0.01;
  const Rect box = view.convertRectToView(view.bounds(), nullptr);
  const std::string what = named(view, box);
  if (view.window() != window_.get()) return what + " is not in the window";
  for (const View* v = &view; v; v = v->superview())
    if (v->isHidden() || v->alpha() < 0.01) {
      const Rect at = v->convertRectToView(v->bounds(), nullptr);
      return what + (v == &view ? " is" : " is inside " + named(*v, at) + ", which is") +
             (v->isHidden() ? " hidden" : " transparent");
    }
  Rect left = box.intersection(window_->bounds());
  for (const View* s = view.superview(); s; s = s->superview())
    if (s->clipsToBounds()) left = left.intersection(s->convertRectToView(s->bounds(), nullptr));
  if (left.width() < box.width() - kHair || left.height() < box.height() - kHair)
    return what + " is clipped to " + named(view, left);
  const Rect keys = box.intersection(Keyboard::shared().coveredFrame());
  if (keys.width() > kHair && keys.height() > kHair)
    return what + " lies under the keyboard or its toolbar, which cover " + named(view, keys);
  // Views before it, save its own subviews, are drawn after it.
  auto views = visibleViews();
  auto self = std::find_if(views.begin(), views.end(), [&](auto& v) { return v.get() == &view; });
  for (auto it = views.begin(); it != self; ++it) {
    const View& front = **it;
    if (front.isDescendantOfView(&view) || !paints(front)) continue;
    Rect shown = front.convertRectToView(front.bounds(), nullptr).intersection(window_->bounds());
    for (const View* s = front.superview(); s; s = s->superview())
      if (s->clipsToBounds())
        shown = shown.intersection(s->convertRectToView(s->bounds(), nullptr));
    const Rect over = shown.intersection(box);
    if (over.width() > kHair && over.height() > kHair)
      return what + " is covered by " + named(front, shown);
  }
  return "";
}

ViewPtr UIDriver::findByText(const std::string& text) const {
  auto all = findAllByText(text);
  return all.empty() ? nullptr : all.front();
}

std::vector<ViewPtr> UIDriver::findAllByText(const std::string& text) const {
  std::vector<ViewPtr> out;
  for (auto& v : visibleViews())
    if (auto t = shownText(*v); t && *t == text) out.push_back(v);
  return out;
}

ViewPtr UIDriver::findByTag(int tag) const {
  for (auto& v : visibleViews())
    if (v->tag() == tag) return v;
  return nullptr;
}

ViewPtr UIDriver::findByAccessibilityIdentifier(const std::string& id) const {
  for (auto& v : visibleViews())
    if (v->accessibilityIdentifier() == id) return v;
  return nullptr;
}

bool UIDriver::tapAt(Point p) {
  settle();
  auto handled = window_->sendTap(p);
  settle();
  return handled != nullptr;
}

bool UIDriver::tap(const ViewPtr& view) {
  settle();
  if (!isVisible(view.get())) return false;
  const Point at = view->visibleRectInWindow().center();
  auto handled = window_->sendTap(at);
  // Judged as the tap found the views: the work it starts may answer during the settle below and
  // move the tapped view (a reloaded table puts the tapped row's cell back in its pool).
  bool reached = handled && (handled->isDescendantOfView(view.get()) ||
                             view->isDescendantOfView(handled.get()));
  settle();
  // Said where it went, so that a test failing on a covered control shows what covered it.
  if (!reached) {
    // Named first: typeid of a call's result is evaluated, and the compiler warns of it.
    const View& tapped = *view;
    const char* reachedName = "nothing";
    if (handled) {
      const View& h = *handled;
      reachedName = typeid(h).name();
    }
    std::fprintf(stderr, "UIDriver: the tap on a %s at (%g, %g) reached %s\n",
                 typeid(tapped).name(), at.x, at.y, reachedName);
  }
  return reached;
}

bool UIDriver::tapText(const std::string& text) {
  auto v = findByText(text);
  return v && tap(v);
}

bool UIDriver::tapRow(const std::shared_ptr<TableView>& table, const IndexPath& ip) {
  settle();
  if (!table || ip.row >= table->numberOfRowsInSection(ip.section)) return false;
  table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
  settle();
  auto cell = table->cellForRowAtIndexPath(ip);
  return cell && tap(cell);
}

bool UIDriver::type(const std::string& text) {
  settle();
  bool ok = Keyboard::shared().type(text);
  settle();
  return ok;
}

bool UIDriver::typeInto(const ViewPtr& field, const std::string& text) {
  if (!tap(field)) return false;
  if (!field->isFirstResponder()) return false;
  return type(text);
}

bool UIDriver::deleteBackward(int count) {
  settle();
  bool ok = Keyboard::shared().deleteBackward(count);
  settle();
  return ok;
}

bool UIDriver::pressReturn() {
  settle();
  bool ok = Keyboard::shared().pressReturn();
  settle();
  return ok;
}

void UIDriver::scroll(const std::shared_ptr<ScrollView>& view, Point translation) {
  settle();
  if (!isVisible(view.get())) return;
  view->drag(translation);
  settle();
}

void UIDriver::zoom(const std::shared_ptr<ScrollView>& view, double scale) {
  settle();
  if (!isVisible(view.get())) return;
  view->zoom(scale);
  settle();
}

namespace {
template <class G>
std::shared_ptr<G> recogniser(const ViewPtr& view) {
  for (auto& g : view->gestureRecognizers())
    if (auto typed = std::dynamic_pointer_cast<G>(g); typed && typed->isEnabled()) return typed;
  return nullptr;
}
}  // namespace

bool UIDriver::pan(const ViewPtr& view, Point translation) {
  settle();
  auto g = recogniser<PanGestureRecognizer>(view);
  if (!g || !isVisible(view.get())) return false;
  Point start = view->convertPointToView(view->bounds().center(), nullptr);
  auto at = [&](double k) {
    return Point{start.x + translation.x * k, start.y + translation.y * k};
  };
  Point half{translation.x / 2, translation.y / 2};
  if (!g->deliverPan(GestureState::Began, start, {0, 0}, {0, 0}, view.get())) return false;
  g->deliverPan(GestureState::Changed, at(0.5), half, {half.x / 0.1, half.y / 0.1}, view.get());
  g->deliverPan(GestureState::Changed, at(1), translation, {half.x / 0.1, half.y / 0.1},
                view.get());
  g->deliverPan(GestureState::Ended, at(1), translation, {0, 0}, view.get());
  settle();
  return true;
}

bool UIDriver::longPress(const ViewPtr& view) {
  settle();
  auto g = recogniser<LongPressGestureRecognizer>(view);
  if (!g || !isVisible(view.get())) return false;
  Point p = view->convertPointToView(view->bounds().center(), nullptr);
  advance(g->minimumPressDuration);
  if (!g->deliver(GestureState::Began, p, view.get())) return false;
  g->deliver(GestureState::Ended, p, view.get());
  settle();
  return true;
}

bool UIDriver::pinch(const ViewPtr& view, double scale) {
  settle();
  auto g = recogniser<PinchGestureRecognizer>(view);
  if (!g || !isVisible(view.get())) return false;
  Point p = view->convertPointToView(view->bounds().center(), nullptr);
  g->scale = 1;
  if (!g->deliver(GestureState::Began, p, view.get())) return false;
  g->scale = scale;
  g->deliver(GestureState::Changed, p, view.get());
  g->deliver(GestureState::Ended, p, view.get());
  settle();
  return true;
}

void UIDriver::drag(Point from, Point to, double seconds) {
  settle();
  // A few moves, as the mouse reports them, so that what follows the finger is seen to.
  constexpr int kMoves = 4;
  host_->touchBegan(from.x, from.y);
  for (int i = 1; i <= kMoves; ++i) {
    if (seconds > 0) advance(seconds / kMoves);
    const double f = static_cast<double>(i) / kMoves;
    host_->touchMoved(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
  }
  host_->touchEnded(to.x, to.y);
  settle();
}

namespace {
// The middle of the part of a view in sight, in window coordinates.
std::optional<Point> middleInSight(const View& view) {
  const Rect r = view.visibleRectInWindow();
  if (r.isEmpty()) return std::nullopt;
  return r.center();
}
}  // namespace

bool UIDriver::drag(const ViewPtr& from, Point translation, double seconds) {
  settle();
  if (!from || !isVisible(from.get())) return false;
  auto start = middleInSight(*from);
  if (!start) return false;
  drag(*start, {start->x + translation.x, start->y + translation.y}, seconds);
  return true;
}

void UIDriver::wheel(Point at, double notches) {
  settle();
  host_->scroll(at.x, at.y, 0, notches * render::kPointsPerWheelNotch);
  settle();
}

void UIDriver::wheelPinch(Point at, const std::vector<double>& steps) {
  settle();
  for (double scale : steps) {
    host_->pinch(at.x, at.y, scale);
    settle();
  }
  advance(render::kWheelPinchRest);
}

bool UIDriver::wheel(const ViewPtr& over, double notches) {
  settle();
  if (!over || !isVisible(over.get())) return false;
  auto at = middleInSight(*over);
  if (!at) return false;
  wheel(*at, notches);
  return true;
}

std::vector<AlertInfo> UIDriver::visibleAlerts() const {
  std::vector<AlertInfo> out;
  for (auto& a : Alert::visibleAlerts())
    out.push_back({a->title(), a->message(), a->buttonTitles()});
  return out;
}

bool UIDriver::answerAlert(const std::string& buttonTitle) {
  auto alerts = Alert::visibleAlerts();
  for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
    auto titles = (*it)->buttonTitles();
    auto pos = std::find(titles.begin(), titles.end(), buttonTitle);
    if (pos == titles.end()) continue;
    return tap((*it)->buttonView(static_cast<int>(pos - titles.begin())));
  }
  return false;
}

std::vector<ViewPtr> UIDriver::visibleOverlays() const {
  std::vector<ViewPtr> out;
  auto subs = window_->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (window_->isOverlay(it->get()) && isVisible(it->get())) out.push_back(*it);
  return out;
}

std::string UIDriver::describe() const {
  std::ostringstream out;
  std::function<void(const ViewPtr&, int)> walk = [&](const ViewPtr& v, int depth) {
    Rect f = v->frame();
    const View& view = *v;  // named: typeid of a call's result warns
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << typeid(view).name() << " (" << f.x()
        << "," << f.y() << " " << f.width() << "x" << f.height() << ")";
    if (v->isHidden()) out << " hidden";
    if (v->alpha() < 1) out << " alpha=" << v->alpha();
    if (v->tag()) out << " tag=" << v->tag();
    if (auto t = shownText(*v)) out << " \"" << *t << "\"";
    out << "\n";
    for (auto& s : v->subviews()) walk(s, depth + 1);
  };
  walk(window_, 0);
  return out.str();
}

bool UIDriver::tapKeyboardToolbar(const std::string& which) {
  settle();
  auto button = kits::KitSteps::keyboardToolbarButton(which);
  if (!button) return false;
  // Outside the window's tree: hit-test the toolbar itself, as the window shell does.
  View* bar = button.get();
  while (bar->superview()) bar = bar->superview();
  Point p = button->convertPointToView(button->bounds().center(), bar);
  for (ViewPtr hit = bar->hitTest(p); hit; hit = hit->superviewPtr()) {
    if (hit->handleTap(hit->convertPointFromView(p, bar))) {
      settle();
      return true;
    }
    if (hit.get() == bar) break;
  }
  return false;
}

namespace {
// How long a wheel may take to come to rest after a gesture.
constexpr double kWheelRest = 2;
}  // namespace

kits::Hand UIDriver::hand() {
  return {[this](Point p) { return tapAt(p); }, [this](Point from, Point to) { drag(from, to); },
          [this](const std::function<bool()>& done) { return runClock(done, kWheelRest, 0.05); }};
}

bool UIDriver::chooseDate(dates::Date date) {
  settle();
  bool chosen = kits::KitSteps::chooseDate(*window_, date, hand());
  settle();
  return chosen;
}

bool UIDriver::pickRow(const std::string& text) {
  settle();
  bool picked = kits::KitSteps::pickRow(*window_, text, hand());
  settle();
  return picked;
}

bool UIDriver::showToBarcodeReader(const std::string& pictureBytes) {
  settle();
  bool shown = kits::KitSteps::showToBarcodeReader(pictureBytes);
  settle();
  return shown;
}

bool UIDriver::answerMessageComposer(kits::MessageComposeResult result) {
  settle();
  auto composer = kits::KitSteps::visibleComposer(*window_);
  if (!composer) return false;
  const std::string title = kits::KitSteps::composerButtonTitle(result);
  for (auto& v : findAllByText(title))
    if (v->isDescendantOfView(composer->view().get())) {
      kits::KitSteps::prepareComposer(*composer, result);
      return tap(v);
    }
  return false;
}

}  // namespace rg::testing

// Fontconfig keeps its caches until exit, which LeakSanitizer reports. The test programs'
// suppression file does not always reach them (ctest's environment), so programs that use the
// driver carry the same suppression themselves. Weak, so another copy may exist.
extern "C" __attribute__((weak, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
