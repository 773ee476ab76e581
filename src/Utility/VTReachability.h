#pragma once
// The one network-reachability monitor, watching the host of the phone service.
#include <memory>

#include "platform/net/Reachability.h"

class VTReachability {
 public:
  // Made on first use (from any thread, once) and kept for the process. The first use should
  // be on the main thread: the change notifier runs on its run loop.
  static VTReachability& sharedInstance();
  // 0 not reachable, 1 Wi-Fi (or a local connection), 2 the mobile network; read now.
  int networkStatus() const;
  const std::shared_ptr<rg::net::Reachability>& hostReachability() const {
    return hostReachability_;
  }
  ~VTReachability();

 private:
  VTReachability();
  std::shared_ptr<rg::net::Reachability> hostReachability_;
};
