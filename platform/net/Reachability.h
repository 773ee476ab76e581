#pragma once
// Whether a host can be reached: 0 not reachable, 1 reachable. (2, the mobile network, never
// occurs on Linux.) Read on demand, or watched by a periodic check on the main run loop that
// posts kReachabilityChangedNotification (object: the Reachability) when the status changes.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace rg {
class Timer;
}

namespace rg::net {

inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";
enum NetworkStatus : int { kNotReachable = 0, kReachableViaWiFi = 1, kReachableViaWWAN = 2 };

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  static std::shared_ptr<Reachability> forHost(const std::string& host);
  // Watches the host of `url`, read from it by hand when first needed: asking for the status
  // while the first screen is made does not wait for the HTTP library to open.
  static std::shared_ptr<Reachability> forURL(const std::string& url);
  ~Reachability();

  // Any thread.
  const std::string& host() const { return target_->host(); }
  // Blocking (name resolution): resolves the host and asks the kernel for a route to it; no
  // packet is sent.
  int currentStatus() const;
  // The status the notifier saw last; -1 before its first check.
  int lastKnownStatus() const { return lastKnown_; }

  // Main thread. Checks every `intervalSeconds` off the main thread; the first check only sets
  // the baseline, later changes post the notification.
  void startNotifier(double intervalSeconds = 2.0);
  void stopNotifier();
  bool isNotifying() const;
  double interval() const { return interval_; }

  // Tests replace the check (host → status); nullptr restores the real one.
  static void setProbeForTesting(std::function<int(const std::string& host)> probe);

 private:
  // The host, or the address it is read from once.
  class Target {
   public:
    Target(std::string host, std::string url) : host_(std::move(host)), url_(std::move(url)) {}
    const std::string& host();

   private:
    std::string host_, url_;
    std::once_flag read_;
  };

  explicit Reachability(std::shared_ptr<Target> target) : target_(std::move(target)) {}
  void check();
  void apply(int status);

  std::shared_ptr<Target> target_;
  int lastKnown_ = -1;
  double interval_ = 2.0;
  bool checking_ = false;
  std::shared_ptr<Timer> timer_;
};

}  // namespace rg::net
