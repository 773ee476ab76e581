#pragma once
// A scripted HTTP transport for unit tests: answers per address or in sequence, held answers
// released by the test, transport failures, and a record of every request.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/net/HttpClient.h"

namespace rg::testing {

class FakeHttpTransport final : public net::HttpTransport {
 public:
  struct Answer {
    int status = 200;
    net::HeaderList headers;
    std::string body;
    int errorCode = 0;  // non-zero: a transport failure of kHttpErrorDomain instead of an answer
    bool held = false;  // waits until release() or the request's cancellation (30 s at most: then
                        // timed out)
  };
  static Answer ok(std::string body, std::string contentType = "text/plain; charset=utf-8");
  static Answer withStatus(int status, std::string body = {},
                           std::string contentType = "text/plain; charset=utf-8");
  static Answer failure(int errorCode);
  static Answer heldAnswer(Answer answer);  // the same answer, held

  // Answers for one address (matched whole, else without its query), given in order; the last
  // one repeats.
  void answer(const std::string& url, Answer answer);
  // Answers for any address not scripted above, each used once, in order.
  void enqueue(Answer answer);
  // What unscripted requests get (default: 404 with an empty body).
  void setFallback(Answer answer);

  // Held requests waiting now; release() lets every one waiting now answer.
  size_t heldCount() const;
  void release();
  // Blocks (real time, bounded) until `count` requests are held; false on time-out.
  bool waitUntilHeld(size_t count, double maxSeconds = 5);

  std::vector<net::HttpRequest> requests() const;
  size_t requestCount() const;
  // Requests answered so far (held ones once released). The answer is handed back as send
  // returns: once it is counted and no global-queue work is under way (rg::globalWorkUnderWay),
  // the client's handler has been posted to the main queue.
  size_t answeredCount() const;
  net::HttpRequest lastRequest() const;  // empty request when none
  void reset();

  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override;

 private:
  Answer pick(const std::string& url);
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<Answer>> byUrl_;
  std::deque<Answer> sequence_;
  Answer fallback_ = withStatus(404);
  std::vector<net::HttpRequest> requests_;
  size_t held_ = 0;
  size_t answered_ = 0;
  uint64_t releases_ = 0;
};

}  // namespace rg::testing
