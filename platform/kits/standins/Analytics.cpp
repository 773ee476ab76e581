#include "platform/kits/standins/Analytics.h"

#include <fcntl.h>
#include <sys/stat.h>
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
  std::string out = s;
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// The line's time in the device's time zone, as "yyyy-MM-dd HH:mm:ss". The C library writes it:
// a date formatter would cost start-up its calendar and locale data for the first line.
std::string stamp() {
  std::time_t t = std::chrono::system_clock::to_time_t(dates::now());
  std::tm local{};
  char text[32] = {0};
  if (!localtime_r(&t, &local) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return dates::format(dates::now(), "yyyy-MM-dd HH:mm:ss");
  return text;
}

// The log at `path` open to append `adding` bytes: a regular file only, within kMaxLogBytes.
// Anything else there (a FIFO, which would hold the open for good; a folder; a link to either)
// or a log that the line would take past the bound is set aside, logged, and a new one begun.
// -1 when none can be opened.
int openLog(const std::string& path, size_t adding) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    std::string why;
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is no regular file";
      } else if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) + adding >
                                       static_cast<uint64_t>(Analytics::kMaxLogBytes)) {
        why = "it would pass " + std::to_string(Analytics::kMaxLogBytes) + " bytes";
      } else {
        return fd;
      }
      ::close(fd);
    } else if (errno == ENXIO || errno == EISDIR) {
      // A FIFO nobody reads refuses an open that does not wait; a folder refuses writing.
      why = "it is no regular file";
    } else {
      const int openError = errno;
      log("WARN", "analytics: cannot write " + path + ": " + std::strerror(openError));
      return -1;
    }
    if (!paths::setAsideUnserving(path, "analytics log", why)) return -1;
  }
  return -1;
}

}  // namespace

Analytics& Analytics::shared() {
  static Analytics a;
  static const bool registered = (registerSharedReset("Analytics", [] { a.reset(); }), true);
  (void)registered;
  return a;
}

std::string Analytics::logFilePath() const {
  return path_.empty() ? paths::join(paths::dataRoot(), "analytics.log") : path_;
}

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
  if (slash != std::string::npos && slash > 0) paths::createDirectories(path.substr(0, slash));
  std::string line = stamp() + '\t' + kind + '\t' + field(name);
  if (!label.empty()) line += '\t' + field(label);
  line += '\n';
  const int fd = openLog(path, line.size());
  if (fd < 0) return;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int writeError = n < 0 ? errno : EIO;
      log("WARN", "analytics: cannot write " + path + ": " + std::strerror(writeError));
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace rg::kits
