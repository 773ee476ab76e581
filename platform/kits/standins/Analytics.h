#pragma once
// The usage analytics stand-in: pages and events are appended as lines to a file in the data
// folder ("analytics.log"), one record per line, tab-separated:
//   <yyyy-MM-dd HH:mm:ss>\t<kind>\t<name>[\t<label>]
// kinds: "start" (name = application version), "page_begin", "page_end", "event".
#include <cstdint>
#include <string>

namespace rg::kits {

class Analytics {
 public:
  // The most bytes the log holds. A record takes some 60 bytes and a start writes a few dozen:
  // years of use. A log that a record would take past it, or anything there that is no regular
  // file (a FIFO would hold every start for good), is set aside and logged, and a new log begun.
  static constexpr int64_t kMaxLogBytes = int64_t{8} << 20;

  static Analytics& shared();

  void setAppVersion(const std::string& version) { version_ = version; }
  // The key names the application to the service; it is not written anywhere.
  void startWithAppkey(const std::string& appKey, int reportPolicy,
                       const std::string& channelId = {});
  bool isStarted() const { return started_; }
  int reportPolicy() const { return policy_; }

  void beginLogPageView(const std::string& page);
  void endLogPageView(const std::string& page);
  void event(const std::string& eventId, const std::string& label = {});

  // The file lines go to (default <data folder>/analytics.log).
  std::string logFilePath() const;
  void setLogFilePath(std::string path) { path_ = std::move(path); }
  void reset() { *this = Analytics(); }

 private:
  void append(const std::string& kind, const std::string& name, const std::string& label);
  std::string version_, path_;
  bool started_ = false;
  int policy_ = 0;
};

}  // namespace rg::kits
