/*
 * Declares control state and event bits, the control with its target list, and the button. A
 * control keeps enabled, selected and highlighted flags and reports each real change through the
 * protected `stateChanged` hook. Targets pair an owner key, a closure and an event mask, so one
 * control can serve several targets and drop them by owner. The button overrides `stateChanged` to
 * refresh its subviews from per-state maps keyed by the combined state bits.
 */
#pragma once
// Controls: states and target-action events; the button.
#include <functional>
#include <map>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace rg {

// Control state bits; Normal is 0.
enum ControlState : unsigned {
  // Normal being zero means a plain state is key 0, which is also `lookup`'s last fallback.
  ControlStateNormal = 0,
  ControlStateHighlighted = 1 << 0,
  ControlStateDisabled = 1 << 1,
  ControlStateSelected = 1 << 2,
};

// Bit masks, so one target can listen to several events; `AllEvents` sets every bit and is the
// default for removal and counting.
enum ControlEvents : unsigned {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventTouchUpOutside = 1 << 7,
  ControlEventValueChanged = 1 << 12,
  ControlEventEditingDidBegin = 1 << 16,
  ControlEventEditingChanged = 1 << 17,
  ControlEventEditingDidEnd = 1 << 18,
  ControlEventEditingDidEndOnExit = 1 << 19,
  ControlEventAllEvents = 0xFFFFFFFF,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  using Action = std::function<void(const std::shared_ptr<Control>& sender)>;
  Control();
  explicit Control(const Rect& frame);

  bool isEnabled() const { return enabled_; }
  // Virtual so subclasses can react, but the base version must run to update the flag and call
  // `stateChanged`.
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  unsigned state() const;  // ControlState bits
  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
  }
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
  }

  // Several targets per control, run in the order added. `owner` identifies the target for
  // removal (usually the screen's `this`); closures capture screens weakly.
  void addTarget(const void* owner, Action action, unsigned events);
  // With the default mask every matching target is dropped; a null owner matches all targets.
  void removeTarget(const void* owner, unsigned events = ControlEventAllEvents);
  // Counts targets sharing any bit with `events`.
  size_t targetCount(unsigned events = ControlEventAllEvents) const;
  void sendActionsForControlEvents(unsigned events);

  // A tap: disabled controls ignore it; else touch-down, then touch-up-inside.
  bool handleTap(Point p) override;

 protected:
  // Called only after an actual change of one of the three flags, before the redraw request.
  virtual void stateChanged() {}

 private:
  struct Target {
    // Only compared for removal, never dereferenced.
    const void* owner;
    Action action;
    unsigned events;
  };
  std::vector<Target> targets_;
  bool enabled_ = true, selected_ = false, highlighted_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, ContactAdd };

// A button is drawn through its subviews: the background picture view, the picture view and the
// title label, which it lays out and fills for the current state (titleLabel() and imageView()
// answer what is shown).
class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> withType(ButtonType type) {
    return std::make_shared<Button>(type);
  }
  ButtonType buttonType() const { return type_; }

  // Per-state values fall back to the normal state's value, as on the phone.
  void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
  // Answers nullopt when neither the state nor any fallback has a title.
  std::optional<std::string> titleForState(unsigned state) const;
  void setTitleColor(std::optional<Color> color, unsigned state = ControlStateNormal);
  // Never empty: falls back to colours chosen by button type and whether the state is disabled.
  Color titleColorForState(unsigned state) const;
  void setTitleShadowColor(std::optional<Color> color, unsigned state = ControlStateNormal);
  Color titleShadowColorForState(unsigned state) const;
  void setImage(std::shared_ptr<Image> image, unsigned state = ControlStateNormal);
  std::shared_ptr<Image> imageForState(unsigned state) const;
  void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = ControlStateNormal);
  std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

  std::string currentTitle() const;
  Color currentTitleColor() const;
  std::shared_ptr<Image> currentImage() const;
  std::shared_ptr<Image> currentBackgroundImage() const;

  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ImageView>& backgroundImageView() const { return backgroundView_; }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets e) {
    contentInsets_ = e;
    setNeedsLayout();
  }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets e) {
    titleInsets_ = e;
    setNeedsLayout();
  }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets e) {
    imageInsets_ = e;
    setNeedsLayout();
  }
  bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsWhenHighlighted_ = a; }
  bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool a) {
    adjustsWhenDisabled_ = a;
    // Refreshes because the disabled dimming is computed in `refresh`.
    refresh();
  }
  Size titleShadowOffset() const { return titleLabel_->shadowOffset(); }
  // Kept on the label itself; the button stores no copy.
  void setTitleShadowOffset(Size s) { titleLabel_->setShadowOffset(s); }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  // Title and picture rectangles in the bounds for the current state.
  Rect titleRect() const;
  Rect imageRect() const;

 protected:
  void stateChanged() override { refresh(); }

 private:
  void refresh();
  template <class T>
  static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
  ButtonType type_;
  // Keys are whole state combinations, such as 5 for highlighted and selected, not single bits.
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_, shadowColors_;
  std::map<unsigned, std::shared_ptr<Image>> images_, backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_, backgroundView_;
  // Content insets shrink the area both rectangles are laid out in; title and image insets only
  // shift their own rectangle.
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsWhenHighlighted_ = true, adjustsWhenDisabled_ = true;
};

}  // namespace rg
