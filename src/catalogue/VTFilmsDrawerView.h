#pragma once
// A pull-down drawer: it hangs from its top edge, showing only its handle when closed and its
// content above the handle when open; a tap on the handle toggles it and a vertical drag moves it,
// opening or closing by where the drag ends.
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/View.h"

class VTFilmsDrawerView;

class VTDrawerViewDelegate {
 public:
  virtual ~VTDrawerViewDelegate() = default;
  virtual void drawerViewWillOpen(VTFilmsDrawerView&) {}
  virtual void drawerViewWillHide(VTFilmsDrawerView&) {}
};

class VTFilmsDrawerView : public rg::View, public rg::GestureRecognizerDelegate {
 public:
  static constexpr double kDelay = 0.15, kDuration = 0.35;

  // Takes `contentView` out of its superview; the drawer stands where the content stood.
  static std::shared_ptr<VTFilmsDrawerView> initWithView(
      const std::shared_ptr<rg::View>& contentView, const std::shared_ptr<rg::Button>& headButton);

  const std::shared_ptr<rg::View>& contentView() const { return contentView_; }
  const std::shared_ptr<rg::Button>& headButton() const { return headButton_; }
  // 0 open, 1 closed.
  int drawState() const { return drawState_; }
  void setDelegate(std::weak_ptr<VTDrawerViewDelegate> d) { delegate_ = std::move(d); }
  float upHeight() const { return upHeight_; }
  float downHeight() const { return downHeight_; }
  const std::shared_ptr<rg::PanGestureRecognizer>& panRecognizer() const { return pan_; }

  void open(bool animated);
  void hide(bool animated);
  void setDisplayHeight(float height);
  void handlePan(rg::PanGestureRecognizer& recognizer);
  void onHeadButtonClick();
  // Tells the delegate first, on every call.
  void setDrawState(int state);

  explicit VTFilmsDrawerView(const rg::Rect& frame) : rg::View(frame) {}

 private:
  void animateTo(int state, float height, rg::AnimationCurve curve);
  std::shared_ptr<rg::View> contentView_;
  std::shared_ptr<rg::Button> headButton_;
  std::shared_ptr<rg::PanGestureRecognizer> pan_;
  int drawState_ = 1;
  std::weak_ptr<VTDrawerViewDelegate> delegate_;
  float upHeight_ = 0, downHeight_ = 0;
};
