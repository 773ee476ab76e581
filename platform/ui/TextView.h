/*
 * Declares TextView, a ScrollView that is also a TextInput, and the delegate it consults. Every
 * delegate hook has a default that allows the change or does nothing, so a delegate overrides only
 * what it needs. The delegate is held weakly and locked on each use, so a freed delegate simply
 * stops being asked. Setters for text, font, color and alignment refresh the inner label, while
 * the inset setter only marks layout.
 */
#pragma once
// A multi-line text entry (or a read-only text block when not editable). Text is drawn from
// the top-left inside textContainerInset through its display label.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace rg {

class TextView;

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  // Called with the range already clamped to the text; returning false leaves the text unchanged
  // and sends neither textViewDidChange nor the notification.
  virtual bool shouldChangeTextInRange(TextView&, TextRange, const std::string& /*replacement*/) {
    return true;
  }
  virtual void textViewDidChange(TextView&) {}
};

class TextView : public ScrollView, public TextInput {
 public:
  TextView();
  explicit TextView(const Rect& frame);

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(Font f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  EdgeInsets textContainerInset() const { return inset_; }
  void setTextContainerInset(EdgeInsets e) {
    inset_ = e;
    setNeedsLayout();
  }
  void setInputAccessoryView(ViewPtr v) { accessory_ = std::move(v); }
  const ViewPtr& inputAccessoryView() const { return accessory_; }

  void setDelegate(std::weak_ptr<TextViewDelegate> d) { textDelegate_ = std::move(d); }
  // Empty once the delegate has been freed; each caller checks it before every call.
  std::shared_ptr<TextViewDelegate> textDelegate() const { return textDelegate_.lock(); }
  bool isEditing() const { return editing_; }

  const std::shared_ptr<Label>& displayLabel() const { return label_; }
  // Height the text needs at the current width, insets included (the content height).
  double contentHeight() const;
  // Keeps the requested width (or the bounds width when that is 0 or less) and returns the wrapped
  // text height plus the top and bottom insets, rounded up.
  Size sizeThatFits(Size size) const override;

  // Only an editable view can take first responder; handleTap likewise returns false for a
  // read-only one.
  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool handleTap(Point p) override;
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  void returnKey() override;  // a newline
  bool replaceRange(TextRange range, const std::string& replacement);

  void layoutSubviews() override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void refresh();
  std::string text_;
  Font font_ = Font::systemFont(12);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool editable_ = true, selectable_ = true, editing_ = false;
  // Default margin around the text; contentHeight, sizeThatFits and layoutSubviews all subtract it
  // from the bounds.
  EdgeInsets inset_{8, 5, 8, 5};
  ViewPtr accessory_;
  std::weak_ptr<TextViewDelegate> textDelegate_;
  std::shared_ptr<Label> label_;
};

}  // namespace rg
