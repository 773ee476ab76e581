#include "platform/testing/RawAnswerServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace rg::testing {

namespace {
// `head` (a status line and header lines) and `body` framed so.
std::string framed(const std::string& head, Framing framing, const std::string& body) {
  switch (framing) {
    case Framing::Declared:
      return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    case Framing::UntilClose:
      return head + "\r\n" + body;
    case Framing::Chunked:
      break;
  }
  std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < body.size(); at += 8192) {
    const size_t size = std::min<size_t>(8192, body.size() - at);
    char line[24];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    out.append(line).append(body, at, size).append("\r\n");
  }
  return out + "0\r\n\r\n";
}
}  // namespace

std::string framedAnswer(Framing framing, const std::string& type, const std::string& body) {
  return framed("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nConnection: close\r\n", framing,
                body);
}

std::string redirectAnswer(Framing framing, const std::string& location, const std::string& body) {
  return framed("HTTP/1.1 302 Found\r\nLocation: " + location +
                    "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n",
                framing, body);
}

std::string paddedAnswer(Framing framing, const std::string& type, const std::string& body,
                         size_t size) {
  return framedAnswer(framing, type, body + std::string(size - std::min(size, body.size()), ' '));
}

struct RawAnswerServer::Impl {
  int listenFd = -1;
  int port = 0;
  std::thread acceptor;
  mutable std::mutex mutex;
  std::string answer;
  int served = 0;
  int connectionFd = -1;  // the connection being served, shut down when the server stops
  bool stopping = false;

  // Reads from `fd` into `into`; false at the end of the stream, on an error or after 10 s of
  // silence (a client that sends nothing more never holds the server).
  static bool readMore(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  // The whole request: its head, then as many body bytes as its Content-Length says.
  static void readRequest(int fd) {
    std::string data;
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
      if (!readMore(fd, data)) return;
    size_t length = 0;
    for (size_t line = data.find("\r\n") + 2; line < headEnd;) {
      const size_t end = data.find("\r\n", line);
      const std::string header = data.substr(line, end - line);
      const std::string name = "content-length:";
      if (header.size() > name.size() &&
          strncasecmp(header.c_str(), name.c_str(), name.size()) == 0)
        length = std::strtoull(header.c_str() + name.size(), nullptr, 10);
      line = end + 2;
    }
    while (data.size() - (headEnd + 4) < length)
      if (!readMore(fd, data)) return;
  }

  void serve(int fd) {
    readRequest(fd);
    std::string bytes;
    {
      // Counted before any answer byte goes: a client that has seen its answer, or given up on
      // it part way, finds its request counted.
      std::lock_guard lock(mutex);
      bytes = answer;
      ++served;
    }
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }

  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;  // shut down
      {
        std::lock_guard lock(mutex);
        if (stopping) {
          ::close(fd);
          return;
        }
        connectionFd = fd;
      }
      // The request is read whole before the answer goes, so closing resets nothing.
      serve(fd);
      std::lock_guard lock(mutex);
      connectionFd = -1;
      ::close(fd);
    }
  }
};

RawAnswerServer::RawAnswerServer(std::string answer) : impl_(std::make_unique<Impl>()) {
  impl_->answer = std::move(answer);
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (impl_->listenFd < 0 ||
      ::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(impl_->listenFd, 16) != 0 ||
      ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (impl_->listenFd >= 0) ::close(impl_->listenFd);
    throw std::runtime_error("raw answer server: cannot listen");
  }
  impl_->port = ntohs(address.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->acceptAll(); });
}

RawAnswerServer::~RawAnswerServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    if (impl_->connectionFd >= 0) ::shutdown(impl_->connectionFd, SHUT_RDWR);
  }
  ::shutdown(impl_->listenFd, SHUT_RDWR);
  impl_->acceptor.join();
  ::close(impl_->listenFd);
}

void RawAnswerServer::setAnswer(std::string bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer = std::move(bytes);
}

int RawAnswerServer::port() const { return impl_->port; }

std::string RawAnswerServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int RawAnswerServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->served;
}

}  // namespace rg::testing
