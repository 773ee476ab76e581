#pragma once
// A one-line text entry. It shows its text (or the placeholder, or bullets when secure) through
// its display label, and the clear button while editing when asked. Tapping it makes it the
// first responder, which raises the simulated keyboard; typed text arrives through insertText.
#include <memory>
#include <string>

#include "platform/ui/Control.h"

namespace rg {

class TextField;

struct TextRange {
  size_t location = 0, length = 0;  // in characters (code points) of the text
};

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  virtual bool shouldChangeCharactersInRange(TextField&, TextRange,
                                             const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class KeyboardType { Default, NumberPad, PhonePad, DecimalPad, Email, URL, ASCIICapable };
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send };

// Something that takes typed text: the text field and the text view.
class TextInput {
 public:
  virtual ~TextInput() = default;
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;
  virtual void returnKey() = 0;
};

class TextField : public Control, public TextInput {
 public:
  TextField();
  explicit TextField(const Rect& frame);

  const std::string& text() const { return text_; }
  void setText(std::string text);  // no delegate calls, no events (as on the phone)
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p);
  const Font& font() const { return font_; }
  void setFont(Font f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s);
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode m) {
    clearButtonMode_ = m;
    setNeedsLayout();
  }
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
  // Custom views beside the text (icons), shown per mode.
  void setLeftView(ViewPtr v, TextFieldViewMode mode = TextFieldViewMode::Always);
  void setRightView(ViewPtr v, TextFieldViewMode mode = TextFieldViewMode::Always);
  const ViewPtr& leftView() const { return leftView_; }
  const ViewPtr& rightView() const { return rightView_; }
  // The view shown above the keyboard while editing (the keyboard toolbar).
  void setInputAccessoryView(ViewPtr v) { accessory_ = std::move(v); }
  const ViewPtr& inputAccessoryView() const { return accessory_; }

  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  bool isEditing() const { return editing_; }

  // What is drawn: the text, bullets or the placeholder in its grey. It lies in the text area
  // (inside the border and the side views), which clips it; while the field is edited and the
  // text is wider than the area, the label holds the whole text and is moved left so that the
  // end and the caret show. When editing ends the start shows again.
  const std::shared_ptr<Label>& displayLabel() const { return label_; }
  // The clear button (visible per clearButtonMode while there is text).
  const std::shared_ptr<Button>& clearButton() const { return clearButton_; }

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool handleTap(Point p) override;

  // Typing (the keyboard calls these on the first responder).
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  void returnKey() override;
  // Replaces a range as typing would, through the delegate; answers whether it was allowed.
  bool replaceRange(TextRange range, const std::string& replacement);

  void layoutSubviews() override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void refresh();
  void clearTapped();
  std::string text_, placeholder_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool secure_ = false, editing_ = false, clearsOnBegin_ = false;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  TextFieldViewMode leftMode_ = TextFieldViewMode::Never, rightMode_ = TextFieldViewMode::Never;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  ViewPtr leftView_, rightView_, accessory_;
  std::weak_ptr<TextFieldDelegate> delegate_;
  ViewPtr textArea_;
  std::shared_ptr<Label> label_;
  std::shared_ptr<Button> clearButton_;
};

// Posted (object: none) after typing changes a text field's or text view's text.
inline constexpr const char* kTextFieldTextDidChangeNotification =
    "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidChangeNotification =
    "TextViewTextDidChangeNotification";

}  // namespace rg
