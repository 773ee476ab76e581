// Kept connections: what a server sees of the client's connections, and what the client makes of
// a server that closes one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CurlTransport.h"
#include "platform/net/HttpClient.h"

using namespace rg;
using namespace rg::net;

namespace {

// An HTTP/1.1 server on 127.0.0.1 that counts the connections it accepts, the requests it reads
// and the connections the client closes, and ends each request as its script says. Requests are
// numbered from 1 across connections.
class CountingServer {
 public:
  enum class Then {
    Answer,                 // answers and keeps the connection open
    AnswerAndClose,         // answers as if keeping it, then closes it
    AnswerConnectionClose,  // answers with "Connection: close" and closes it
    CloseUnanswered,        // reads the whole request, then closes without a byte of answer
  };

  explicit CountingServer(std::function<Then(int request)> script = {})
      : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("counting server: cannot listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~CountingServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      changed_.notify_all();
    }
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listenFd_);
  }
  CountingServer(const CountingServer&) = delete;
  CountingServer& operator=(const CountingServer&) = delete;

  std::string url(const std::string& path = "/r") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  int accepts() const { return count(accepts_); }
  int requests() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(lines_.size());
  }
  int closedByClient() const { return count(closedByClient_); }
  int closedByServer() const { return count(closedByServer_); }
  std::vector<std::string> requestLines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // No request is answered before this many have arrived.
  void holdUntil(int requests) {
    std::lock_guard lock(mutex_);
    holdUntil_ = requests;
  }
  // Waits (real time, bounded) until `condition` holds; it is checked whenever the counts change.
  bool waitFor(const std::function<bool()>& condition, double maxSeconds = 10) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(maxSeconds), [&] {
      lock.unlock();
      bool held = condition();
      lock.lock();
      return held;
    });
  }

 private:
  int count(const int& counter) const {
    std::lock_guard lock(mutex_);
    return counter;
  }

  void acceptAll() {
    for (;;) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;  // shut down
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      ++accepts_;
      open_.push_back(fd);
      changed_.notify_all();
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // One request's head and body from `buffer` (filled from `fd` as needed); false when the
  // client closed the connection first.
  static bool readRequest(int fd, std::string& buffer, std::string& line) {
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!readMore(fd, buffer)) return false;
    std::string head = buffer.substr(0, headEnd);
    line = head.substr(0, head.find("\r\n"));
    size_t length = 0;
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0)
        length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    }
    while (buffer.size() < headEnd + 4 + length)
      if (!readMore(fd, buffer)) return false;
    buffer.erase(0, headEnd + 4 + length);
    return true;
  }
  static bool readMore(int fd, std::string& buffer) {
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  void serve(int fd) {
    std::string buffer, line;
    bool clientClosed = false;
    for (;;) {
      if (!readRequest(fd, buffer, line)) {
        clientClosed = true;
        break;
      }
      int number;
      {
        std::unique_lock lock(mutex_);
        lines_.push_back(line);
        number = static_cast<int>(lines_.size());
        changed_.notify_all();
        changed_.wait(lock,
                      [&] { return stopping_ || static_cast<int>(lines_.size()) >= holdUntil_; });
        if (stopping_) break;
      }
      Then then = script_ ? script_(number) : Then::Answer;
      if (then == Then::CloseUnanswered) break;
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n";
      answer += then == Then::AnswerConnectionClose ? "Connection: close\r\n\r\nok" : "\r\nok";
      if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(answer.size()))
        break;
      if (then != Then::Answer) break;
    }
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
    ::close(fd);
    if (clientClosed && !stopping_)
      ++closedByClient_;
    else if (!stopping_)
      ++closedByServer_;
    changed_.notify_all();
  }

  std::function<Then(int)> script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> connections_;
  std::vector<int> open_;
  std::vector<std::string> lines_;
  int accepts_ = 0;
  int closedByClient_ = 0;
  int closedByServer_ = 0;
  int holdUntil_ = 0;
  bool stopping_ = false;
};

// Which way a transfer runs: driven by the main loop, or performed on a worker thread.
enum class Way { MainLoop, Worker };
const char* nameOf(Way way) { return way == Way::MainLoop ? "main loop" : "worker"; }

HttpRequest request(const std::string& url, const char* method) {
  HttpRequest r;
  r.url = url;
  r.method = method;
  r.timeoutSeconds = 10;
  if (std::string(method) == "POST") {
    r.setHeader("Content-Type", "text/xml; charset=utf-8");
    r.body = "<pay>1</pay>";
  }
  return r;
}

struct Outcome {
  std::optional<HttpResponse> response;
  OptError error;
};

Outcome send(Way way, const HttpRequest& r) {
  Outcome out;
  if (way == Way::Worker) {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      Error error;
      out.response = HttpClient::shared().sendSync(r, &error);
      if (!out.response) out.error = error;
      finished = true;
      RunLoop::main().wake();
    });
    // The main loop runs meanwhile, as in the application.
    RunLoop::main().runUntil([&] { return finished.load(); }, 20);
    worker.join();
    return out;
  }
  bool answered = false;
  HttpClient::shared().sendAsync(r, [&](std::optional<HttpResponse> response, OptError error) {
    out.response = std::move(response);
    out.error = std::move(error);
    answered = true;
  });
  RunLoop::main().runUntil([&] { return answered; }, 20);
  EXPECT_TRUE(answered);
  return out;
}

class ConnectionReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main();  // this thread is the main thread
    HttpClient::shared().setTransport(nullptr);
  }
};

TEST_F(ConnectionReuseTest, TransfersInARowShareOneConnection) {
  struct Case {
    Way first, second;
    const char* method;
  };
  for (const Case& c :
       {Case{Way::MainLoop, Way::MainLoop, "POST"}, Case{Way::Worker, Way::Worker, "POST"},
        Case{Way::MainLoop, Way::Worker, "GET"}, Case{Way::Worker, Way::MainLoop, "POST"}}) {
    SCOPED_TRACE(std::string(nameOf(c.first)) + " then " + nameOf(c.second) + ", " + c.method);
    CountingServer server;
    for (Way way : {c.first, c.second}) {
      Outcome out = send(way, request(server.url(), c.method));
      ASSERT_TRUE(out.response) << out.error->description << " " << out.error->failureReason;
      EXPECT_EQ(out.response->body, "ok");
    }
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(server.accepts(), 1);
  }
}

TEST_F(ConnectionReuseTest, AConnectionTheServerClosedIsNotUsedAgain) {
  struct Case {
    const char* name;
    CountingServer::Then first;
  };
  for (const Case& c : {Case{"closed after its answer", CountingServer::Then::AnswerAndClose},
                        Case{"\"Connection: close\"", CountingServer::Then::AnswerConnectionClose}})
    for (Way way : {Way::MainLoop, Way::Worker})
      for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(std::string(c.name) + ", " + nameOf(way) + ", " + method);
        CountingServer server(
            [&](int n) { return n == 1 ? c.first : CountingServer::Then::Answer; });
        Outcome first = send(way, request(server.url(), method));
        ASSERT_TRUE(first.response);
        // The server's close has reached the client before the next request.
        ASSERT_TRUE(server.waitFor([&] { return server.closedByServer() == 1; }));
        Outcome second = send(way, request(server.url(), method));
        ASSERT_TRUE(second.response)
            << second.error->description << " " << second.error->failureReason;
        EXPECT_EQ(second.response->body, "ok");
        EXPECT_EQ(server.requests(), 2);  // nothing went out on the closed connection
        EXPECT_EQ(server.accepts(), 2);
      }
}

TEST_F(ConnectionReuseTest, ARequestLostWithItsConnectionGoesAgainOnlyWhenItChangesNothing) {
  // The kept connection closes after the second request arrived, before any answer: the server
  // may have acted on it. A GET goes once more on a new connection; a POST (a payment) never.
  struct Case {
    const char* method;
    bool answered;
    int requests;  // what the server saw in all
  };
  for (const Case& c : {Case{"GET", true, 3}, Case{"POST", false, 2}})
    for (Way way : {Way::MainLoop, Way::Worker}) {
      SCOPED_TRACE(std::string(c.method) + ", " + nameOf(way));
      CountingServer server([](int n) {
        return n == 2 ? CountingServer::Then::CloseUnanswered : CountingServer::Then::Answer;
      });
      ASSERT_TRUE(send(way, request(server.url(), c.method)).response);
      Outcome second = send(way, request(server.url(), c.method));
      EXPECT_EQ(second.response.has_value(), c.answered);
      if (!c.answered) {
        ASSERT_TRUE(second.error);
        EXPECT_EQ(second.error->domain, kHttpErrorDomain);
        EXPECT_EQ(second.error->code, kHttpErrorNetworkConnectionLost);
      }
      EXPECT_EQ(server.requests(), c.requests);
      // Nothing else arrives later either.
      Outcome third = send(way, request(server.url(), "GET"));
      ASSERT_TRUE(third.response);
      EXPECT_EQ(server.requests(), c.requests + 1);
    }
}

TEST_F(ConnectionReuseTest, AGetLostTwiceIsNotSentAThirdTime) {
  // Two kept connections, and every request after the first two closes unanswered: the GET goes
  // out on one kept connection, once more on the other, and no more.
  CountingServer server([](int n) {
    return n <= 2 ? CountingServer::Then::Answer : CountingServer::Then::CloseUnanswered;
  });
  server.holdUntil(2);
  int answered = 0;
  for (int i = 0; i < 2; ++i)
    HttpClient::shared().sendAsync(
        request(server.url(), "GET"),
        [&](std::optional<HttpResponse> r, OptError) { answered += r ? 1 : 0; });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered == 2; }, 20));
  ASSERT_EQ(server.accepts(), 2);
  Outcome lost = send(Way::MainLoop, request(server.url(), "GET"));
  ASSERT_TRUE(lost.error);
  EXPECT_EQ(lost.error->code, kHttpErrorNetworkConnectionLost);
  EXPECT_EQ(server.requests(), 4);
}

TEST_F(ConnectionReuseTest, EarlierResendsDoNotCountAgainstALaterRequest) {
  // Each GET finds its kept connection closed unanswered and goes again on a new one, which is
  // kept for the next: every one of them is answered, however many came before.
  CountingServer server([](int n) {
    return n > 1 && n % 2 == 0 ? CountingServer::Then::CloseUnanswered
                               : CountingServer::Then::Answer;
  });
  ASSERT_TRUE(send(Way::MainLoop, request(server.url(), "GET")).response);
  constexpr int kCalls = 8;
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    Outcome out = send(i % 2 ? Way::Worker : Way::MainLoop, request(server.url(), "GET"));
    ASSERT_TRUE(out.response) << out.error->description << " " << out.error->failureReason;
  }
  EXPECT_EQ(server.requests(), 1 + 2 * kCalls);
}

TEST_F(ConnectionReuseTest, KeptConnectionsAreBoundedInNumber) {
  // Eight transfers at once need eight connections; once they are over, the client keeps six.
  constexpr int kAtOnce = 8, kKept = 6;
  CountingServer server;
  server.holdUntil(kAtOnce);
  int answered = 0;
  for (int i = 0; i < kAtOnce; ++i)
    HttpClient::shared().sendAsync(
        request(server.url(), "GET"),
        [&](std::optional<HttpResponse> r, OptError) { answered += r ? 1 : 0; });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered == kAtOnce; }, 20));
  EXPECT_EQ(server.accepts(), kAtOnce);
  EXPECT_TRUE(server.waitFor([&] { return server.closedByClient() == kAtOnce - kKept; }))
      << server.closedByClient();
  // The kept ones serve what comes next.
  ASSERT_TRUE(send(Way::MainLoop, request(server.url(), "GET")).response);
  EXPECT_EQ(server.accepts(), kAtOnce);
}

TEST_F(ConnectionReuseTest, KeptConnectionsAreClosedAfterTheIdleTime) {
  // No later transfer comes to find them: they are closed all the same. One still carrying a
  // transfer is not, however long its answer takes.
  setIdleConnectionSecondsForTesting(0.3);
  struct Restore {
    ~Restore() { setIdleConnectionSecondsForTesting(20); }
  } restore;
  for (Way way : {Way::MainLoop, Way::Worker}) {
    SCOPED_TRACE(nameOf(way));
    CountingServer server([](int n) {
      if (n == 1) std::this_thread::sleep_for(std::chrono::milliseconds(800));
      return CountingServer::Then::Answer;
    });
    Outcome slow = send(way, request(server.url(), "POST"));
    // Answered: its connection was not closed under it.
    ASSERT_TRUE(slow.response) << slow.error->description << " " << slow.error->failureReason;
    EXPECT_TRUE(server.waitFor([&] { return server.closedByClient() == 1; }));
    // The next transfer opens a new one.
    ASSERT_TRUE(send(way, request(server.url(), "POST")).response);
    EXPECT_EQ(server.accepts(), 2);
  }
}

TEST_F(ConnectionReuseTest, AProxyConnectionIsKeptUnlessTheProxyClosesIt) {
  // Every request goes to the proxy the environment names; its connection is kept like any
  // other, and a proxy answering "Connection: close" is served on a new one each time.
  struct Environment {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    Environment(std::initializer_list<std::pair<const char*, const char*>> set) {
      for (auto [name, value] : set) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
          ::setenv(name, value, 1);
        else
          ::unsetenv(name);
      }
    }
    ~Environment() {
      for (const auto& [name, value] : saved)
        if (value)
          ::setenv(name, value->c_str(), 1);
        else
          ::unsetenv(name);
    }
  };
  struct Case {
    const char* name;
    CountingServer::Then then;
    int accepts;
  };
  for (const Case& c :
       {Case{"kept", CountingServer::Then::Answer, 1},
        Case{"\"Connection: close\"", CountingServer::Then::AnswerConnectionClose, 2}}) {
    SCOPED_TRACE(c.name);
    CountingServer proxy([&](int) { return c.then; });
    Environment environment{
        {"http_proxy", proxy.url("").c_str()}, {"no_proxy", nullptr}, {"NO_PROXY", nullptr}};
    for (Way way : {Way::MainLoop, Way::Worker}) {
      SCOPED_TRACE(nameOf(way));
      Outcome out = send(way, request("http://service.invalid/phone", "POST"));
      ASSERT_TRUE(out.response) << out.error->description << " " << out.error->failureReason;
    }
    EXPECT_EQ(proxy.accepts(), c.accepts);
    ASSERT_EQ(proxy.requests(), 2);
    EXPECT_EQ(proxy.requestLines()[1], "POST http://service.invalid/phone HTTP/1.1");
  }
}

}  // namespace
