#include "platform/kits/standins/MessageComposeViewController.h"

#include <unistd.h>

#include <cerrno>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/ui/Label.h"

namespace rg::kits {
namespace {

// Process-wide test overrides; empty means the preference decides.
std::optional<bool> availableOverride, canSendOverride;

bool setting(const std::optional<bool>& override, const char* key) {
  if (override) return *override;
  auto& prefs = Preferences::standard();
  // A key that has never been set counts as true.
  return prefs.hasKey(key) ? prefs.boolForKey(key) : true;
}

// One record per line: separators inside a field would split it.
std::string field(std::string s) {
  // Tabs, newlines and carriage returns each become a blank, so "a\tb" is written as "a b".
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

bool MessageComposeViewController::isAvailable() {
  return setting(availableOverride, "RGMessageComposerAvailable");
}
bool MessageComposeViewController::canSendText() {
  return setting(canSendOverride, "RGCanSendText");
}
void MessageComposeViewController::setAvailableOverride(std::optional<bool> a) {
  availableOverride = a;
}
void MessageComposeViewController::setCanSendTextOverride(std::optional<bool> c) {
  canSendOverride = c;
}

std::string MessageComposeViewController::logFilePath() {
  return paths::join(paths::dataRoot(), "messages.log");
}

MessageComposeViewController::MessageComposeViewController() = default;

std::string MessageComposeViewController::body() const {
  // Once the view is loaded, the text view holds the person's edits; before that, the stored body
  // is the answer.
  return bodyView_ ? bodyView_->text() : body_;
}

void MessageComposeViewController::setBody(std::string body) {
  body_ = std::move(body);
  if (bodyView_) bodyView_->setText(body_);
}

void MessageComposeViewController::loadView() {
  ViewController::loadView();
  auto root = view();
  const double width = root->bounds().width();
  root->setBackgroundColor(Color::white());

  auto bar = std::make_shared<View>(Rect{0, 20, width, 44});
  bar->setBackgroundColor(Color::white(0.97));
  bar->setAutoresizingMask(AutoresizingFlexibleWidth);
  root->addSubview(bar);
  auto title = std::make_shared<Label>(Rect{80, 0, width - 160, 44});
  title->setText("新信息");
  title->setTextAlignment(TextAlignment::Center);
  title->setFont(Font::boldSystemFont(17));
  bar->addSubview(title);

  // Weak, so the button closures do not keep the controller alive.
  std::weak_ptr<ViewController> weak = shared_from_this();
  auto button = [&](const char* text, Rect frame, MessageComposeResult result) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(text);
    b->setTitleColor(Color::systemBlue());
    b->addTarget(
        this,
        [weak, result](const std::shared_ptr<Control>&) {
          // The cast back from the ViewController base is needed to reach finish; a controller
          // that is already gone makes the tap do nothing.
          if (auto self = std::static_pointer_cast<MessageComposeViewController>(weak.lock()))
            self->finish(result);
        },
        ControlEventTouchUpInside);
    return b;
  };
  bar->addSubview(button("取消", Rect{4, 0, 60, 44}, MessageComposeResult::Cancelled));
  bar->addSubview(button("发送", Rect{width - 64, 0, 60, 44}, MessageComposeResult::Sent));

  std::string to;
  for (auto& r : recipients_) {
    if (!to.empty()) to += ", ";
    to += r;
  }
  auto toLabel = std::make_shared<Label>(Rect{12, 68, width - 24, 30});
  toLabel->setText("收件人：" + to);
  toLabel->setTextColor(Color::gray());
  root->addSubview(toLabel);

  bodyView_ = std::make_shared<TextView>();
  bodyView_->setFrame(Rect{8, 104, width - 16, 200});
  bodyView_->setFont(Font::systemFont(16));
  bodyView_->setText(body_);
  bodyView_->setBackgroundColor(Color::white(0.94));
  root->addSubview(bodyView_);
}

void MessageComposeViewController::finish(MessageComposeResult result) {
  // Only the first call counts: later calls neither write nor tell the delegate.
  if (result_) return;
  // A requested failure changes the result before anything is written.
  if (result == MessageComposeResult::Sent && failsSending_) result = MessageComposeResult::Failed;
  if (result == MessageComposeResult::Sent) {
    const std::string path = logFilePath();
    paths::createDirectories(paths::dataRoot());
    // The timestamp, a tab, the recipients joined by "," and the body, each passed through field
    // so the record stays on one line.
    std::string line = dates::format(dates::now(), "yyyy-MM-dd HH:mm:ss") + '\t';
    for (size_t i = 0; i < recipients_.size(); ++i) line += (i ? "," : "") + field(recipients_[i]);
    line += '\t' + field(body()) + '\n';
    // A negative descriptor skips the loop and leaves done at 0, so the message is reported as
    // Failed.
    const int fd = paths::openLogToAppend(path, line.size(), kMaxLogBytes, "text message log");
    size_t done = 0;
    while (fd >= 0 && done < line.size()) {
      const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      // An interrupted write is retried; zero bytes or any other error ends the loop with the line
      // unfinished.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (done < line.size()) {
      log("WARN", "message composer: cannot write " + path);
      result = MessageComposeResult::Failed;
    }
  }
  // The result is stored before the delegate hears it, so a finish called from inside the delegate
  // is ignored.
  result_ = result;
  if (auto d = delegate_.lock()) d->didFinishWithResult(*this, result);
}

}  // namespace rg::kits
