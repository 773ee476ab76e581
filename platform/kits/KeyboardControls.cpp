/*
 * Builds a keyboard toolbar view and ties it to an ordered list of fields held weakly. Attaching
 * makes the toolbar each field's input accessory, and for text fields it also registers a
 * begin-editing target that records the active field. Previous and next call move, which takes the
 * current first responder as the starting point, then walks the list to the next field that is
 * visible, enabled and accepts focus. refreshButtons recomputes which buttons are enabled after
 * every change to the list or the active field. The toolbar must be owned by a shared_ptr, because
 * attach and move call shared_from_this.
 */
#include "platform/kits/KeyboardControls.h"

#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace rg {

namespace {
// Disabled buttons show a light grey title; done is the only bold button.
std::shared_ptr<Button> toolbarButton(const std::string& title, bool bold) {
  auto b = std::make_shared<Button>(ButtonType::System);
  b->setTitle(title);
  b->setTitleColor(Color::systemBlue());
  b->setTitleColor(Color::lightGray(), ControlStateDisabled);
  b->titleLabel()->setFont(bold ? Font::boldSystemFont(16) : Font::systemFont(16));
  return b;
}

// A field that shows and can edit; one in a hidden row cannot be seen, so it is passed over.
bool takesTyping(View* field) {
  if (!field || !field->canBecomeFirstResponder()) return false;
  for (View* v = field; v; v = v->superview())
    if (v->isHidden()) return false;
  return true;
}
}  // namespace

KeyboardControls::KeyboardControls() {
  // Takes the main screen's width; the flexible width mask lets the keyboard host stretch it.
  setFrame({0, 0, Screen::main().bounds().width(), kHeight});
  setAutoresizingMask(AutoresizingFlexibleWidth);
  setBackgroundColor(Color::rgb(247, 247, 247, 0.95));
  layer().borderWidth = 0.5;
  layer().borderColor = Color::lightGray();
  previous_ = toolbarButton("上一项", false);
  next_ = toolbarButton("下一项", false);
  done_ = toolbarButton("完成", true);
  for (auto& b : {previous_, next_, done_}) addSubview(b);
  previous_->addTarget(
      this, [this](const auto&) { selectPrevious(); }, ControlEventTouchUpInside);
  next_->addTarget(
      this, [this](const auto&) { selectNext(); }, ControlEventTouchUpInside);
  done_->addTarget(
      this, [this](const auto&) { done(); }, ControlEventTouchUpInside);
  // With no fields yet, this disables both previous and next. layoutSubviews is called directly
  // because the toolbar sits outside the window, where no layout pass reaches it.
  refreshButtons();
  layoutSubviews();
}

void KeyboardControls::boundsSizeChanged(Size oldSize) {
  View::boundsSizeChanged(oldSize);
  // setFrame in the constructor already triggers this callback before the buttons are created.
  if (previous_) layoutSubviews();  // not before the buttons exist
}

std::shared_ptr<KeyboardControls> KeyboardControls::withFields(std::vector<ViewPtr> fields) {
  auto controls = std::make_shared<KeyboardControls>();
  controls->setFields(std::move(fields));
  return controls;
}

KeyboardControls::~KeyboardControls() {
  // Only text fields had targets added with this toolbar as their owner, and those lambdas capture
  // this, so they are removed before the object goes away.
  for (auto& w : fields_)
    if (auto f = w.lock()) {
      if (auto tf = std::dynamic_pointer_cast<TextField>(f)) tf->removeTarget(this);
    }
}

void KeyboardControls::attach(const ViewPtr& field) {
  // The accessory link is what the keyboard shows above itself.
  if (auto tf = std::dynamic_pointer_cast<TextField>(field)) {
    tf->setInputAccessoryView(std::static_pointer_cast<View>(shared_from_this()));
    // Removing first keeps a field that is attached twice, or attached again by a later setFields,
    // from holding two identical targets. Text views get no begin-editing hook, so they become
    // active only through setActiveField or the first-responder scan in move.
    tf->removeTarget(this);
    tf->addTarget(
        this, [this](const std::shared_ptr<Control>& sender) { setActiveField(sender); },
        ControlEventEditingDidBegin);
  } else if (auto tv = std::dynamic_pointer_cast<TextView>(field)) {
    tv->setInputAccessoryView(std::static_pointer_cast<View>(shared_from_this()));
  }
}

void KeyboardControls::detach(const ViewPtr& field) {
  if (auto tf = std::dynamic_pointer_cast<TextField>(field)) {
    // The accessory is cleared only while it is still this toolbar, so a field that another
    // toolbar has taken since keeps that one.
    if (tf->inputAccessoryView().get() == this) tf->setInputAccessoryView(nullptr);
    tf->removeTarget(this);
  } else if (auto tv = std::dynamic_pointer_cast<TextView>(field)) {
    if (tv->inputAccessoryView().get() == this) tv->setInputAccessoryView(nullptr);
  }
}

void KeyboardControls::setFields(std::vector<ViewPtr> fields) {
  // The old fields are detached before the list is replaced. Null entries are skipped, and
  // duplicates are kept, with indexOf matching the first copy.
  for (auto& w : fields_)
    if (auto f = w.lock()) detach(f);
  fields_.clear();
  for (auto& f : fields) {
    if (!f) continue;
    fields_.push_back(f);
  }
  for (auto& f : fields)
    if (f) attach(f);
  // An active field that is not in the new list is forgotten, so the buttons judge ends against
  // the new list only.
  if (auto a = activeField(); a && indexOf(a.get()) < 0) active_.reset();
  refreshButtons();
}

std::vector<ViewPtr> KeyboardControls::fields() const {
  std::vector<ViewPtr> out;
  for (auto& w : fields_)
    if (auto f = w.lock()) out.push_back(f);
  return out;
}

void KeyboardControls::setActiveField(const ViewPtr& field) {
  // Null and unlisted fields are ignored, and the previous active field stays.
  if (!field || indexOf(field.get()) < 0) return;
  active_ = field;
  refreshButtons();
}

int KeyboardControls::indexOf(const View* field) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].lock().get() == field) return static_cast<int>(i);
  return -1;
}

bool KeyboardControls::move(int step) {
  // Keeps the toolbar alive in case the delegate or the closure releases the last outside
  // reference during the call.
  auto keep = shared_from_this();
  // The field being edited wins over a stale active field.
  for (auto& w : fields_)
    if (auto f = w.lock(); f && f->isFirstResponder()) active_ = f;
  auto current = activeField();
  int i = current ? indexOf(current.get()) : -1;
  // With no listed active field nothing moves, and the buttons are left as they were.
  if (i < 0) return false;
  // The walk stops at either end of the list. Example: fields 0, 1 and 2 with 1 disabled, and next
  // pressed at 0. j = 1 fails takesTyping, and j = 2 becomes first responder.
  for (int j = i + step; j >= 0 && j < static_cast<int>(fields_.size()); j += step) {
    auto f = fields_[j].lock();
    if (!takesTyping(f.get())) continue;
    if (!f->becomeFirstResponder()) continue;
    active_ = f;
    refreshButtons();
    auto dir = step < 0 ? KeyboardControlsDirection::Previous : KeyboardControlsDirection::Next;
    // The delegate is told before the closure, and both get the new field and the direction.
    if (auto d = delegate()) d->selectedField(*this, f.get(), dir);
    if (auto cb = onFieldChanged) cb(f.get(), dir);
    return true;
  }
  refreshButtons();
  return false;
}

bool KeyboardControls::selectPrevious() { return move(-1); }
bool KeyboardControls::selectNext() { return move(+1); }

void KeyboardControls::done() {
  auto keep = shared_from_this();
  // Every listed first responder is also resigned, so the keyboard closes even when active_ is
  // stale. Delegate and closure run even when no field was being edited.
  if (auto f = activeField()) f->resignFirstResponder();
  for (auto& w : fields_)
    if (auto f = w.lock(); f && f->isFirstResponder()) f->resignFirstResponder();
  if (auto d = delegate()) d->donePressed(*this);
  if (auto cb = onDone) cb();
}

void KeyboardControls::refreshButtons() {
  // The ends of the list: nothing before the first field, nothing after the last.
  int first = -1, last = -1;
  for (size_t i = 0; i < fields_.size(); ++i) {
    auto f = fields_[i].lock();
    if (!takesTyping(f.get())) continue;
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
  }
  auto a = activeField();
  int i = a ? indexOf(a.get()) : -1;
  previous_->setEnabled(i >= 0 && first >= 0 && i > first);
  next_->setEnabled(i >= 0 && last >= 0 && i < last);
}

void KeyboardControls::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  previous_->setFrame({8, 0, 64, h});
  next_->setFrame({76, 0, 64, h});
  // Example: at width 320, previous spans 8..72, next 76..140 and done 252..312, leaving 8 points
  // of margin on the right.
  done_->setFrame({w - 68, 0, 60, h});
}

}  // namespace rg
