#include "sandbox/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

namespace rg::sandbox::http {

namespace {

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(const std::string& s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += plusIsSpace && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

void parseParams(const std::string& text, std::multimap<std::string, std::string>& out) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t amp = text.find('&', at);
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(at, amp - at);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      out.emplace(decode(pair.substr(0, eq), true),
                  eq == std::string::npos ? "" : decode(pair.substr(eq + 1), true));
    }
    at = amp + 1;
  }
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return status < 400 ? "OK" : "Error";
  }
}

// Writes all of `data`; the socket blocks with a send timeout, so a client that stops reading
// costs a worker at most that long.
bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string answerText(const Response& res, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  if (!res.contentType.empty()) out += "Content-Type: " + res.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  out += res.body;
  return out;
}

// RFC 9110 "token": the method and header names are made of these and nothing else.
bool isToken(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr) || c >= 0x80 || c == 0)
      return false;
  return true;
}

// Where the head ends: past the first empty line. Lines end in CRLF or, as RFC 9112 lets a
// server accept, in a bare LF. npos while the empty line has not come.
size_t headEndOf(const std::string& buffer) {
  for (size_t lf = buffer.find('\n'); lf != std::string::npos; lf = buffer.find('\n', lf + 1)) {
    if (lf + 1 < buffer.size() && buffer[lf + 1] == '\n') return lf + 2;
    if (lf + 2 < buffer.size() && buffer[lf + 1] == '\r' && buffer[lf + 2] == '\n') return lf + 3;
  }
  return std::string::npos;
}

enum class RangeKind { Whole, Part, Unsatisfiable };

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n" over `size` bytes. Anything else (several
// ranges, other units, nonsense) is answered with the whole body, which the standard allows.
RangeKind parseRange(const std::string& value, size_t size, size_t& first, size_t& last) {
  const std::string prefix = "bytes=";
  if (value.rfind(prefix, 0) != 0) return RangeKind::Whole;
  std::string spec = trim(value.substr(prefix.size()));
  size_t dash = spec.find('-');
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return RangeKind::Whole;
  std::string a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  auto number = [](const std::string& t, size_t& out) {
    if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::stoull(t);
    return true;
  };
  size_t x = 0, y = 0;
  if (a.empty()) {  // the last n bytes
    if (!number(b, y)) return RangeKind::Whole;
    if (y == 0) return RangeKind::Unsatisfiable;
    first = size > y ? size - y : 0;
    last = size - 1;
    return size == 0 ? RangeKind::Unsatisfiable : RangeKind::Part;
  }
  if (!number(a, x)) return RangeKind::Whole;
  if (x >= size) return RangeKind::Unsatisfiable;
  if (b.empty()) {
    y = size - 1;
  } else if (!number(b, y) || y < x) {
    return RangeKind::Whole;
  }
  first = x;
  last = std::min(y, size - 1);
  return RangeKind::Part;
}

// The non-empty parts of a path between its '/'s, in one pass.
std::vector<std::string_view> segmentsOf(std::string_view path) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < path.size();) {
    size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) out.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// One segment of a route: literal text, or literal text around a '*' that stands for one or more
// characters.
struct Segment {
  std::string before, after;
  bool star = false;
};

struct Route {
  std::string method;
  std::vector<Segment> pattern;
  Handler handler;

  static Route make(std::string method, const std::string& pattern, Handler handler) {
    Route r{std::move(method), {}, std::move(handler)};
    for (std::string_view part : segmentsOf(pattern)) {
      const size_t star = part.find('*');
      if (star == std::string_view::npos)
        r.pattern.push_back({std::string(part), "", false});
      else
        r.pattern.push_back(
            {std::string(part.substr(0, star)), std::string(part.substr(star + 1)), true});
    }
    return r;
  }

  // Whether the whole path (of these segments) matches; `matches` then holds the path and what
  // each '*' stood for.
  bool match(const std::string& path, const std::vector<std::string_view>& parts,
             std::vector<std::string>& matches) const {
    if (path.empty() || path.front() != '/' || parts.size() != pattern.size()) return false;
    std::vector<std::string> found{path};
    for (size_t i = 0; i < parts.size(); ++i) {
      const Segment& s = pattern[i];
      const std::string_view part = parts[i];
      if (!s.star) {
        if (part != s.before) return false;
        continue;
      }
      if (part.size() <= s.before.size() + s.after.size() || !part.starts_with(s.before) ||
          !part.ends_with(s.after))
        return false;
      found.emplace_back(
          part.substr(s.before.size(), part.size() - s.before.size() - s.after.size()));
    }
    matches = std::move(found);
    return true;
  }
};

// A connection the reading thread owns until its request is complete.
struct Connection {
  int fd = -1;
  std::string buffer;
  size_t headEnd = 0;  // past the blank line, once seen
  size_t bodyLength = 0;
  double deadline = 0;
  bool started = false;  // a request is under way (its first byte came)
  bool continueSent = false;
  Request request;
  bool keepAlive = true;
  bool peerClosed = false;  // the client ended its sending side: answer what came, then close
};

}  // namespace

std::string Request::get_header_value(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? "" : it->second;
}

std::string Request::get_param_value(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

struct Server::Impl {
  Limits limits;
  std::vector<Route> routes;
  Handler onException;
  int listenFd = -1;
  int wakeRead = -1, wakeWrite = -1;
  std::atomic<bool> stopping{false};

  // Complete requests for the workers, and connections the workers hand back for the next one.
  std::mutex m;
  std::condition_variable cv;
  std::condition_variable stopCv;  // wakes paced answers when the server stops
  std::deque<std::unique_ptr<Connection>> ready;
  std::vector<std::unique_ptr<Connection>> returned;
  std::vector<std::thread> workers;
  size_t open = 0;  // connections, whoever holds them

  ~Impl() {
    for (int fd : {listenFd, wakeRead, wakeWrite})
      if (fd >= 0) ::close(fd);
  }

  void wake() {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite, &c, 1);
  }

  void closeConnection(std::unique_ptr<Connection> c) {
    ::close(c->fd);
    std::lock_guard<std::mutex> lock(m);
    --open;
  }

  // Refuses the request under way with `status` and closes the connection.
  void refuse(std::unique_ptr<Connection> c, int status) {
    Response res;
    res.status = status;
    sendAll(c->fd, answerText(res, false));
    closeConnection(std::move(c));
  }

  void resetForNext(Connection& c, double now) {
    c.buffer.erase(0, c.headEnd + c.bodyLength);
    c.headEnd = c.bodyLength = 0;
    c.started = !c.buffer.empty();
    c.continueSent = false;
    c.request = Request{};
    c.deadline = now + (c.started ? limits.requestSeconds : limits.idleSeconds);
  }

  // Reads the head (the bytes before `end`, its empty line included); answers the HTTP status that
  // refuses it, or 0.
  int parseHead(Connection& c, size_t end) {
    Request& r = c.request;
    std::vector<std::string> lines;
    for (size_t at = 0; at < end;) {
      size_t lf = c.buffer.find('\n', at);
      std::string line = c.buffer.substr(at, lf - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A CR anywhere else would end a line for one reader and not for another.
      if (line.find('\r') != std::string::npos) return 400;
      lines.push_back(std::move(line));
      at = lf + 1;
    }
    lines.pop_back();  // the empty line
    if (lines.empty()) return 400;
    const std::string& line = lines.front();
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) return 400;
    r.method = line.substr(0, s1);
    if (!isToken(r.method)) return 400;
    std::string target = line.substr(s1 + 1, s2 - s1 - 1), version = line.substr(s2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return 400;
    size_t q = target.find('?');
    r.path = decode(target.substr(0, q), false);
    if (q != std::string::npos) {
      r.query = target.substr(q + 1);
      parseParams(r.query, r.params);
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string& h = lines[i];
      size_t colon = h.find(':');
      if (colon == std::string::npos) return 400;
      // No space before the colon (RFC 9112): a name is a token, never empty.
      std::string name = lower(h.substr(0, colon)), value = trim(h.substr(colon + 1));
      if (!isToken(name)) return 400;
      auto [it, added] = r.headers.emplace(name, value);
      if (added) continue;
      // Two lengths that differ leave the body's end in doubt: RFC 9112 asks for a refusal.
      if (name == "content-length" && it->second != value) return 400;
      it->second = value;
    }
    std::string connection = lower(r.get_header_value("Connection"));
    c.keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
    if (!r.get_header_value("Transfer-Encoding").empty()) return 411;
    std::string length = r.get_header_value("Content-Length");
    if (!length.empty()) {
      if (length.find_first_not_of("0123456789") != std::string::npos || length.size() > 12)
        return 400;
      c.bodyLength = std::stoull(length);
      if (c.bodyLength > limits.maxBodyBytes) return 413;
    }
    c.headEnd = end;
    return 0;
  }

  // After new bytes: hands a complete request to the workers, refuses a bad one, or waits for more.
  void advance(std::unique_ptr<Connection>& c) {
    if (!c->started && !c->buffer.empty()) {
      c->started = true;
      c->deadline = nowSeconds() + limits.requestSeconds;
    }
    if (c->headEnd == 0) {
      size_t end = headEndOf(c->buffer);
      if (end == std::string::npos) {
        if (c->buffer.size() > limits.maxHeadBytes) refuse(std::move(c), 431);
        return;
      }
      if (end > limits.maxHeadBytes + 4) return refuse(std::move(c), 431);
      if (int status = parseHead(*c, end)) return refuse(std::move(c), status);
    }
    if (c->buffer.size() < c->headEnd + c->bodyLength) {
      if (!c->continueSent && lower(c->request.get_header_value("Expect")) == "100-continue") {
        c->continueSent = true;
        if (!sendAll(c->fd, "HTTP/1.1 100 Continue\r\n\r\n")) closeConnection(std::move(c));
      }
      return;
    }
    c->request.body = c->buffer.substr(c->headEnd, c->bodyLength);
    if (lower(c->request.get_header_value("Content-Type"))
            .rfind("application/x-www-form-urlencoded", 0) == 0)
      parseParams(c->request.body, c->request.params);
    {
      std::lock_guard<std::mutex> lock(m);
      ready.push_back(std::move(c));
    }
    cv.notify_one();
  }

  void handle(Connection& c) {
    // After the client's end of input only requests already here are answered; the last one
    // closes the connection.
    if (c.peerClosed && c.buffer.size() <= c.headEnd + c.bodyLength) c.keepAlive = false;
    Request& req = c.request;
    Response res;
    res.status = 404;
    const auto parts = segmentsOf(req.path);
    for (const auto& route : routes) {
      const bool method =
          route.method == req.method || (route.method == "GET" && req.method == "HEAD");
      if (!method || !route.match(req.path, parts, req.matches)) continue;
      res.status = 200;
      try {
        route.handler(req, res);
      } catch (...) {
        res = Response{};
        res.status = 500;
        if (onException) onException(req, res);
      }
      break;
    }
    if (res.closeUnanswered) {
      c.keepAlive = false;  // closed by the caller, nothing sent
      return;
    }
    bool keep = c.keepAlive && !stopping && !res.cutAfterHead;
    if (res.stream.bytes && res.status == 200) {
      const bool reusable = sendStream(c, req, res);
      c.keepAlive = keep && reusable;
      return;
    }
    std::string answer = answerText(res, keep);
    if (res.cutAfterHead || req.method == "HEAD") answer.resize(answer.size() - res.body.size());
    if (!sendAll(c.fd, answer)) keep = false;
    c.keepAlive = keep;
  }

  // Waits `ms` unless the server stops first; answers whether it is still running.
  bool pause(int ms) {
    std::unique_lock<std::mutex> lock(m);
    return !stopCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping.load(); });
  }

  // Sends a streamed body (the range asked for, at its pace, up to its break); answers whether
  // the connection may carry another request.
  bool sendStream(Connection& c, const Request& req, Response& res) {
    const Stream& s = res.stream;
    const std::string& bytes = *s.bytes;
    const size_t size = bytes.size();
    size_t first = 0, last = size == 0 ? 0 : size - 1;
    bool partial = false;
    if (s.ranges && !req.get_header_value("Range").empty()) {
      switch (parseRange(req.get_header_value("Range"), size, first, last)) {
        case RangeKind::Whole:
          break;
        case RangeKind::Part:
          partial = true;
          break;
        case RangeKind::Unsatisfiable: {
          Response refused;
          refused.status = 416;
          std::string head = answerText(refused, c.keepAlive);
          head.insert(head.find("\r\n") + 2,
                      "Content-Range: bytes */" + std::to_string(size) + "\r\n");
          return sendAll(c.fd, head) && c.keepAlive;
        }
      }
    }
    const size_t length = size == 0 ? 0 : last - first + 1;
    std::string head =
        "HTTP/1.1 " + std::string(partial ? "206 Partial Content" : "200 OK") + "\r\n";
    if (!res.contentType.empty()) head += "Content-Type: " + res.contentType + "\r\n";
    if (s.ranges) head += "Accept-Ranges: bytes\r\n";
    if (partial)
      head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
              std::to_string(size) + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    const bool breaks = s.cutAt < first + length;
    const bool keep = c.keepAlive && !stopping && !breaks;
    head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (req.method == "HEAD") return sendAll(c.fd, head) && keep;
    const size_t end = breaks ? std::max(first, s.cutAt) : first + length;
    const size_t chunk = s.chunkBytes > 0 && s.pauseMs > 0 ? s.chunkBytes : end - first;
    const bool holds = s.hold && first < s.holdAt && s.holdAt < end;
    size_t at = first;
    // Unpaced and not held, the head and the body leave in one write.
    if (s.pauseMs <= 0 && !holds) return sendAll(c.fd, head + bytes.substr(at, end - at)) && keep;
    if (!sendAll(c.fd, head)) return false;
    while (at < end) {
      if (holds && at == s.holdAt) {
        s.hold();
        if (stopping) return false;
      }
      if (s.pauseMs > 0 && !pause(s.pauseMs)) return false;
      size_t n = std::min(chunk, end - at);
      if (holds && at < s.holdAt) n = std::min(n, s.holdAt - at);
      if (!sendAll(c.fd, bytes.substr(at, n))) return false;
      at += n;
    }
    return keep;
  }

  void work() {
    for (;;) {
      std::unique_ptr<Connection> c;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stopping || !ready.empty(); });
        if (ready.empty()) return;
        c = std::move(ready.front());
        ready.pop_front();
      }
      handle(*c);
      if (!c->keepAlive) {
        closeConnection(std::move(c));
        continue;
      }
      resetForNext(*c, nowSeconds());
      {
        std::lock_guard<std::mutex> lock(m);
        returned.push_back(std::move(c));
      }
      wake();
    }
  }

  void acceptAll() {
    for (;;) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      {
        std::lock_guard<std::mutex> lock(m);
        if (open >= limits.maxConnections) {
          ::close(fd);
          continue;
        }
        ++open;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      timeval tv{static_cast<time_t>(limits.requestSeconds),
                 static_cast<suseconds_t>(
                     (limits.requestSeconds - static_cast<time_t>(limits.requestSeconds)) * 1e6)};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      c->deadline = nowSeconds() + limits.requestSeconds;
      reading.push_back(std::move(c));
    }
  }

  std::vector<std::unique_ptr<Connection>> reading;

  void loop() {
    std::vector<pollfd> fds;
    char chunk[16384];
    while (!stopping) {
      {
        std::lock_guard<std::mutex> lock(m);
        for (auto& c : returned) reading.push_back(std::move(c));
        returned.clear();
      }
      // A returned connection may already hold its next request.
      for (auto& c : reading)
        if (c->started) advance(c);
      reading.erase(std::remove(reading.begin(), reading.end(), nullptr), reading.end());

      double now = nowSeconds(), next = now + 3600;
      for (auto& c : reading) {
        if (c->deadline <= now) {
          // Too slow (or idle too long): a request under way is refused, an idle one closed.
          if (c->started)
            refuse(std::move(c), 408);
          else
            closeConnection(std::move(c));
          continue;
        }
        next = std::min(next, c->deadline);
      }
      reading.erase(std::remove(reading.begin(), reading.end(), nullptr), reading.end());

      fds.assign({{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}});
      for (auto& c : reading) fds.push_back({c->fd, POLLIN, 0});
      int timeoutMs = static_cast<int>(std::clamp((next - now) * 1000 + 1, 0.0, 3600e3));
      if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
      if (fds[1].revents)
        while (::read(wakeRead, chunk, sizeof chunk) > 0) {
        }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto& c = reading[i - 2];
        bool closed = false;
        for (;;) {
          ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
          if (n > 0) {
            c->buffer.append(chunk, static_cast<size_t>(n));
            if (c->buffer.size() > limits.maxHeadBytes + limits.maxBodyBytes + 4) break;
            continue;
          }
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (n < 0 && errno == EINTR) continue;
          closed = true;
          break;
        }
        if (closed) {
          // The client ended its sending side: a whole request that came with the end is still
          // answered; anything short of one never will be.
          c->peerClosed = true;
          if (!c->buffer.empty()) advance(c);
          if (c) closeConnection(std::move(c));
          continue;
        }
        advance(c);
      }
      reading.erase(std::remove(reading.begin(), reading.end(), nullptr), reading.end());
      if (fds[0].revents) acceptAll();
    }
    for (auto& c : reading) closeConnection(std::move(c));
    reading.clear();
  }
};

Server::Server(Limits limits) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
    impl_->wakeRead = pipeFds[0];
    impl_->wakeWrite = pipeFds[1];
  }
}

Server::~Server() { stop(); }

void Server::Get(const std::string& pattern, Handler handler) {
  impl_->routes.push_back(Route::make("GET", pattern, std::move(handler)));
}

void Server::Post(const std::string& pattern, Handler handler) {
  impl_->routes.push_back(Route::make("POST", pattern, std::move(handler)));
}

void Server::setExceptionHandler(Handler handler) { impl_->onException = std::move(handler); }

int Server::bind(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listenFd = fd;
  return ntohs(addr.sin_port);
}

bool Server::listen() {
  if (impl_->listenFd < 0 || impl_->wakeRead < 0) return false;
  for (int i = 0; i < std::max(1, impl_->limits.workerThreads); ++i)
    impl_->workers.emplace_back([this] { impl_->work(); });
  impl_->loop();
  // A stopped server refuses connections at once instead of leaving them in the backlog.
  ::close(impl_->listenFd);
  impl_->listenFd = -1;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->stopCv.notify_all();
  for (auto& t : impl_->workers) t.join();
  impl_->workers.clear();
  for (auto& c : impl_->ready) impl_->closeConnection(std::move(c));
  impl_->ready.clear();
  for (auto& c : impl_->returned) impl_->closeConnection(std::move(c));
  impl_->returned.clear();
  return true;
}

void Server::stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->stopCv.notify_all();
  if (impl_->wakeWrite >= 0) impl_->wake();
}

}  // namespace rg::sandbox::http
