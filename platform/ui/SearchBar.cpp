/*
 * Builds a search bar from a text field and a cancel button that starts hidden. Field events reach
 * the bar's weakly held delegate by two routes: FieldAdapter turns TextFieldDelegate calls into
 * SearchBarDelegate calls, and control targets forward edits and cancel taps. wire() runs once
 * both subviews exist, and layoutSubviews narrows the field to make room for the cancel button
 * while it is shown.
 */
#include "platform/ui/SearchBar.h"

namespace rg {

struct SearchBar::FieldAdapter : TextFieldDelegate {
  // A back pointer set in wire(); the bar owns the adapter through adapter_.
  SearchBar* bar = nullptr;
  bool textFieldShouldBeginEditing(TextField&) override {
    auto d = bar->delegate();
    // With no delegate, editing is allowed.
    return !d || d->searchBarShouldBeginEditing(*bar);
  }
  void textFieldDidBeginEditing(TextField&) override {
    if (auto d = bar->delegate()) d->searchBarTextDidBeginEditing(*bar);
  }
  void textFieldDidEndEditing(TextField&) override {
    if (auto d = bar->delegate()) d->searchBarTextDidEndEditing(*bar);
  }
  bool textFieldShouldReturn(TextField&) override {
    if (auto d = bar->delegate()) d->searchBarSearchButtonClicked(*bar);
    // Returns true whether or not a delegate exists.
    return true;
  }
};

SearchBar::SearchBar() {
  setFrame({0, 0, 320, 44});
  setBackgroundColor(Color::rgb(201, 201, 206));
  field_ = std::make_shared<TextField>();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setFont(Font::systemFont(14));
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->setReturnKeyType(ReturnKeyType::Search);
  addSubview(field_);
  cancel_ = std::make_shared<Button>(ButtonType::System);
  cancel_->setTitle("取消");
  cancel_->setHidden(true);
  addSubview(cancel_);
  // Must follow the creation of both subviews, because wire() uses them.
  wire();
}
// Builds the default 320x44 bar, then replaces its frame.
SearchBar::SearchBar(const Rect& frame) : SearchBar() { setFrame(frame); }

void SearchBar::wire() {
  adapter_ = std::make_shared<FieldAdapter>();
  adapter_->bar = this;
  field_->setDelegate(adapter_);
  field_->addTarget(
      this,
      [this](const std::shared_ptr<Control>&) {
        // Sends the field's whole current text on each editing change.
        if (auto d = delegate()) d->textDidChange(*this, field_->text());
      },
      ControlEventEditingChanged);
  cancel_->addTarget(
      this,
      [this](const std::shared_ptr<Control>&) {
        if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
      },
      ControlEventTouchUpInside);
}

std::string SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string t) {
  field_->setText(std::move(t));
  // A text set in code reports textDidChange too, with the text read back from the field.
  if (auto d = delegate()) d->textDidChange(*this, field_->text());
}
std::string SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }

void SearchBar::setShowsCancelButton(bool s, bool) {
  showsCancel_ = s;
  cancel_->setHidden(!s);
  setNeedsLayout();
}

bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void SearchBar::layoutSubviews() {
  Rect b = bounds();
  double right = showsCancel_ ? 60 : 0;
  // Example: bounds 320x44 with cancel shown gives the field {8, 8, 244, 28} and the cancel button
  // the rightmost 60; hidden, the field is 304 wide and the button 0 wide.
  field_->setFrame({8, (b.height() - 28) / 2, b.width() - 16 - right, 28});
  cancel_->setFrame({b.width() - right, 0, right, b.height()});
}

}  // namespace rg
