#pragma once
// The keyboard toolbar: previous, next and done over an ordered list of fields (text fields and
// text views). It becomes the input accessory view of every field, so it rides on top of the
// keyboard. Previous and next move the first responder along the list (skipping fields that
// cannot take it) and are disabled at the ends; done makes the active field give up the
// keyboard. The screen hears of both through the delegate (held weakly) or the closures.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace rg {

class KeyboardControls;

enum class KeyboardControlsDirection { Previous, Next };

class KeyboardControlsDelegate {
 public:
  virtual ~KeyboardControlsDelegate() = default;
  virtual void selectedField(KeyboardControls&, View* /*field*/, KeyboardControlsDirection) {}
  virtual void donePressed(KeyboardControls&) {}
};

class KeyboardControls : public View {
 public:
  static constexpr double kHeight = 44;

  KeyboardControls();
  ~KeyboardControls() override;
  static std::shared_ptr<KeyboardControls> withFields(std::vector<ViewPtr> fields);

  // Replaces the list: the old fields lose the toolbar, the new ones get it.
  void setFields(std::vector<ViewPtr> fields);
  std::vector<ViewPtr> fields() const;
  // The field being edited. A text field of the list becomes it by itself when it starts
  // editing; screens may also set it (from their begin-editing callbacks).
  ViewPtr activeField() const { return active_.lock(); }
  void setActiveField(const ViewPtr& field);

  void setDelegate(std::weak_ptr<KeyboardControlsDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<KeyboardControlsDelegate> delegate() const { return delegate_.lock(); }
  std::function<void(View* field, KeyboardControlsDirection)> onFieldChanged;
  std::function<void()> onDone;

  // What the buttons do.
  bool selectPrevious();
  bool selectNext();
  void done();

  const std::shared_ptr<Button>& previousButton() const { return previous_; }
  const std::shared_ptr<Button>& nextButton() const { return next_; }
  const std::shared_ptr<Button>& doneButton() const { return done_; }

  void layoutSubviews() override;

 protected:
  // The toolbar lives outside the window (on the keyboard), where no layout pass reaches it.
  void boundsSizeChanged(Size oldSize) override;

 private:
  int indexOf(const View* field) const;
  bool move(int step);
  void refreshButtons();
  void attach(const ViewPtr& field);
  void detach(const ViewPtr& field);
  std::vector<std::weak_ptr<View>> fields_;
  std::weak_ptr<View> active_;
  std::weak_ptr<KeyboardControlsDelegate> delegate_;
  std::shared_ptr<Button> previous_, next_, done_;
};

}  // namespace rg
