/*
 * A scrollable text block keeps its string, font, color and alignment and mirrors them into a
 * wrapping Label subview through refresh after every change. Its content height comes from
 * textmeasure::wrapped at the bounds width minus the insets, and layoutSubviews sizes both the
 * label and the scroll content to that height. Edits go through replaceRange, which asks the
 * delegate, replaces the text, refreshes, then tells the delegate and posts a notification.
 * First-responder calls ask the delegate before the base View changes the window's responder.
 */
#include "platform/ui/TextView.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextMeasure.h"

namespace rg {

TextView::TextView() {
  setBackgroundColor(Color::white());
  label_ = std::make_shared<Label>();
  // Zero lines with word wrap lets the label take the full measured height instead of stopping at
  // one line.
  label_->setNumberOfLines(0);
  label_->setLineBreakMode(LineBreakMode::WordWrap);
  addSubview(label_);
  refresh();
}

TextView::TextView(const Rect& frame) : TextView() { setFrame(frame); }

void TextView::setText(std::string text) {
  text_ = std::move(text);
  refresh();
}
void TextView::setFont(Font f) {
  font_ = std::move(f);
  refresh();
}
void TextView::setTextColor(Color c) {
  textColor_ = c;
  refresh();
}
void TextView::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  refresh();
}

void TextView::refresh() {
  label_->setText(text_);
  label_->setFont(font_);
  label_->setTextColor(textColor_);
  label_->setTextAlignment(alignment_);
  setNeedsLayout();
  setNeedsDisplay();
}

double TextView::contentHeight() const {
  double width = bounds().width() - inset_.left - inset_.right;
  // Empty text still takes one line's height, so an empty view is not zero tall. The width is kept
  // at 1 or more because wrapped treats 0 or less as no wrapping, which would put the whole text
  // on one line.
  double h = text_.empty() ? textmeasure::lineHeight(font_)
                           : textmeasure::wrapped(text_, font_, std::max(1.0, width)).height;
  return std::ceil(h + inset_.top + inset_.bottom);
}

Size TextView::sizeThatFits(Size size) const {
  // A requested width of 0 or less means the current bounds width.
  double width = (size.width > 0 ? size.width : bounds().width()) - inset_.left - inset_.right;
  double h = text_.empty() ? textmeasure::lineHeight(font_)
                           : textmeasure::wrapped(text_, font_, std::max(1.0, width)).height;
  return {size.width > 0 ? size.width : bounds().width(),
          std::ceil(h + inset_.top + inset_.bottom)};
}

void TextView::layoutSubviews() {
  double width = std::max(0.0, bounds().width() - inset_.left - inset_.right);
  double h = contentHeight() - inset_.top - inset_.bottom;
  label_->setFrame({inset_.left, inset_.top, width, h});
  setContentSize({bounds().width(), contentHeight()});
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = textDelegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  return View::becomeFirstResponder();
}

void TextView::didBecomeFirstResponder() {
  editing_ = true;
  if (auto d = textDelegate()) d->textViewDidBeginEditing(*this);
}

bool TextView::resignFirstResponder() {
  // The delegate can only veto while this view actually holds first responder; otherwise the base
  // call changes nothing and returns true.
  if (isFirstResponder())
    if (auto d = textDelegate(); d && !d->textViewShouldEndEditing(*this)) return false;
  return View::resignFirstResponder();
}

void TextView::didResignFirstResponder() {
  editing_ = false;
  if (auto d = textDelegate()) d->textViewDidEndEditing(*this);
}

bool TextView::handleTap(Point) {
  if (!editable_) return false;
  becomeFirstResponder();
  return true;
}

bool TextView::replaceRange(TextRange range, const std::string& replacement) {
  // Clamped first, so the delegate is shown the range that will actually be replaced.
  range = detail::clamped(text_, range);
  if (auto d = textDelegate(); d && !d->shouldChangeTextInRange(*this, range, replacement))
    return false;
  text_ = detail::replaced(text_, range, replacement);
  refresh();
  if (auto d = textDelegate()) d->textViewDidChange(*this);
  NotificationCenter::defaultCenter().post(
      kTextViewTextDidChangeNotification,
      Value::object(std::static_pointer_cast<TextView>(shared_from_this())));
  return true;
}

void TextView::insertText(const std::string& text) {
  // Always appends: the range starts at the code-point count and replaces nothing.
  replaceRange({detail::codePointCount(text_), 0}, text);
}

void TextView::deleteBackward() {
  size_t n = detail::codePointCount(text_);
  // Removes the last code point; on empty text nothing happens and no delegate or notification is
  // reached.
  if (n > 0) replaceRange({n - 1, 1}, "");
}

void TextView::returnKey() { insertText("\n"); }

}  // namespace rg
