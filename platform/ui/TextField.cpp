/*
 * Implements the one-line text field. Each setter stores its value and calls refresh, which puts
 * the text, the placeholder or one bullet per code point into the display label and asks for
 * layout and display. layoutSubviews splits the bounds among the left view, the clear button, the
 * right view and the clipping text area, and slides the label left when edited text is wider than
 * the area. Becoming or resigning first responder consults the delegate; the did-hooks flip
 * editing_, refresh, tell the delegate and send control events. insertText and deleteBackward both
 * go through replaceRange, which clamps, asks the delegate, then refreshes, sends EditingChanged
 * and posts the text-change notification.
 */
#include "platform/ui/TextField.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextMeasure.h"

namespace rg {

// The label sits inside the clipping text area, while the clear button is a direct child of the
// field, so the clip never cuts it. The trailing refresh makes a new field show its (empty)
// placeholder.
TextField::TextField() {
  setOpaque(false);
  // The text scrolls inside its area while it is edited; the area cuts it off.
  textArea_ = View::make(Rect{});
  textArea_->setClipsToBounds(true);
  textArea_->setUserInteractionEnabled(false);  // the field handles taps on its text
  addSubview(textArea_);
  label_ = std::make_shared<Label>();
  textArea_->addSubview(label_);
  clearButton_ = std::make_shared<Button>();
  clearButton_->setTitle("×");
  clearButton_->setTitleColor(Color::gray());
  clearButton_->setHidden(true);
  clearButton_->setUserInteractionEnabled(false);  // the field handles taps on it
  addSubview(clearButton_);
  refresh();
}

TextField::TextField(const Rect& frame) : TextField() { setFrame(frame); }

void TextField::setText(std::string text) {
  text_ = std::move(text);
  refresh();
}
void TextField::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  refresh();
}
void TextField::setFont(Font f) {
  font_ = std::move(f);
  refresh();
}
void TextField::setTextColor(Color c) {
  textColor_ = c;
  refresh();
}
void TextField::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  refresh();
}
void TextField::setSecureTextEntry(bool s) {
  secure_ = s;
  refresh();
}

void TextField::setBorderStyle(TextBorderStyle s) {
  borderStyle_ = s;
  if (s == TextBorderStyle::RoundedRect) {
    setBackgroundColor(Color::white());
    layer().cornerRadius = 5;
    layer().borderWidth = 0.5;
    layer().borderColor = Color::lightGray();
  } else if (s == TextBorderStyle::Line || s == TextBorderStyle::Bezel) {
    layer().borderWidth = 1;
    layer().borderColor = Color::black();
  }
  setNeedsLayout();
}

void TextField::setLeftView(ViewPtr v, TextFieldViewMode mode) {
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  leftMode_ = mode;
  if (leftView_) addSubview(leftView_);
  setNeedsLayout();
}

void TextField::setRightView(ViewPtr v, TextFieldViewMode mode) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  rightMode_ = mode;
  if (rightView_) addSubview(rightView_);
  setNeedsLayout();
}

void TextField::refresh() {
  // An empty text shows the placeholder even when secure.
  if (text_.empty()) {
    label_->setText(placeholder_);
    label_->setTextColor(Color::white(0.7));
  } else {
    std::string shown;
    if (secure_) {
      // Bullets are counted per code point, not per byte: "密码12" is 8 bytes but gives four
      // bullets.
      for (size_t i = 0, n = detail::codePointCount(text_); i < n; ++i) shown += "•";
    } else {
      shown = text_;
    }
    label_->setText(shown);
    label_->setTextColor(textColor_);
  }
  label_->setFont(font_);
  label_->setTextAlignment(alignment_);
  setNeedsLayout();
  setNeedsDisplay();
}

namespace {
constexpr double kCaretRoom = 3;  // the caret is drawn a point after the text, 2 points wide

bool shows(TextFieldViewMode mode, bool editing) {
  switch (mode) {
    case TextFieldViewMode::Never:
      return false;
    case TextFieldViewMode::Always:
      return true;
    case TextFieldViewMode::WhileEditing:
      return editing;
    case TextFieldViewMode::UnlessEditing:
      return !editing;
  }
  return false;
}
}  // namespace

// Worked example with a border and a 20-point left view: the inset leaves r starting at 7, used =
// 20 - 7 = 13, so the text area starts at 20. A left view narrower than the inset does not move
// it.
void TextField::layoutSubviews() {
  Rect r = bounds();
  if (borderStyle_ != TextBorderStyle::None) r = r.insetBy(7, 0);
  if (leftView_) {
    leftView_->setHidden(!shows(leftMode_, editing_));
    if (!leftView_->isHidden()) {
      Rect f = leftView_->frame();
      leftView_->setFrame({0, (bounds().height() - f.height()) / 2, f.width(), f.height()});
      double used = f.width() - (r.minX() - bounds().minX());
      if (used > 0) r = {r.minX() + used, r.minY(), r.width() - used, r.height()};
    }
  }
  bool clear = shows(clearButtonMode_, editing_) && !text_.empty();
  clearButton_->setHidden(!clear);
  if (clear) {
    // The clear button is 24x24, flush with the right edge and centred vertically; the text area
    // loses 24 points.
    clearButton_->setFrame({bounds().maxX() - 24, (bounds().height() - 24) / 2, 24, 24});
    r.size.width -= 24;
  }
  if (rightView_) {
    rightView_->setHidden(!shows(rightMode_, editing_));
    if (!rightView_->isHidden()) {
      Rect f = rightView_->frame();
      // The right view sits to the left of the clear button when that is shown.
      rightView_->setFrame({bounds().maxX() - f.width() - (clear ? 24 : 0),
                            (bounds().height() - f.height()) / 2, f.width(), f.height()});
      r.size.width -= f.width();
    }
  }
  // Side views wider than the bounds would make the width negative; it is held at zero.
  const double w = std::max(0.0, r.width());
  textArea_->setFrame({r.minX(), r.minY(), w, r.height()});
  Rect shown{0, 0, w, r.height()};
  TextAlignment alignment = alignment_;
  // Worked example: w = 100, so room = 97; a text 150.4 wide gives a label at x = -53.4, 154 wide,
  // so the text ends at 97 and 3 points remain for the caret. Alignment is forced left so the text
  // starts at the label's origin.
  if (editing_ && !text_.empty()) {
    // Typed past the width: the end stays in view, with room for the caret after it, and the
    // start scrolls out at the left. Nothing is cut short with an ellipsis.
    const double width = textmeasure::singleLine(label_->text(), label_->font()).width;
    const double room = w - kCaretRoom;
    if (width > room) {
      shown = {room - width, 0, std::ceil(width) + kCaretRoom, r.height()};
      alignment = TextAlignment::Left;
    }
  }
  label_->setTextAlignment(alignment);
  label_->setFrame(shown);
}

bool TextField::becomeFirstResponder() {
  // Already being first responder answers true at once, without asking the delegate again or
  // announcing anything.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return View::becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
  // editing_ is set before refresh so the layout it requests already shows the clear button and
  // scrolls the text. Clearing on begin sends no events.
  editing_ = true;
  if (clearsOnBegin_) text_.clear();
  refresh();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
}

bool TextField::resignFirstResponder() {
  if (isFirstResponder())
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  return View::resignFirstResponder();
}

void TextField::didResignFirstResponder() {
  // Clearing editing_ before refresh makes the next layout show the start of the text again.
  editing_ = false;
  refresh();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
}

bool TextField::handleTap(Point p) {
  if (!isEnabled()) return false;
  // The strong reference keeps the field alive while delegate calls and actions run, even if they
  // drop every other reference.
  auto keep = shared_from_this();
  if (!clearButton_->isHidden() && clearButton_->frame().contains(p)) {
    clearTapped();
    return true;
  }
  // Any other tap on an enabled field counts as handled, even when it does not become first
  // responder.
  becomeFirstResponder();
  return true;
}

void TextField::clearTapped() {
  // Clearing asks only textFieldShouldClear, not shouldChangeCharactersInRange.
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
  text_.clear();
  refresh();
  sendActionsForControlEvents(ControlEventEditingChanged);
  NotificationCenter::defaultCenter().post(
      kTextFieldTextDidChangeNotification,
      Value::object(std::static_pointer_cast<TextField>(shared_from_this())));
}

bool TextField::replaceRange(TextRange range, const std::string& replacement) {
  // The delegate sees the range already cut to the text, so a range past the end arrives as an
  // empty range at the end.
  range = detail::clamped(text_, range);
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, replacement))
    return false;
  text_ = detail::replaced(text_, range, replacement);
  refresh();
  sendActionsForControlEvents(ControlEventEditingChanged);
  // The notification carries the field as its object.
  NotificationCenter::defaultCenter().post(
      kTextFieldTextDidChangeNotification,
      Value::object(std::static_pointer_cast<TextField>(shared_from_this())));
  return true;
}

void TextField::insertText(const std::string& text) {
  // Typing always appends: the range is empty and starts after the last code point.
  replaceRange({detail::codePointCount(text_), 0}, text);
}

void TextField::deleteBackward() {
  size_t n = detail::codePointCount(text_);
  // On an empty text nothing is asked, changed or sent.
  if (n > 0) replaceRange({n - 1, 1}, "");
}

void TextField::returnKey() {
  auto keep = shared_from_this();
  bool go = true;
  if (auto d = delegate()) go = d->textFieldShouldReturn(*this);
  // Return only sends EditingDidEndOnExit; the field stays first responder.
  if (go) sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

}  // namespace rg
