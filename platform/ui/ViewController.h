#pragma once
// A screen: its view (made on first use by loadView, then viewDidLoad), the appearance calls,
// navigation item, child screens, modal presentation, segues and properties set by key.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace rg {

class NavigationController;
class Storyboard;
class ViewController;
class BarButtonItem;

using ViewControllerPtr = std::shared_ptr<ViewController>;

// A bar item: a custom view, or a title / picture with an action.
class BarButtonItem {
 public:
  explicit BarButtonItem(ViewPtr customView);
  BarButtonItem(std::string title, std::function<void()> action);
  const ViewPtr& customView() const { return customView_; }
  const std::string& title() const { return title_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);  // also enables or disables a custom control
  // The view the bar shows for it (the custom view, or a button made for the title).
  ViewPtr barView();

 private:
  ViewPtr customView_;
  std::string title_;
  std::function<void()> action_;
  bool enabled_ = true;
};

class NavigationItem {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string t) {
    title_ = std::move(t);
    changed();
  }
  const ViewPtr& titleView() const { return titleView_; }
  void setTitleView(ViewPtr v) {
    titleView_ = std::move(v);
    changed();
  }
  const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> i) {
    left_ = std::move(i);
    changed();
  }
  const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> i) {
    right_ = std::move(i);
    changed();
  }
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool h, bool animated = false) {
    (void)animated;
    hidesBackButton_ = h;
    changed();
  }
  std::function<void()> onChange;  // the navigation bar listens

 private:
  void changed() {
    if (onChange) onChange();
  }
  std::string title_;
  ViewPtr titleView_;
  std::shared_ptr<BarButtonItem> left_, right_;
  bool hidesBackButton_ = false;
};

enum class StatusBarStyle { Default, LightContent };
enum RectEdge : unsigned {
  RectEdgeNone = 0,
  RectEdgeTop = 1,
  RectEdgeLeft = 2,
  RectEdgeBottom = 4,
  RectEdgeRight = 8,
  RectEdgeAll = 15
};
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

struct StoryboardSegue {
  std::string identifier;
  ViewControllerPtr source;
  ViewControllerPtr destination;
};

// Where a screen is in its appearance calls.
enum class AppearanceState { Gone, Appearing, Shown, Disappearing };

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  virtual ~ViewController();
  template <class T>
  std::shared_ptr<T> as() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  // What a closure that may outlive the screen captures: `auto weak = weakSelf<MyScreen>();`
  // then `if (auto self = weak.lock())` inside.
  template <class T>
  std::weak_ptr<T> weakSelf() {
    return as<T>();
  }

  // The view, loaded on first use.
  const ViewPtr& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(ViewPtr v);

  // Lifecycle, overridden by screens (call the base first).
  virtual void loadView();  // default: a plain white view of the screen's size
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void didReceiveMemoryWarning() {}
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  void setNeedsStatusBarAppearanceUpdate();
  bool isVisible() const { return appeared_; }

  const std::string& title() const { return title_; }
  // Virtual: screens with their own title label (the base class) keep it in step.
  virtual void setTitle(std::string t);
  NavigationItem& navigationItem() { return navigationItem_; }

  NavigationController* navigationController() const;
  std::shared_ptr<NavigationController> navigationControllerPtr() const;
  ViewControllerPtr parentViewController() const {
    return parent_ ? parent_->shared_from_this() : nullptr;
  }
  ViewControllerPtr presentingViewController() const { return presenting_.lock(); }
  const ViewControllerPtr& presentedViewController() const { return presented_; }

  // Child screens.
  void addChildViewController(ViewControllerPtr child);
  void removeFromParentViewController();
  const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
  virtual void willMoveToParentViewController(ViewController*) {}
  virtual void didMoveToParentViewController(ViewController*) {}

  // Modal presentation over this screen (from its top-most presented screen, as on the phone).
  // Animated transitions take 0.4 s on the clock; completion runs at the end. Meanwhile the
  // window takes no touches, as on the phone.
  void presentViewController(ViewControllerPtr vc, bool animated,
                             std::function<void()> completion = {});
  // Dismisses the screen this one presented, or this one if it was presented. Its editing ends as
  // it starts to go, so the keyboard goes down with it.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
  // While its animated presentation, or its dismissal, slides.
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { modalTransitionStyle_ = s; }

  unsigned edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
  void setEdgesForExtendedLayout(unsigned e) { edgesForExtendedLayout_ = e; }
  bool extendedLayoutIncludesOpaqueBars() const { return extendedLayoutIncludesOpaqueBars_; }
  void setExtendedLayoutIncludesOpaqueBars(bool b) { extendedLayoutIncludesOpaqueBars_ = b; }
  bool wantsFullScreenLayout() const { return wantsFullScreenLayout_; }
  void setWantsFullScreenLayout(bool b) { wantsFullScreenLayout_ = b; }

  // Storyboard and segues. The segue must be declared in the storyboard this screen came from;
  // an unknown identifier is logged and nothing happens.
  Storyboard* storyboard() const { return storyboard_; }
  const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
  void performSegueWithIdentifier(const std::string& identifier, const Value& sender = {});
  virtual void prepareForSegue(StoryboardSegue& /*segue*/, const Value& /*sender*/) {}
  virtual bool shouldPerformSegueWithIdentifier(const std::string&, const Value&) { return true; }

  // Properties by key: each screen class declares its keys (in its constructor) with
  // defineProperty; setting an undeclared key logs a warning and answers false.
  bool setValueForKey(const std::string& key, const Value& value);
  Value valueForKey(const std::string& key) const;
  bool hasKey(const std::string& key) const { return properties_.count(key) > 0; }

  // Appearance. A screen hears will-appear, did-appear, will-disappear and did-disappear in that
  // cycle, each once per coming on and going off screen (a change of mind half-way may turn
  // will-appear into will-disappear and back). Calls reach the screen's children whose views lie
  // inside its view, after the screen's own. Who makes the calls:
  // - a navigation controller for the screens of its stack, around its pushes and pops (did-
  //   calls at the end of an animated change);
  // - a presentation for the screen presented and for the one under it;
  // - a window for its root screen;
  // - the views, for any other screen: its view entering a window while it is the child of a
  //   shown parent gives will-appear then did-appear (under a parent still appearing, will-appear
  //   now and did-appear with the parent's); its view leaving the window gives will-disappear
  //   then did-disappear, also when the child left its parent first (the main screen lets a
  //   section go before its view), and ends a disappearance already begun;
  // - containers with screens of their own (a drawer, a pop-up) may call begin and end around
  //   their view changes; the views then add nothing.
  // Screens do not call these.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

 protected:
  void defineProperty(const std::string& key, std::function<void(const Value&)> setter,
                      std::function<Value()> getter = {});

 private:
  friend class Storyboard;
  friend class NavigationController;
  friend class Window;
  friend class View;
  ViewController* presentationHost();
  // Its view entered or left a window (called by the view).
  void viewWindowChanged(bool inWindow);
  // A clear view that takes the touches over `frame` while screens slide (a push, a pop, a
  // presentation), as the phone takes none then: a tap lands where a screen is going to be, not
  // where it is drawn. It handles nothing, so a tap on it reaches nothing.
  static ViewPtr makeTouchShield(const Rect& frame);
  struct Property {
    std::function<void(const Value&)> set;
    std::function<Value()> get;
  };
  ViewPtr view_;
  std::string title_;
  NavigationItem navigationItem_;
  ViewController* parent_ = nullptr;  // cleared by the parent when it goes
  std::weak_ptr<ViewController> presenting_;
  ViewControllerPtr presented_;
  std::vector<ViewControllerPtr> children_;
  std::map<std::string, Property> properties_;
  Storyboard* storyboard_ = nullptr;
  std::string storyboardIdentifier_;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  unsigned edgesForExtendedLayout_ = RectEdgeAll;
  bool extendedLayoutIncludesOpaqueBars_ = false, wantsFullScreenLayout_ = false;
  bool appeared_ = false;
  AppearanceState appearanceState_ = AppearanceState::Gone;
  bool beingPresented_ = false, beingDismissed_ = false;
  bool appearanceAnimated_ = false;
};

}  // namespace rg
