#pragma once
// An alert: title, message, buttons with a closure each, a delegate told the button index.
// show() puts it over the key window (whoever raised it, screen or not), above everything else,
// as plain views (a dimming cover and a box of labels and buttons) so that it is drawn and tapped
// like any view; the window's editing ends first, so the keyboard is never over it. It keeps
// itself alive while shown.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace rg {

class Alert;

class AlertDelegate {
 public:
  virtual ~AlertDelegate() = default;
  virtual void clickedButtonAtIndex(Alert&, int /*index*/) {}
  virtual void didDismissWithButtonIndex(Alert&, int /*index*/) {}
};

class Alert : public std::enable_shared_from_this<Alert> {
 public:
  // Buttons in order: the cancel button first (when given), then the others.
  static std::shared_ptr<Alert> make(std::string title, std::string message,
                                     std::optional<std::string> cancelButtonTitle = std::nullopt,
                                     std::vector<std::string> otherButtonTitles = {});
  Alert(std::string title, std::string message);
  ~Alert();

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  // Adds a button; answers its index. The handler runs when it is tapped, before the delegate.
  int addButton(std::string title, std::function<void()> handler = {});
  void setCancelButtonIndex(int index) { cancelIndex_ = index; }
  int cancelButtonIndex() const { return cancelIndex_; }  // -1 when none
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  std::vector<std::string> buttonTitles() const;
  void setHandler(int index, std::function<void()> handler);
  void setDelegate(std::weak_ptr<AlertDelegate> d) { delegate_ = std::move(d); }

  void show();
  bool isVisible() const { return visible_; }
  // As if the button were tapped (handler, delegate), then removed.
  void dismissWithClickedButtonIndex(int index, bool animated);
  // The alert's views while shown: the cover over the window, and the button views by index.
  const ViewPtr& view() const { return cover_; }
  std::shared_ptr<Button> buttonView(int index) const;

  // Alerts shown now, oldest first (the last is in front).
  static std::vector<std::shared_ptr<Alert>> visibleAlerts();

 private:
  void build();
  struct Entry {
    std::string title;
    std::function<void()> handler;
  };
  std::string title_, message_;
  int tag_ = 0, cancelIndex_ = -1;
  std::vector<Entry> buttons_;
  std::weak_ptr<AlertDelegate> delegate_;
  bool visible_ = false;
  ViewPtr cover_;
  std::vector<std::shared_ptr<Button>> buttonViews_;
};

}  // namespace rg
