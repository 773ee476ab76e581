#pragma once
// The side-drawer container: a centre screen and a left and/or right drawer screen. Opening a
// drawer slides the centre aside by the drawer's width and shows the drawer beneath it; while a
// drawer is open a tap on the centre closes it. The drawers are child screens (they reach the
// container as their parent); a drawer's view is in the tree only while it is open, so it
// appears and disappears with it. It is the container that is pushed and popped.
#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace rg {

enum class DrawerSide { None, Left, Right };

class DrawerController : public ViewController {
 public:
  static constexpr double kDuration = 0.3;
  static constexpr double kDefaultWidth = 260;

  explicit DrawerController(ViewControllerPtr center = nullptr,
                            ViewControllerPtr rightDrawer = nullptr,
                            ViewControllerPtr leftDrawer = nullptr);

  const ViewControllerPtr& centerViewController() const { return center_; }
  void setCenterViewController(ViewControllerPtr vc);
  const ViewControllerPtr& rightDrawerViewController() const { return right_; }
  void setRightDrawerViewController(ViewControllerPtr vc);
  const ViewControllerPtr& leftDrawerViewController() const { return left_; }
  void setLeftDrawerViewController(ViewControllerPtr vc);

  // How far the centre slides (the drawer's visible width).
  double maximumRightDrawerWidth() const { return rightWidth_; }
  void setMaximumRightDrawerWidth(double w);
  double maximumLeftDrawerWidth() const { return leftWidth_; }
  void setMaximumLeftDrawerWidth(double w);

  // Opening a side without a drawer does nothing (completion still runs).
  void openDrawer(DrawerSide side, bool animated,
                  std::function<void(bool finished)> completion = {});
  // Shows the centre again.
  void closeDrawer(bool animated, std::function<void(bool finished)> completion = {});
  void toggleDrawer(DrawerSide side, bool animated,
                    std::function<void(bool finished)> completion = {});
  DrawerSide openSide() const { return openSide_; }
  bool isOpen() const { return openSide_ != DrawerSide::None; }

  // The container of the centre's view (slides) and the transparent cover that takes taps on
  // the centre while a drawer is open.
  const ViewPtr& centerContainer() const { return centerContainer_; }
  const ViewPtr& centerCover() const { return cover_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  void installCenter();
  void adopt(const ViewControllerPtr& vc);
  void drop(const ViewControllerPtr& vc);
  ViewControllerPtr drawerFor(DrawerSide side) const;
  double widthFor(DrawerSide side) const;
  Rect drawerFrame(DrawerSide side, const Rect& bounds) const;
  Rect centerFrame(DrawerSide side, const Rect& bounds) const;

  ViewControllerPtr center_, right_, left_;
  double rightWidth_ = kDefaultWidth, leftWidth_ = kDefaultWidth;
  DrawerSide openSide_ = DrawerSide::None;
  ViewPtr centerContainer_, cover_;
  uint64_t serial_ = 0;
};

}  // namespace rg
