#pragma once
// A stack of screens under a navigation bar. Animated pushes and pops take 0.35 s on the clock:
// will-appear/will-disappear at once, did-appear/did-disappear at the end; meanwhile the
// navigation takes no touches (a tap on it reaches nothing), as on the phone.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"

namespace rg {

// The bar: 44 points high below the 20-point status bar. It shows the top screen's title view
// (or title), its left item (or a back button when there is a screen beneath and the back button
// is not hidden) and its right item, all as plain subviews.
// A touch in the bar that lands on no item (nor on a title view that takes touches) goes to the
// shown left or right item nearest to it, when that item's frame lies within kItemReach points:
// screens inset their items' pictures past the frames, and a picture answers where it is drawn.
class NavigationBar : public View {
 public:
  NavigationBar();
  void setBackgroundImage(std::shared_ptr<Image> image);
  const std::shared_ptr<Image>& backgroundImage() const { return backgroundImage_; }
  const std::shared_ptr<ImageView>& backgroundImageView() const { return backgroundView_; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  Color barTintColor() const { return barTint_; }
  void setBarTintColor(Color c) {
    barTint_ = c;
    setBackgroundColor(c);
  }
  Color titleColor() const { return titleColor_; }
  void setTitleColor(Color c) { titleColor_ = c; }
  // Shown now: the views of the items of the top screen.
  const ViewPtr& titleViewShown() const { return titleShown_; }
  const ViewPtr& leftViewShown() const { return leftShown_; }
  const ViewPtr& rightViewShown() const { return rightShown_; }
  const std::shared_ptr<Button>& backButton() const { return backButton_; }

  // Shows the items; `backTarget` is popped by the back button.
  void show(NavigationItem* item, bool showBack, std::function<void()> back);
  void layoutSubviews() override;
  ViewPtr hitTest(Point p) override;
  static constexpr double kItemReach = 16;

 private:
  std::shared_ptr<Image> backgroundImage_;
  std::shared_ptr<ImageView> backgroundView_;
  bool translucent_ = true;
  Color barTint_ = Color::white(0.97);
  Color titleColor_ = Color::black();
  ViewPtr titleShown_, leftShown_, rightShown_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Button> backButton_;
};

class NavigationController : public ViewController {
 public:
  explicit NavigationController(ViewControllerPtr root = nullptr);

  const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<ViewControllerPtr> stack, bool animated = false);
  void pushViewController(ViewControllerPtr vc, bool animated);
  // The popped screen, or null at the root.
  ViewControllerPtr popViewControllerAnimated(bool animated);
  // The popped screens (empty when `vc` is not in the stack).
  std::vector<ViewControllerPtr> popToViewController(const ViewController* vc, bool animated);
  std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated);
  ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The top screen or what it presents.
  ViewControllerPtr visibleViewController() const;
  bool isTransitioning() const { return transitioning_; }

  const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  StatusBarStyle preferredStatusBarStyle() const override;

  // The frame a content screen's view gets (below the bar unless it extends under it).
  Rect contentFrameFor(const ViewController& vc) const;

 private:
  void transition(ViewControllerPtr from, ViewControllerPtr to, bool animated, bool push,
                  std::vector<ViewControllerPtr> removed);
  void updateBar();
  void layoutContent();
  std::vector<ViewControllerPtr> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<View> container_;
  bool barHidden_ = false, transitioning_ = false;
  std::function<void()> pendingFinish_;  // the end of the transition under way
  ViewPtr shield_;                       // over the whole while a change of screens slides
};

}  // namespace rg
