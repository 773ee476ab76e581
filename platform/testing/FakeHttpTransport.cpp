/*
 * Implements the scripted transport: every call takes mutex_, and send records the request and
 * picks an answer from the per-address queues (first the whole URL, then the URL without its
 * query), then from the one-shot sequence, else the fallback. A held answer blocks send on cv_
 * until the release counter moves, the request is cancelled or 30 seconds pass. release and reset
 * wake held senders by bumping that counter, and waitUntilHeld waits for send's notification.
 */
#include "platform/testing/FakeHttpTransport.h"

#include <chrono>

namespace rg::testing {

FakeHttpTransport::Answer FakeHttpTransport::ok(std::string body, std::string contentType) {
  return withStatus(200, std::move(body), std::move(contentType));
}

FakeHttpTransport::Answer FakeHttpTransport::withStatus(int status, std::string body,
                                                        std::string contentType) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  if (!contentType.empty()) a.headers.emplace_back("Content-Type", contentType);
  // Content-Length is always added and comes from the body, even for an empty one; Content-Type
  // only when given.
  a.headers.emplace_back("Content-Length", std::to_string(a.body.size()));
  return a;
}

FakeHttpTransport::Answer FakeHttpTransport::failure(int errorCode) {
  Answer a;
  a.errorCode = errorCode;
  return a;
}

FakeHttpTransport::Answer FakeHttpTransport::heldAnswer(Answer answer) {
  answer.held = true;
  return answer;
}

void FakeHttpTransport::answer(const std::string& url, Answer answer) {
  std::lock_guard lock(mutex_);
  byUrl_[url].push_back(std::move(answer));
}

void FakeHttpTransport::enqueue(Answer answer) {
  std::lock_guard lock(mutex_);
  sequence_.push_back(std::move(answer));
}

void FakeHttpTransport::setFallback(Answer answer) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(answer);
}

size_t FakeHttpTransport::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void FakeHttpTransport::release() {
  std::lock_guard lock(mutex_);
  // A counter, not a flag: each held send remembers the value it saw, so one release frees every
  // request held before it, and one held later waits for the next release.
  ++releases_;
  cv_.notify_all();
}

bool FakeHttpTransport::waitUntilHeld(size_t count, double maxSeconds) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(maxSeconds),
                      [&] { return held_ >= count; });
}

std::vector<net::HttpRequest> FakeHttpTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeHttpTransport::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

size_t FakeHttpTransport::answeredCount() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

net::HttpRequest FakeHttpTransport::lastRequest() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? net::HttpRequest{} : requests_.back();
}

void FakeHttpTransport::reset() {
  std::lock_guard lock(mutex_);
  byUrl_.clear();
  sequence_.clear();
  // held_ is left alone because the waiting senders decrement it themselves; bumping releases_
  // frees them.
  fallback_ = withStatus(404);
  requests_.clear();
  answered_ = 0;
  ++releases_;
  cv_.notify_all();
}

FakeHttpTransport::Answer FakeHttpTransport::pick(const std::string& url) {
  // The last answer for an address is never popped, so it repeats for every later request.
  auto take = [](std::deque<Answer>& q) {
    Answer a = q.front();
    if (q.size() > 1) q.pop_front();
    return a;
  };
  if (auto it = byUrl_.find(url); it != byUrl_.end() && !it->second.empty())
    return take(it->second);
  std::string bare = url.substr(0, url.find('?'));
  if (auto it = byUrl_.find(bare); it != byUrl_.end() && !it->second.empty())
    return take(it->second);
  if (!sequence_.empty()) {
    Answer a = sequence_.front();
    sequence_.pop_front();
    return a;
  }
  return fallback_;
}

std::optional<net::HttpResponse> FakeHttpTransport::send(const net::HttpRequest& request,
                                                         Error* error,
                                                         const std::atomic<bool>* cancelled) {
  auto fail = [&](int code) -> std::optional<net::HttpResponse> {
    if (error) *error = Error(net::kHttpErrorDomain, code, "scripted failure", "FakeHttpTransport");
    return std::nullopt;
  };
  Answer a;
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    a = pick(request.url);
    if (a.held) {
      uint64_t seen = releases_;
      ++held_;
      cv_.notify_all();
      // Wakes now and then only to notice a cancellation; a release wakes it at once. A test
      // that never releases gets a time-out after a while instead of hanging.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      bool expired = false;
      // The atomic cancellation flag never signals cv_, so the wait wakes every 5 ms to poll it.
      // It expires only when a wait times out after the deadline.
      while (releases_ == seen && !(cancelled && cancelled->load()) && !expired)
        expired = cv_.wait_for(lock, std::chrono::milliseconds(5)) == std::cv_status::timeout &&
                  std::chrono::steady_clock::now() >= deadline;
      --held_;
      if (expired) a = failure(net::kHttpErrorTimedOut);
    }
    // Counted whether the answer succeeds, fails or is cancelled.
    ++answered_;
  }
  // Checked after the lock is dropped, so a cancelled request fails as cancelled even when its
  // answer was not held.
  if (cancelled && cancelled->load()) return fail(net::kHttpErrorCancelled);
  if (a.errorCode != 0) return fail(a.errorCode);
  net::HttpResponse r;
  r.status = a.status;
  r.url = request.url;
  r.headers = a.headers;
  r.body = a.body;
  return r;
}

}  // namespace rg::testing
