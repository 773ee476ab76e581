/*
 * Appends one tab-separated line per analytics record to a log file, by default in the data
 * folder, through a single shared instance whose reset is registered with the shared-reset list.
 * Each public call passes a kind and name to append. Append builds the line from a local timestamp
 * and cleaned fields, creates the folder, and opens the file through a helper that applies the
 * size bound. It then writes the whole line, retrying interrupted and partial writes.
 */
#include "platform/kits/standins/Analytics.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SharedInstances.h"

namespace rg::kits {
namespace {

// One record per line: separators inside a name would split it.
std::string field(const std::string& s) {
  // Tabs, carriage returns and newlines each become one space, so "支付宝\n手机" is written as "支付宝
  // 手机".
  std::string out = s;
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// The line's time in the device's time zone, as "yyyy-MM-dd HH:mm:ss". The C library writes it:
// a date formatter would cost start-up its calendar and locale data for the first line.
std::string stamp() {
  // When localtime_r or strftime fails, the date formatter writes the same pattern instead.
  std::time_t t = std::chrono::system_clock::to_time_t(dates::now());
  std::tm local{};
  char text[32] = {0};
  if (!localtime_r(&t, &local) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return dates::format(dates::now(), "yyyy-MM-dd HH:mm:ss");
  return text;
}

}  // namespace

Analytics& Analytics::shared() {
  static Analytics a;
  // The reset is registered only once, the first time shared() runs.
  static const bool registered = (registerSharedReset("Analytics", [] { a.reset(); }), true);
  (void)registered;
  return a;
}

std::string Analytics::logFilePath() const {
  return path_.empty() ? paths::join(paths::dataRoot(), "analytics.log") : path_;
}

// The app key and channel are ignored: neither is stored nor written.
void Analytics::startWithAppkey(const std::string&, int reportPolicy, const std::string&) {
  started_ = true;
  policy_ = reportPolicy;
  append("start", version_, {});
}

void Analytics::beginLogPageView(const std::string& page) { append("page_begin", page, {}); }
void Analytics::endLogPageView(const std::string& page) { append("page_end", page, {}); }
void Analytics::event(const std::string& eventId, const std::string& label) {
  append("event", eventId, label);
}

void Analytics::append(const std::string& kind, const std::string& name, const std::string& label) {
  std::string path = logFilePath();
  auto slash = path.rfind('/');
  // A slash at index 0 is skipped, so no directory is created for a path directly under the
  // filesystem root.
  if (slash != std::string::npos && slash > 0) paths::createDirectories(path.substr(0, slash));
  std::string line = stamp() + '\t' + kind + '\t' + field(name);
  if (!label.empty()) line += '\t' + field(label);
  line += '\n';
  // The line's size goes to the opener so it can judge whether the record fits under kMaxLogBytes
  // before anything is written.
  const int fd = paths::openLogToAppend(path, line.size(), kMaxLogBytes, "analytics log");
  if (fd < 0) return;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes counts as EIO, so the loop cannot spin without progress.
      const int writeError = n < 0 ? errno : EIO;
      log("WARN", "analytics: cannot write " + path + ": " + std::strerror(writeError));
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace rg::kits
