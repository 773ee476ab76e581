/*
 * Builds screens: each makes its view on first use, keeps a raw pointer to its parent and owning
 * pointers to its children, and moves through Gone, Appearing, Shown and Disappearing, with begin
 * and end calls passed on to children whose views lie inside its view. Presentation climbs to the
 * outermost container and then to the top-most presented screen, links presenter and presented,
 * and adds the new view to the window. When animated, a touch shield covers the window until a
 * run-loop callback, posted after the transition time, ends both screens' appearance calls.
 * Dismissal finds the presenting screen by walking up the parents and mirrors that order. Segues
 * look up the storyboard entry, let the screen veto and prepare, then push or present; keyed
 * properties are setter and getter pairs held in a map.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace rg {

namespace {
// Length of every animated presentation and dismissal; it is used both for the animation and for
// the delayed finish, so the two end together.
constexpr double kModalDuration = 0.4;
}

// ---- Bar items

BarButtonItem::BarButtonItem(ViewPtr customView) : customView_(std::move(customView)) {}
BarButtonItem::BarButtonItem(std::string title, std::function<void()> action)
    : title_(std::move(title)), action_(std::move(action)) {}

// A custom view that is a Control gets setEnabled; any other custom view only stops taking
// touches; with no view yet, barView applies enabled_ when it makes the button.
void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  if (auto c = std::dynamic_pointer_cast<Control>(customView_))
    c->setEnabled(e);
  else if (customView_)
    customView_->setUserInteractionEnabled(e);
}

// Made once: the button built for a title is stored in customView_, so later calls answer the same
// view and setEnabled reaches it.
ViewPtr BarButtonItem::barView() {
  if (customView_) return customView_;
  auto b = std::make_shared<Button>(ButtonType::System);
  b->setTitle(title_);
  b->sizeToFit();
  // The closure captures its own copy of the action instead of this item.
  auto action = action_;
  b->addTarget(
      this,
      [action](const std::shared_ptr<Control>&) {
        if (action) action();
      },
      ControlEventTouchUpInside);
  b->setEnabled(enabled_);
  customView_ = b;
  return customView_;
}

// ---- ViewController

ViewController::ViewController() = default;

// Clears the back pointers of the view and of the children that still name this screen, so they do
// not keep the address of a destroyed screen.
ViewController::~ViewController() {
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  for (auto& c : children_)
    if (c->parent_ == this) c->parent_ = nullptr;
}

const ViewPtr& ViewController::view() {
  if (!view_) {
    // An overriding loadView that leaves view_ empty gets the base default instead, so view_ is
    // never null past this point; linking and viewDidLoad happen only on the first call.
    loadView();
    if (!view_) ViewController::loadView();
    view_->viewController_ = this;
    viewDidLoad();
  }
  return view_;
}

// Unlinks the old view only if it still names this screen, then links the new one; unlike view(),
// it does not call viewDidLoad.
void ViewController::setView(ViewPtr v) {
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  view_ = std::move(v);
  if (view_) view_->viewController_ = this;
}

// Sized to the main screen and flexible in both directions, so it follows its superview's size.
void ViewController::loadView() {
  auto v = std::make_shared<View>(Screen::main().bounds());
  v->setBackgroundColor(Color::white());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view_ = v;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {}

// Both titles are set; the navigation item's setter fires its onChange.
void ViewController::setTitle(std::string t) {
  title_ = t;
  navigationItem_.setTitle(std::move(t));
}

// Walks up the parent pointers and answers the nearest ancestor that is a NavigationController, or
// null; the screen itself is not checked.
NavigationController* ViewController::navigationController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto nav = dynamic_cast<NavigationController*>(p)) return nav;
  return nullptr;
}

// Shared form of the same lookup, built from the ancestor's shared_from_this, so that ancestor
// must already be owned by a shared_ptr.
std::shared_ptr<NavigationController> ViewController::navigationControllerPtr() const {
  auto nav = navigationController();
  return nav ? std::static_pointer_cast<NavigationController>(nav->shared_from_this()) : nullptr;
}

// Ignores null, itself and a current child. A child of another parent is detached first, which
// calls its didMoveToParentViewController(nullptr), and is then told willMove before it is stored.
// didMoveToParentViewController(this) is not called here.
void ViewController::addChildViewController(ViewControllerPtr child) {
  if (!child || child.get() == this) return;
  if (child->parent_ == this) return;
  if (child->parent_) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
  if (!parent_) return;
  // The erase below may drop the parent's only owning pointer to this screen, so this reference
  // keeps it alive through didMoveToParentViewController.
  auto keep = shared_from_this();
  auto& siblings = parent_->children_;
  siblings.erase(
      std::remove_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == this; }),
      siblings.end());
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

// ---- Appearance

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  // Keeps this screen alive while the overridable callbacks and the children's calls run, since
  // they may release its last owner.
  auto keep = shared_from_this();
  appearanceAnimated_ = animated;
  // Only Gone or Disappearing may start appearing, and only Appearing or Shown may start
  // disappearing. Any other call returns without callbacks and without reaching the children; for
  // example, begin(true) on a Shown screen does nothing.
  if (appearing && (appearanceState_ == AppearanceState::Gone ||
                    appearanceState_ == AppearanceState::Disappearing)) {
    appearanceState_ = AppearanceState::Appearing;
    // Loads the view first, so viewDidLoad always precedes viewWillAppear.
    view();
    viewWillAppear(animated);
  } else if (!appearing && (appearanceState_ == AppearanceState::Appearing ||
                            appearanceState_ == AppearanceState::Shown)) {
    appearanceState_ = AppearanceState::Disappearing;
    viewWillDisappear(animated);
  } else {
    return;
  }
  // Children whose views are inside this screen's view follow it.
  for (auto& c : std::vector(children_))
    if (c->isViewLoaded() && view_ && c->view_->isDescendantOfView(view_.get()))
      c->beginAppearanceTransition(appearing, animated);
}

// Finishes what begin started: Appearing becomes Shown with viewDidAppear, and Disappearing
// becomes Gone with viewDidDisappear, each using the animated flag that begin saved. From Gone or
// Shown it does nothing.
void ViewController::endAppearanceTransition() {
  auto keep = shared_from_this();
  if (appearanceState_ == AppearanceState::Appearing) {
    appearanceState_ = AppearanceState::Shown;
    appeared_ = true;
    viewDidAppear(appearanceAnimated_);
  } else if (appearanceState_ == AppearanceState::Disappearing) {
    appearanceState_ = AppearanceState::Gone;
    appeared_ = false;
    viewDidDisappear(appearanceAnimated_);
  } else {
    return;
  }
  // Loops over a copy of children_, as begin does, so a callback that adds or removes a child does
  // not disturb the loop; only children whose loaded views lie inside this view follow.
  for (auto& c : std::vector(children_))
    if (c->isViewLoaded() && view_ && c->view_->isDescendantOfView(view_.get()))
      c->endAppearanceTransition();
}

// On leaving a window, a screen that was appearing or shown begins disappearing without animation,
// and the end call then takes it to Gone. For a screen already Gone, both calls do nothing.
void ViewController::viewWindowChanged(bool inWindow) {
  // A navigation controller runs the calls of its stack's screens around its own view changes.
  if (dynamic_cast<NavigationController*>(parent_)) return;
  auto keep = shared_from_this();
  if (!inWindow) {
    if (appearanceState_ == AppearanceState::Appearing ||
        appearanceState_ == AppearanceState::Shown)
      beginAppearanceTransition(false, false);
    // Also ends a disappearance its container began: the view is gone.
    endAppearanceTransition();
    return;
  }
  // On entering a window, only a child that is Gone or Disappearing goes on; a screen with no
  // parent gets no calls here.
  if (!parent_ || (appearanceState_ != AppearanceState::Gone &&
                   appearanceState_ != AppearanceState::Disappearing))
    return;
  const AppearanceState parentState = parent_->appearanceState_;
  // A parent still appearing ends its children's appearance with its own, when they lie inside
  // its view; one shown ends it now.
  const bool endsWithParent = parentState == AppearanceState::Appearing &&
                              parent_->isViewLoaded() &&
                              view_->isDescendantOfView(parent_->view_.get());
  // If the parent is Shown, begin and end run now, so the child hears will-appear then did-appear.
  // If the parent is Appearing with the child's view inside its view, only begin runs, and the
  // parent's endAppearanceTransition later ends the child. In any other parent state, nothing
  // happens.
  if (parentState != AppearanceState::Shown && !endsWithParent) return;
  beginAppearanceTransition(true, false);
  if (!endsWithParent) endAppearanceTransition();
}

// Presentation and dismissal both insert it just above the moving view and remove it in their
// finish closure; its flexible mask keeps it covering the window if the window is resized.
ViewPtr ViewController::makeTouchShield(const Rect& frame) {
  auto shield = std::make_shared<View>(frame);
  shield->setBackgroundColor(Color::clear());
  shield->setOpaque(false);
  shield->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  return shield;
}

// ---- Modal presentation

ViewController* ViewController::presentationHost() {
  // Climbs to the outermost parent, then follows presented_ to the top of the modal chain, so
  // presenting from a child or from a covered screen lands on the screen actually on top.
  ViewController* host = this;
  while (host->parent_) host = host->parent_;
  while (host->presented_) host = host->presented_.get();
  return host;
}

void ViewController::presentViewController(ViewControllerPtr vc, bool animated,
                                           std::function<void()> completion) {
  if (!vc) return;
  // A screen that already has a presenter or a parent is refused, with a warning.
  if (vc->presenting_.lock() || vc->parent_) {
    log("WARN", "a screen that is already shown cannot be presented again");
    return;
  }
  // The finish closure holds the host by shared pointer, so the host outlives the delayed
  // callback.
  auto hostPtr = presentationHost()->shared_from_this();
  ViewController* host = hostPtr.get();
  vc->presenting_ = hostPtr;
  host->presented_ = vc;
  Window* window = host->isViewLoaded() ? host->view_->window() : nullptr;
  // This may run the presented screen's loadView and viewDidLoad before any of its appearance
  // calls.
  const ViewPtr& v = vc->view();
  Rect full = window ? window->bounds() : Screen::main().bounds();
  if (window) {
    v->setFrame(full);
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // With no window, the links are still made and the appearance calls still run, but the view is
    // not added anywhere.
    window->addScreenView(v);
  } else {
    log("WARN", "presenting a screen over one that is not in a window");
  }
  // The host's disappearance begins before the new screen's appearance; finish ends them in the
  // opposite order.
  host->beginAppearanceTransition(false, animated);
  vc->beginAppearanceTransition(true, animated);
  ViewPtr shield;
  if (animated && window) {
    shield = makeTouchShield(full);
    window->insertSubviewAbove(shield, v.get());
  }
  auto finish = [hostPtr, vc, completion, shield] {
    if (shield) shield->removeFromSuperview();
    vc->endAppearanceTransition();
    hostPtr->endAppearanceTransition();
    vc->beingPresented_ = false;
    if (completion) completion();
  };
  // A missing window counts as unanimated: finish runs at once, before this returns.
  if (!animated || !window) {
    finish();
    return;
  }
  vc->beingPresented_ = true;
  if (vc->modalTransitionStyle_ == ModalTransitionStyle::CrossDissolve) {
    v->setAlpha(0);
    View::animate(kModalDuration, [&] { v->setAlpha(1); });
  } else {
    // Every style except CrossDissolve starts one full height below and slides up; in a 320 by 568
    // window, for example, the view starts at y 568 and ends at 0.
    View::performWithoutAnimation([&] { v->setFrame(full.offsetBy(0, full.height())); });
    View::animate(kModalDuration, [&] { v->setFrame(full); });
  }
  // beingPresented_ stays true until this posted finish runs, as long after as the animation
  // lasts.
  RunLoop::main().postAfter(kModalDuration, finish);
}

void ViewController::dismissViewControllerAnimated(bool animated,
                                                   std::function<void()> completion) {
  // The screen that presents: this one, or the one that presented this one (or its container).
  ViewControllerPtr host;
  // Walks up from this screen; the first one that presents something is the host, and otherwise
  // the first one that has a presenter. A child of a presented screen therefore dismisses that
  // presented screen.
  for (ViewController* p = this; p && !host; p = p->parent_) {
    if (p->presented_)
      host = p->shared_from_this();
    else if (auto h = p->presenting_.lock())
      host = h;
  }
  // With nothing to dismiss, the completion is still posted on the run loop rather than run before
  // this returns.
  if (!host || !host->presented_) {
    if (completion) RunLoop::main().post(completion);
    return;
  }
  auto vc = host->presented_;
  // A screen presented on top of the one leaving is dismissed first, unanimated, so the chain
  // unwinds from the top.
  if (vc->presented_) vc->dismissViewControllerAnimated(false);
  vc->beginAppearanceTransition(false, animated);
  host->beginAppearanceTransition(true, animated);
  Window* window = vc->isViewLoaded() ? vc->view_->window() : nullptr;
  // The keyboard goes down as the screen starts to slide away, not after it has gone.
  if (window) vc->view_->endEditing(true);
  ViewPtr shield;
  if (animated && window) {
    shield = makeTouchShield(window->bounds());
    window->insertSubviewAbove(shield, vc->view_.get());
  }
  auto finish = [host, vc, completion, shield] {
    if (shield) shield->removeFromSuperview();
    if (vc->isViewLoaded()) vc->view_->removeFromSuperview();
    vc->endAppearanceTransition();
    host->endAppearanceTransition();
    // The link is cleared only if no other presentation has replaced vc on the host in the
    // meantime.
    if (host->presented_ == vc) host->presented_.reset();
    vc->presenting_.reset();
    vc->beingDismissed_ = false;
    if (completion) completion();
  };
  if (!animated || !window) {
    finish();
    return;
  }
  vc->beingDismissed_ = true;
  const ViewPtr& v = vc->view_;
  // CrossDissolve fades out; every other style slides down from the view's current frame by the
  // window's height.
  if (vc->modalTransitionStyle_ == ModalTransitionStyle::CrossDissolve)
    View::animate(kModalDuration, [&] { v->setAlpha(0); });
  else
    View::animate(kModalDuration,
                  [&] { v->setFrame(v->frame().offsetBy(0, window->bounds().height())); });
  RunLoop::main().postAfter(kModalDuration, finish);
}

// ---- Segues and keys

void ViewController::performSegueWithIdentifier(const std::string& identifier,
                                                const Value& sender) {
  // Warns and stops when the screen has no storyboard, or when the storyboard lists no segue of
  // that identifier from this screen's storyboard identifier.
  if (!storyboard_) {
    log("WARN",
        "segue \"" + identifier + "\" asked of a screen that did not come from a storyboard");
    return;
  }
  const Storyboard::Segue* seg = storyboard_->segue(storyboardIdentifier_, identifier);
  if (!seg) {
    log("WARN", "no segue \"" + identifier + "\" from \"" + storyboardIdentifier_ +
                    "\" in storyboard \"" + storyboard_->name() + "\"");
    return;
  }
  // The veto comes first, then the destination is made, then the source's prepareForSegue runs,
  // then the push or presentation; a null destination ends the segue with no warning.
  if (!shouldPerformSegueWithIdentifier(identifier, sender)) return;
  auto dest = storyboard_->instantiateViewControllerWithIdentifier(seg->destination);
  if (!dest) return;
  StoryboardSegue segue{identifier, shared_from_this(), dest};
  prepareForSegue(segue, sender);
  // A push needs an ancestor navigation controller; without one, it falls back to an animated
  // modal presentation.
  if (seg->kind == SegueKind::Push) {
    if (auto nav = navigationControllerPtr()) {
      nav->pushViewController(dest, true);
      return;
    }
    log("WARN",
        "push segue \"" + identifier + "\" without a navigation controller; presenting instead");
  }
  presentViewController(dest, true);
}

void ViewController::defineProperty(const std::string& key,
                                    std::function<void(const Value&)> setter,
                                    std::function<Value()> getter) {
  // Defining a key again replaces both its setter and its getter.
  properties_[key] = Property{std::move(setter), std::move(getter)};
}

bool ViewController::setValueForKey(const std::string& key, const Value& value) {
  auto it = properties_.find(key);
  // A key defined without a setter counts as unsettable, so read-only keys also log a warning and
  // answer false.
  if (it == properties_.end() || !it->second.set) {
    log("WARN", "screen has no settable key \"" + key + "\"");
    return false;
  }
  it->second.set(value);
  return true;
}

Value ViewController::valueForKey(const std::string& key) const {
  auto it = properties_.find(key);
  // Unknown keys and keys without a getter answer a default Value, with no warning.
  if (it == properties_.end() || !it->second.get) return {};
  return it->second.get();
}

}  // namespace rg
