/*
 * Forwards each connection accepted on a loopback port to `targetPort` on loopback, holding every
 * chunk of bytes for a one-way delay before writing it to the other end, so a local server can be
 * measured behind a slower link. The constructor binds an ephemeral port and starts one thread
 * running a poll loop; the destructor wakes that thread through an eventfd and joins it. Each
 * connection is a `Pair` with a client and a server descriptor and, per side, a queue of timed
 * chunks to write there. The end of one direction travels as an empty chunk and becomes a write
 * shutdown on the other side.
 */
#include "DelayingRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <list>
#include <vector>

namespace {

// Seconds on the steady clock; every `due` time is compared against this value.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void noDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Bytes read from one side, due on the other; an empty chunk is the end of that direction.
struct Chunk {
  // The `now()` value from which these bytes may be written.
  double due;
  std::string bytes;
};

struct Pair {
  int fd[2] = {-1, -1};  // 0: client, 1: server
  // toward[i] holds bytes read from fd[1 - i], waiting to be written to fd[i].
  std::deque<Chunk> toward[2];
  bool readEnded[2] = {false, false};   // no more to read from fd[i]
  bool writeEnded[2] = {false, false};  // fd[i] was told the end
  // Set at accept to now + 2 × delay. Client bytes are not due before this plus one delay, so with
  // a delay of 0.05 s, a request read at once is written to the server 0.15 s after the accept.
  double firstByteAfter = 0;            // the handshake's round trip
  // Only when both sides were shut down for writing, or writing to them failed.
  bool done() const { return writeEnded[0] && writeEnded[1]; }
};

}  // namespace

DelayingRelay::DelayingRelay(int targetPort, double oneWaySeconds)
    : targetPort_(targetPort), delay_(oneWaySeconds) {
  // Nonblocking, so the accept loop can drain every pending connection until accept4 fails.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // On any failure no thread is started, and the destructor only closes what was opened.
  if (listenFd_ < 0 || stopFd_ < 0 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  // The address's port was zero, so the kernel chose one and getsockname reads it back.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

DelayingRelay::~DelayingRelay() {
  if (thread_.joinable()) {
    // The write makes the eventfd readable, which wakes poll and ends the loop.
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

std::string DelayingRelay::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DelayingRelay::run() {
  std::list<Pair> pairs;
  std::vector<pollfd> fds;
  std::vector<std::pair<Pair*, int>> owners;
  for (;;) {
    // Rebuilt on every turn because pairs come and go; slots 0 and 1 are fixed, and `owners` stays
    // aligned with `fds` index by index.
    fds.assign({{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}});
    owners.assign(2, {nullptr, 0});
    double next = -1;
    for (Pair& p : pairs)
      for (int side = 0; side < 2; ++side) {
        // A side whose reading ended still gets a slot, since poll always reports hangups and
        // errors.
        short events = p.readEnded[side] ? 0 : POLLIN;
        // What waits for this side: written when due, or as soon as it can take it.
        const auto& queue = p.toward[side];
        if (!queue.empty()) {
          // A due chunk asks for POLLOUT; a chunk not yet due only shortens the timeout, so poll
          // wakes when the earliest chunk falls due.
          if (queue.front().due <= now())
            events |= POLLOUT;
          else if (next < 0 || queue.front().due < next)
            next = queue.front().due;
        }
        fds.push_back({p.fd[side], events, 0});
        owners.emplace_back(&p, side);
      }
    // Milliseconds rounded up, so the loop never wakes before a chunk is due and spins: 12.3 ms
    // left gives 13. With nothing queued, -1 blocks until a descriptor or the stop signal.
    int wait = next < 0 ? -1 : static_cast<int>(std::ceil(std::max(0.0, next - now()) * 1000));
    ::poll(fds.data(), fds.size(), wait);
    if (fds[0].revents) break;
    if (fds[1].revents) {
      // The accepted socket inherits no O_NONBLOCK flag and is switched at the fcntl below.
      for (int client; (client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(static_cast<uint16_t>(targetPort_));
        // The socket is still blocking here, so the connect completes before the pair exists; if
        // it fails, the client is closed at once.
        if (server < 0 ||
            ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
          ::close(client);
          if (server >= 0) ::close(server);
          continue;
        }
        for (int fd : {client, server}) {
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
          noDelay(fd);
        }
        Pair& p = pairs.emplace_back();
        p.fd[0] = client;
        p.fd[1] = server;
        p.firstByteAfter = now() + 2 * delay_;
        ++connections_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      auto [p, side] = owners[i];
      const int other = 1 - side;
      // Hangups and errors also lead to recv, which then returns 0 or an error and ends this
      // direction.
      if (!p->readEnded[side] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[64 * 1024];
        ssize_t n = ::recv(p->fd[side], buffer, sizeof buffer, 0);
        // Zero or a hard error is queued as an empty chunk, which ends the other side after the
        // same delay; EAGAIN and EINTR queue nothing.
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
          double due = now() + delay_;
          // Client bytes also wait for the emulated handshake.
          if (side == 0) due = std::max(due, p->firstByteAfter + delay_);
          p->toward[other].push_back({due, n > 0 ? std::string(buffer, n) : std::string()});
          if (n <= 0) p->readEnded[side] = true;
        }
      }
      // This side's due bytes.
      auto& queue = p->toward[side];
      // Writing is tried for every side on each turn, not only where POLLOUT was reported; EAGAIN
      // stops it, with the rest kept at the front.
      while (!queue.empty() && queue.front().due <= now() && !p->writeEnded[side]) {
        Chunk& c = queue.front();
        if (c.bytes.empty()) {
          ::shutdown(p->fd[side], SHUT_WR);
          p->writeEnded[side] = true;
          queue.clear();
          break;
        }
        ssize_t n = ::send(p->fd[side], c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) break;
        // A failed send ends writing here and stops reading the other side, since nothing read
        // there could still be delivered.
        if (n < 0) {
          p->writeEnded[side] = true;
          p->readEnded[other] = true;
          queue.clear();
          break;
        }
        // After a partial send, the remainder stays first and keeps its due time.
        c.bytes.erase(0, static_cast<size_t>(n));
        if (c.bytes.empty()) queue.pop_front();
      }
    }
    for (auto it = pairs.begin(); it != pairs.end();) {
      // A pair closes once both ends were told the end, or nothing more can be read and nothing is
      // queued.
      if (it->done() || (it->readEnded[0] && it->readEnded[1] && it->toward[0].empty() &&
                         it->toward[1].empty())) {
        ::close(it->fd[0]);
        ::close(it->fd[1]);
        it = pairs.erase(it);
      } else {
        ++it;
      }
    }
  }
  // On stop, the remaining connections close without their queued bytes.
  for (Pair& p : pairs) {
    ::close(p.fd[0]);
    ::close(p.fd[1]);
  }
}
