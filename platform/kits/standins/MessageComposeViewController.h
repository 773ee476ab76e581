#pragma once
// The text-message composer stand-in. There is no phone line: whether the device can send is a
// setting (the preference "RGCanSendText", default YES; a test's override wins), and so is whether
// the device offers a composer at all ("RGMessageComposerAvailable", default YES). The composer
// is presented modally; it shows its recipients (the screens give none) and the body, which the
// person may edit, under a bar with "取消", the title "新信息" and "发送", as the phone's does. A
// network failure is played only when a script or test asks for it: then "发送" fails. The
// person's choice (or finish() in a test) is reported once to the composer delegate, which
// dismisses the composer. A sent message is appended to "messages.log" in the data folder, one
// per line, tab-separated:
//   <yyyy-MM-dd HH:mm:ss>\t<recipients joined by ",">\t<body, line breaks as blanks>
// A message that cannot be written is reported as failed. Whatever lies where the log is kept,
// sending goes on: what cannot take the line (no regular file, a FIFO that would hold "发送" for
// good, a log the line would take past kMaxLogBytes) is set aside, logged, and a new log begun.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace rg::kits {

enum class MessageComposeResult { Cancelled, Sent, Failed };

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
 public:
  virtual ~MessageComposeViewControllerDelegate() = default;
  virtual void didFinishWithResult(MessageComposeViewController& composer,
                                   MessageComposeResult result) = 0;
};

class MessageComposeViewController : public ViewController {
 public:
  static bool isAvailable();
  static bool canSendText();
  // Test overrides of the two settings (nothing: the preference decides).
  static void setAvailableOverride(std::optional<bool> available);
  static void setCanSendTextOverride(std::optional<bool> canSend);
  // Where sent messages go (default <data folder>/messages.log).
  static std::string logFilePath();
  // The most bytes the log holds: a message takes a few hundred, and a purchase sends one.
  static constexpr int64_t kMaxLogBytes = int64_t{8} << 20;

  MessageComposeViewController();

  void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> d) {
    delegate_ = std::move(d);
  }
  std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const {
    return delegate_.lock();
  }
  const std::vector<std::string>& recipients() const { return recipients_; }
  void setRecipients(std::vector<std::string> r) { recipients_ = std::move(r); }
  // The body as it stands (the person's edits included).
  std::string body() const;
  void setBody(std::string body);

  // Ends the composer with that result (what the buttons do). Sending writes the log line
  // first; only the first call counts.
  void finish(MessageComposeResult result);
  // Makes sending fail as a lost network would: nothing is written, the result is Failed.
  void setFailsSending(bool fails) { failsSending_ = fails; }
  std::optional<MessageComposeResult> result() const { return result_; }

  void loadView() override;

 private:
  std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
  std::vector<std::string> recipients_;
  std::string body_;
  std::shared_ptr<TextView> bodyView_;
  std::optional<MessageComposeResult> result_;
  bool failsSending_ = false;
};

}  // namespace rg::kits
