#pragma once
// Log lines "[LEVEL]message" go to the system log (syslog) and, in tests, to a capture.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rg {

// The message is plain text, never a format string. "DEBUG" lines are written only while debug
// logging is on.
void log(const std::string& level, const std::string& message);

// Debug logging: off unless switched on here or by the setting REELGATE_DEBUG_LOG=1 in the
// environment (read once, at the first question).
bool debugLoggingEnabled();
void setDebugLoggingEnabled(bool enabled);

// Captures every line written while it lives (tests). Thread-safe.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;  // "[LEVEL]message"
  bool contains(const std::string& fragment) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  friend void log(const std::string&, const std::string&);
};

}  // namespace rg
