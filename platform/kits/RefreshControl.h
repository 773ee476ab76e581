#pragma once
// Pull-to-refresh for a scroll view or table: add it as a subview of the scroll view. Pulling
// the content down beyond the threshold while dragging, then letting go, starts refreshing: the
// control sends value-changed once (targets added with addTarget(..., ControlEventValueChanged)
// or the onRefresh closure), keeps itself in view by growing the top content inset, and shows
// an activity indicator until endRefreshing() puts the inset back.
//
// It follows the drags as a scroll observer, leaving the scroll view's delegate to the screen.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace rg {

enum class RefreshState { Idle, Pulling, ReadyToRefresh, Refreshing };

class RefreshControl : public Control {
 public:
  static constexpr double kHeight = 60;

  RefreshControl();
  ~RefreshControl() override;

  // Same as scrollView->addSubview(control); answers the control.
  static std::shared_ptr<RefreshControl> attach(const std::shared_ptr<ScrollView>& scrollView);

  RefreshState refreshState() const { return state_; }
  bool isRefreshing() const { return state_ == RefreshState::Refreshing; }
  // Programmatic start: shows the control, sends no event (as on the phone).
  void beginRefreshing();
  // Back to idle: the inset the scroll view had before, the content scrolled back if it showed
  // the control.
  void endRefreshing();

  // How far past the top inset the content must be pulled (default: the control's height).
  double threshold() const { return threshold_; }
  void setThreshold(double t) { threshold_ = t; }
  // Text shown per state (empty: none).
  void setTitle(RefreshState state, std::string title);
  ActivityIndicatorStyle indicatorStyle() const { return indicator_->style(); }
  void setIndicatorStyle(ActivityIndicatorStyle s) { indicator_->setStyle(s); }
  Color tintColor() const { return arrow_->textColor(); }
  void setTintColor(Color c);

  // Runs on each user-started refresh, after the value-changed targets.
  std::function<void()> onRefresh;

  const std::shared_ptr<Label>& titleLabel() const { return title_; }
  const std::shared_ptr<Label>& arrowView() const { return arrow_; }
  const std::shared_ptr<ActivityIndicator>& indicator() const { return indicator_; }
  ScrollView* scrollView() const { return dynamic_cast<ScrollView*>(superview()); }

  void didMoveToSuperview() override;
  void willMoveToSuperview(View* newSuperview) override;
  void layoutSubviews() override;

 private:
  void setState(RefreshState s);
  void hook();
  void unhook(ScrollView* sv);
  double pulledDistance() const;
  void scrolled(ScrollView& sv);
  void endedDragging(ScrollView& sv);
  void startRefreshing(bool fromUser);

  RefreshState state_ = RefreshState::Idle;
  double threshold_ = kHeight;
  double insetAdded_ = 0;  // what this control added to the top inset while refreshing
  std::string titles_[4];
  std::shared_ptr<Label> title_, arrow_;
  std::shared_ptr<ActivityIndicator> indicator_;
  uint64_t observerId_ = 0;  // this control's observer on its scroll view
};

}  // namespace rg
