#include "Log.h"

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace rg {

namespace {
// Never destroyed: worker threads may still log while the process exits.
std::mutex& captureMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<LogCapture*>& captures() {
  static auto* v = new std::vector<LogCapture*>();
  return *v;
}

int priorityFor(const std::string& level) {
  std::string l = level;
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::toupper(c); });
  if (l == "ERROR" || l == "FATAL") return LOG_ERR;
  if (l == "WARN" || l == "WARNING") return LOG_WARNING;
  if (l == "DEBUG" || l == "VERBOSE") return LOG_DEBUG;
  return LOG_INFO;
}

// Whether a system log listens here. Without one, every syslog() call would try to connect again
// (tens of microseconds on each phone call), so lines then go to the test capture only.
bool systemLogAvailable() {
  static const bool available = [] {
    struct stat st {};
    if (stat("/dev/log", &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    openlog("reelgate", LOG_PID | LOG_NDELAY, LOG_USER);  // connect once, not per line
    return true;
  }();
  return available;
}
std::atomic<int>& debugState() {  // -1 unread, 0 off, 1 on
  static std::atomic<int> state{-1};
  return state;
}
}  // namespace

bool debugLoggingEnabled() {
  int s = debugState().load();
  if (s < 0) {
    const char* env = std::getenv("REELGATE_DEBUG_LOG");
    s = env && std::strcmp(env, "1") == 0 ? 1 : 0;
    int expected = -1;
    if (!debugState().compare_exchange_strong(expected, s)) s = expected;
  }
  return s == 1;
}

void setDebugLoggingEnabled(bool enabled) { debugState() = enabled ? 1 : 0; }

void log(const std::string& level, const std::string& message) {
  if (level == "DEBUG" && !debugLoggingEnabled()) return;  // whole answers stay out of the log
  std::string line = "[" + level + "]" + message;
  if (systemLogAvailable()) syslog(priorityFor(level), "%s", line.c_str());  // data, never a format
  std::lock_guard lock(captureMutex());
  for (LogCapture* c : captures()) {
    std::lock_guard inner(c->mutex_);
    c->lines_.push_back(line);
  }
}

LogCapture::LogCapture() {
  std::lock_guard lock(captureMutex());
  captures().push_back(this);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(captureMutex());
  auto& v = captures();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

}  // namespace rg
