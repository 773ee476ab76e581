#pragma once
// A relay on 127.0.0.1 in front of a local server that holds every byte for a while in each
// direction, as a slow line does. A new connection's first bytes wait one round trip more, as the
// TCP handshake costs on such a line (loopback answers the handshake at once).
#include <atomic>
#include <string>
#include <thread>

class DelayingRelay {
 public:
  DelayingRelay(int targetPort, double oneWaySeconds);
  ~DelayingRelay();
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  bool listening() const { return port_ > 0; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void run();

  int targetPort_;
  double delay_;
  int listenFd_ = -1;
  int stopFd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};
