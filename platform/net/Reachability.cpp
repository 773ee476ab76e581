/*
 * Implements the reachability probe and its notifier. The probe resolves the host and connects a
 * datagram socket to each resolved address until one finds a route; tests can swap in their own
 * probe under a mutex. The notifier is a repeating main-loop timer. It starts at most one probe at
 * a time on a global worker and hands the result back to the main thread, where apply posts a
 * notification on a change. The timer and the worker hold the object only weakly, so dropping the
 * last reference ends the checks.
 */
#include "platform/net/Reachability.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/UrlText.h"

namespace rg::net {

namespace {

// Guards testProbe(). probe copies the function under the lock and calls the copy outside it, so a
// slow test probe never blocks setProbeForTesting.
std::mutex probeMutex;
std::function<int(const std::string&)>& testProbe() {
  static std::function<int(const std::string&)> probe;
  return probe;
}

// Returns kReachableViaWiFi for the first address a UDP socket can connect to. It returns
// kNotReachable when none can, when the name does not resolve, or when the host is empty.
// AI_ADDRCONFIG leaves out address families the machine has no address for.
int realProbe(const std::string& host) {
  if (host.empty()) return kNotReachable;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  // A port makes getaddrinfo fill it in; connect() on a datagram socket only picks a route.
  if (getaddrinfo(host.c_str(), "9", &hints, &list) != 0 || !list) return kNotReachable;
  int status = kNotReachable;
  for (addrinfo* a = list; a && status == kNotReachable; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // connect on a datagram socket only sets the peer and needs a route to it; a failure such as
    // an unreachable network leaves status unchanged, and the loop tries the next address.
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) status = kReachableViaWiFi;
    close(fd);
  }
  freeaddrinfo(list);
  return status;
}

int probe(const std::string& host) {
  std::function<int(const std::string&)> p;
  {
    std::lock_guard lock(probeMutex);
    p = testProbe();
  }
  return p ? p(host) : realProbe(host);
}

}  // namespace

std::shared_ptr<Reachability> Reachability::forHost(const std::string& host) {
  // The constructor is private, so make_shared cannot reach it. Wrapping new in shared_ptr also
  // makes weak_from_this work for the notifier.
  return std::shared_ptr<Reachability>(new Reachability(std::make_shared<Target>(host, "")));
}

std::shared_ptr<Reachability> Reachability::forURL(const std::string& url) {
  return std::shared_ptr<Reachability>(new Reachability(std::make_shared<Target>("", url)));
}

const std::string& Reachability::Target::host() {
  // call_once ensures the single write to host_ happens before any return, whichever thread asks
  // first; after that host_ is never written, so the returned reference stays valid. A Target from
  // forHost has an empty url_ and keeps its host_.
  std::call_once(read_, [this] {
    if (!url_.empty()) host_ = detail::hostAsWritten(url_);
  });
  return host_;
}

Reachability::~Reachability() {
  if (timer_) timer_->invalidate();
}

void Reachability::setProbeForTesting(std::function<int(const std::string& host)> p) {
  std::lock_guard lock(probeMutex);
  testProbe() = std::move(p);
}

int Reachability::currentStatus() const { return probe(host()); }

void Reachability::startNotifier(double intervalSeconds) {
  RG_ASSERT_MAIN_THREAD();
  stopNotifier();
  // Non-positive intervals fall back to 2 seconds.
  interval_ = intervalSeconds > 0 ? intervalSeconds : 2.0;
  std::weak_ptr<Reachability> weak = weak_from_this();
  // Once the object is gone, the timer invalidates itself on its next firing.
  timer_ = RunLoop::main().scheduleTimer(interval_, true, [weak](Timer& timer) {
    if (auto self = weak.lock())
      self->check();
    else
      timer.invalidate();
  });
  check();  // the baseline
}

void Reachability::stopNotifier() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

bool Reachability::isNotifying() const { return timer_ && timer_->isValid(); }

void Reachability::check() {
  // checking_ is read and written only on the main thread (here and in the posted result), so it
  // needs no lock.
  if (checking_) return;  // a slow resolver: one check at a time
  checking_ = true;
  std::weak_ptr<Reachability> weak = weak_from_this();
  // The worker captures target_, not this, so its probe can finish after the Reachability is
  // destroyed; the result is then dropped because weak.lock fails.
  dispatchGlobal([weak, target = target_] {
    int status = probe(target->host());
    RunLoop::main().post([weak, status] {
      if (auto self = weak.lock()) {
        self->checking_ = false;
        // A result that arrives after stopNotifier clears checking_ but is not applied.
        if (self->isNotifying()) self->apply(status);
      }
    });
  });
}

void Reachability::apply(int status) {
  // Example: from -1 to 1 only sets the baseline and posts nothing; from 1 to 0 posts; from 0 to 0
  // posts nothing. lastKnown_ is set before posting, so observers already read the new status.
  int before = lastKnown_;
  lastKnown_ = status;
  if (before != -1 && before != status)
    NotificationCenter::defaultCenter().post(kReachabilityChangedNotification,
                                             Value::object(shared_from_this()));
}

}  // namespace rg::net
