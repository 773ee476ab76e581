/*
 * Declares SearchBarDelegate, whose callbacks do nothing by default and allow editing, and
 * SearchBar, a view that wraps a text field and a cancel button and holds its delegate weakly.
 */
#pragma once
// A search bar and its delegate.
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/TextField.h"

namespace rg {

class SearchBar;
class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  // The adapter treats a missing delegate the same way as this default.
  virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar&) {}
  virtual void searchBarTextDidEndEditing(SearchBar&) {}
  // Receives the field's full text after typed changes and after setText.
  virtual void textDidChange(SearchBar&, const std::string& /*searchText*/) {}
  virtual void searchBarSearchButtonClicked(SearchBar&) {}
  virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// A search bar: a text field inside a tinted bar; every typed change reaches textDidChange.
class SearchBar : public View {
 public:
  SearchBar();
  explicit SearchBar(const Rect& frame);
  std::string text() const;
  void setText(std::string t);  // tells the delegate textDidChange, as on the phone
  std::string placeholder() const;
  void setPlaceholder(std::string p);
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool s, bool animated = false);
  // A weak reference: the bar does not keep its delegate alive, and delegate() returns null once
  // it is gone, which every call site checks.
  void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
  const std::shared_ptr<TextField>& textField() const { return field_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void layoutSubviews() override;

 private:
  // Defined in the source file; it forwards the text field's delegate calls to this bar's
  // delegate.
  struct FieldAdapter;
  void wire();
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  std::shared_ptr<FieldAdapter> adapter_;
  bool showsCancel_ = false;
  std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace rg
