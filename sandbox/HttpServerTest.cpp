// The sandbox's HTTP layer: routes, parameters and kept-alive connections; slow or oversized
// requests are cut off without holding a worker, so other clients are still answered.
#include "sandbox/HttpServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace rg::sandbox::http {
namespace {

class HttpServerTest : public ::testing::Test {
 protected:
  void start(Limits limits = {}) {
    server_ = std::make_unique<Server>(limits);
    server_->Get("/ping",
                 [](const Request&, Response& res) { res.set_content("pong", "text/plain"); });
    server_->Get("/files/*.png", [](const Request& req, Response& res) {
      res.set_content(req.matches[1], "text/plain");
    });
    server_->Post("/echo", [](const Request& req, Response& res) {
      res.set_content(req.get_param_value("a") + "|" + req.get_param_value("b") + "|" +
                          req.get_header_value("x-thing") + "|" + req.body,
                      "text/plain");
    });
    server_->Post("/throw", [](const Request&, Response&) { throw std::runtime_error("boom"); });
    // A 100 KB file served whole or in ranges, paced, without ranges, or broken off at 60,000.
    server_->Get("/file/*", [this](const Request& req, Response& res) {
      Stream how;
      if (req.matches[1] == "paced") {
        how.chunkBytes = 32 * 1024;
        how.pauseMs = 1;
      } else if (req.matches[1] == "norange") {
        how.ranges = false;
      } else if (req.matches[1] == "cut") {
        how.cutAt = 60000;
      }
      res.set_stream(file_, "application/pdf", how);
    });
    server_->setExceptionHandler(
        [](const Request&, Response& res) { res.set_content("sorry", "text/plain"); });
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen(); });
  }
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // A raw connection that reads with a generous timeout (the server, not the test, decides).
  int connectRaw() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }
  static void sendText(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // Everything the server sends until it closes the connection.
  static std::string readToClose(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    return out;
  }

  std::unique_ptr<Server> server_;
  const std::string file_ = [] {
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
  }();
  std::thread thread_;
  int port_ = -1;
};

TEST_F(HttpServerTest, RoutesParametersAndKeptAliveConnections) {
  start();
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {  // one connection, several requests
    auto res = client.Get("/ping");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "pong");
  }
  auto file = client.Get("/files/poster.png");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, "poster");
  EXPECT_EQ(client.Get("//files//a.b.png")->body, "a.b");  // a run of '/' is one
  for (const char* path : {"/files/poster.jpg", "/files/.png", "/files/a/b.png", "/files/", "/",
                           "/nothing", "/ping/more"})
    EXPECT_EQ(client.Get(path)->status, 404) << path;
  EXPECT_EQ(client.Post("/ping", "", "text/plain")->status, 404);  // only GET

  auto form = client.Post("/echo?a=%E4%B8%AD1", {{"X-Thing", "t"}}, "b=x%26y+z",
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->body, "中1|x&y z|t|b=x%26y+z");
  auto thrown = client.Post("/throw", "", "text/plain");
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->status, 500);
  EXPECT_EQ(thrown->body, "sorry");
}

TEST_F(HttpServerTest, SlowClientsTricklingHeaderLinesDoNotStarveOthers) {
  Limits limits;
  limits.workerThreads = 2;
  limits.requestSeconds = 120;  // the slow clients stay connected for the whole test
  start(limits);
  std::vector<int> slow;
  for (int i = 0; i < 45; ++i) {
    slow.push_back(connectRaw());
    sendText(slow.back(), "POST /echo HTTP/1.1\r\nHost: x\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : slow) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(20, 0);
  for (int i = 0; i < 5; ++i) {
    auto res = client.Get("/ping");
    ASSERT_TRUE(res) << "request " << i << " was not answered";
    EXPECT_EQ(res->body, "pong");
  }
  done = true;
  trickle.join();
  for (int fd : slow) ::close(fd);
}

TEST_F(HttpServerTest, ARequestNotWholeByItsDeadlineIsRefused) {
  Limits limits;
  limits.requestSeconds = 0.2;
  start(limits);
  int fd = connectRaw();
  sendText(fd, "GET /ping HTTP/1.1\r\nHost: x\r\n");
  std::string answer = readToClose(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
  ::close(fd);

  // The same for a body that stops short of its length.
  fd = connectRaw();
  sendText(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  answer = readToClose(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
  ::close(fd);
}

TEST_F(HttpServerTest, WhatOneRequestMaySendIsBounded) {
  Limits limits;
  limits.maxHeadBytes = 1024;
  limits.maxBodyBytes = 100;
  start(limits);
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"head too long", "GET /ping HTTP/1.1\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n",
       "431"},
      {"head never ends", "GET /ping HTTP/1.1\r\nX-Big: " + std::string(2000, 'a'), "431"},
      {"body too long", "POST /echo HTTP/1.1\r\nContent-Length: 101\r\n\r\n", "413"},
      {"chunked body", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "411"},
      {"no version", "GET /ping\r\n\r\n", "400"},
      {"bad length", "POST /echo HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectRaw();
    sendText(fd, c.request);
    std::string answer = readToClose(fd);
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u) << answer;
    ::close(fd);
  }
  // A body within the bound is read whole, also when the client waits for "100 Continue".
  int fd = connectRaw();
  sendText(fd,
           "POST /echo HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\nConnection: "
           "close\r\n\r\n");
  char buf[64];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "HTTP/1.1 100 Continue\r\n\r\n");
  sendText(fd, "hello");
  std::string answer = readToClose(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\n|||hello"), std::string::npos) << answer;
  ::close(fd);
}

// Requests whose framing or names are in doubt are refused at once; bare LF line ends, which the
// standard lets a server accept, are read like CRLF.
TEST_F(HttpServerTest, RequestsAreReadAsTheStandardSays) {
  Limits limits;
  limits.requestSeconds = 2;  // a request left waiting shows as 408, not as a hung test
  start(limits);
  struct Case {
    const char* name;
    std::string request;
    const char* status;
    const char* body;  // the answer's body after its head, for answered requests
  } cases[] = {
      {"two lengths that differ",
       "POST /echo HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", "400", ""},
      {"two lengths that differ, the longer first",
       "POST /echo HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nabcde", "400", ""},
      {"the same length twice",
       "POST /echo HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3\r\nConnection: "
       "close\r\n\r\nabc",
       "200", "|||abc"},
      {"an empty method", " /ping HTTP/1.1\r\nConnection: close\r\n\r\n", "400", ""},
      {"a control byte in the method",
       std::string("G\x01T /ping HTTP/1.1\r\nConnection: close\r\n\r\n"), "400", ""},
      {"a NUL in the method", std::string("GE\0T /ping HTTP/1.1\r\nConnection: close\r\n\r\n", 42),
       "400", ""},
      {"an empty header name", "GET /ping HTTP/1.1\r\n: x\r\nConnection: close\r\n\r\n", "400", ""},
      {"a space before the colon", "GET /ping HTTP/1.1\r\nHost : x\r\nConnection: close\r\n\r\n",
       "400", ""},
      {"a bare CR inside a line",
       "GET /ping HTTP/1.1\r\nX-A: 1\rX-B: 2\r\nConnection: close\r\n\r\n", "400", ""},
      {"bare LF line ends", "GET /ping HTTP/1.1\nConnection: close\n\n", "200", "pong"},
      {"a bare LF after the request line",
       "GET /ping HTTP/1.1\nHost: x\r\nConnection: close\r\n\r\n", "200", "pong"},
      {"bare LF line ends and a body",
       "POST /echo?a=1 HTTP/1.1\nContent-Length: 2\nConnection: close\n\nhi", "200", "1|||hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectRaw();
    sendText(fd, c.request);
    std::string answer = readToClose(fd);
    ::close(fd);
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u) << answer;
    if (*c.body) {
      size_t head = answer.find("\r\n\r\n");
      ASSERT_NE(head, std::string::npos) << answer;
      EXPECT_EQ(answer.substr(head + 4), c.body);
    }
  }
}

// A client that sends its requests and then ends its sending side (shutdown for writing) gets
// every whole request answered before the connection closes, however the reads fall.
TEST_F(HttpServerTest, RequestsBeforeTheClientsEndOfInputAreAnswered) {
  start();
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> bodies;  // the answers, in order
  } cases[] = {
      {"one request", "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n", {"pong"}},
      {"a request with a body",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody",
       {"|||body"}},
      {"two requests in a row",
       "GET /ping HTTP/1.1\r\nHost: x\r\n\r\nPOST /echo HTTP/1.1\r\nContent-Length: "
       "2\r\n\r\nhi",
       {"pong", "|||hi"}},
      {"a whole request, then half of one", "GET /ping HTTP/1.1\r\n\r\nGET /pi", {"pong"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The end of input may come in the read that brings the request or in a later one: both, many
    // times over.
    for (int attempt = 0; attempt < 20; ++attempt) {
      int fd = connectRaw();
      sendText(fd, c.request);
      ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
      // Everything until the server closes: an orderly end, not the read's time-out.
      std::string answer;
      char buf[4096];
      ssize_t n = 0;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
      ::close(fd);
      EXPECT_EQ(n, 0) << "the connection was not closed";
      std::vector<std::string> bodies;
      for (size_t at = 0; (at = answer.find("HTTP/1.1 200 ", at)) != std::string::npos;) {
        size_t length = answer.find("Content-Length: ", at), head = answer.find("\r\n\r\n", at);
        ASSERT_NE(head, std::string::npos) << answer;
        size_t size = std::stoul(answer.substr(length + 16));
        bodies.push_back(answer.substr(head + 4, size));
        at = head + 4 + size;
      }
      ASSERT_EQ(bodies, c.bodies) << "attempt " << attempt << ":\n" << answer;
    }
  }
}

TEST_F(HttpServerTest, FilesAreServedInRangesPacedWithoutRangesOrBrokenOff) {
  start();
  const std::string whole = file_;
  struct Case {
    const char* name;
    std::string path, range;
    int status;
    std::string body, contentRange;
  } cases[] = {
      {"whole", "/file/plain", "", 200, whole, ""},
      {"from an offset", "/file/plain", "bytes=100-", 206, whole.substr(100),
       "bytes 100-99999/100000"},
      {"a closed range", "/file/plain", "bytes=10-19", 206, whole.substr(10, 10),
       "bytes 10-19/100000"},
      {"the last bytes", "/file/plain", "bytes=-5", 206, whole.substr(99995),
       "bytes 99995-99999/100000"},
      {"an end past the file", "/file/plain", "bytes=99990-200000", 206, whole.substr(99990),
       "bytes 99990-99999/100000"},
      {"past the end", "/file/plain", "bytes=100000-", 416, "", "bytes */100000"},
      {"several ranges: the whole file", "/file/plain", "bytes=0-1,5-6", 200, whole, ""},
      {"paced, whole", "/file/paced", "", 200, whole, ""},
      {"paced, in a range", "/file/paced", "bytes=70000-", 206, whole.substr(70000),
       "bytes 70000-99999/100000"},
      {"ranges ignored", "/file/norange", "bytes=100-", 200, whole, ""},
  };
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    if (!c.range.empty()) headers.emplace("Range", c.range);
    auto res = client.Get(c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
  }
  // A client that closes after each answer gets it whole too.
  httplib::Client once("127.0.0.1", port_);
  auto closing = once.Get("/file/paced");
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->body, whole);

  // HEAD: the head of the whole answer, no body; the connection carries the next request.
  auto head = client.Head("/file/plain");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), "100000");
  EXPECT_EQ(client.Get("/ping")->body, "pong");

  // Broken off: the head promises the whole file, 60,000 bytes come, then the connection closes.
  for (std::string range : {"", "bytes=1000-", "bytes=70000-"}) {
    SCOPED_TRACE(range);
    int fd = connectRaw();
    sendText(fd, "GET /file/cut HTTP/1.1\r\nHost: x\r\n" +
                     (range.empty() ? "" : "Range: " + range + "\r\n") + "\r\n");
    std::string answer = readToClose(fd);
    ::close(fd);
    const size_t from = range.empty() ? 0 : std::stoul(range.substr(6));
    const size_t body = answer.size() - (answer.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, from < 60000 ? 60000 - from : 0);
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(100000 - from)), std::string::npos)
        << answer.substr(0, 200);
  }
}

}  // namespace
}  // namespace rg::sandbox::http
