#pragma once
// The section menu of the main screen: a centre button in the bottom-right corner that unfolds
// three or four section items on a quarter circle and folds them back. Whether it is unfolded is
// read from its own frame: exactly 326 points wide means unfolded.
#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "src/app/VTCircleMenuItem.h"

class VTCircleMenuView;

class VTCircleMenuViewDelegate {
 public:
  virtual ~VTCircleMenuViewDelegate() = default;
  virtual void didSelectItemAtIndex(VTCircleMenuView& /*menu*/, int /*index*/) {}
  virtual void circleMenuViewWillExpand(VTCircleMenuView& /*menu*/) {}
  virtual void circleMenuViewWillCollapse(VTCircleMenuView& /*menu*/) {}
};

class VTCircleMenuView : public rg::View {
 public:
  static constexpr double kUnfoldedSize = 326;
  static constexpr double kFoldedSize = 116;

  // Builds the menu (initSubviews) inside the given frame.
  static std::shared_ptr<VTCircleMenuView> make(const rg::Rect& frame);
  explicit VTCircleMenuView(const rg::Rect& frame);

  void initSubviews();
  void onControlClick(const std::shared_ptr<rg::Control>& sender);
  void onItemControlClick(const std::shared_ptr<rg::Control>& sender);
  void expand(bool animated);
  void collapse(bool animated);
  void changeMenuStatusWithAnimation(bool animated, const std::shared_ptr<rg::View>& sender);
  bool isUnfolded() const { return frame().size.width == kUnfoldedSize; }

  int selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int index);

  const std::shared_ptr<rg::ImageView>& bgImageView() const { return bgImageView_; }
  const std::shared_ptr<rg::View>& controlView() const { return controlView_; }
  const std::shared_ptr<rg::Button>& controlButton() const { return controlButton_; }
  const std::vector<std::shared_ptr<VTCircleMenuItem>>& items() const { return items_; }
  void setDelegate(std::weak_ptr<VTCircleMenuViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<VTCircleMenuViewDelegate> delegate() const { return delegate_.lock(); }

  // Where an element of item i stands at radius r in the current bounds.
  rg::Point positionFor(size_t index, double radius) const;
  // The radii for the current item count.
  double restIconRadius() const { return fourItems_ ? 130 : 120; }
  double restTitleRadius() const { return fourItems_ ? 100 : 90; }
  double overshootIconRadius() const { return fourItems_ ? 140 : 130; }
  double overshootTitleRadius() const { return fourItems_ ? 110 : 100; }
  double foldedRadius() const { return fourItems_ ? 20 : 10; }

 private:
  void foldWithoutAnimation();
  void unfoldWithoutAnimation();
  void placeItems(double iconRadius, double titleRadius, double alpha);
  std::shared_ptr<rg::ImageView> bgImageView_;
  std::shared_ptr<rg::View> controlView_;
  std::shared_ptr<rg::Button> controlButton_;
  std::vector<std::shared_ptr<VTCircleMenuItem>> items_;
  int selectedIndex_ = 0;
  bool fourItems_ = true;
  std::weak_ptr<VTCircleMenuViewDelegate> delegate_;
};
