/*
 * Holds the process-wide monitor of the host named by the configured phone service URL. The
 * constructor creates it and starts its notifier, the destructor stops it, and networkStatus asks
 * it for the current status on each call.
 */
#include "src/Utility/VTReachability.h"

#include "platform/foundation/NotificationCenter.h"
#include "src/Utility/VTConfigHelper.h"

VTReachability& VTReachability::sharedInstance() {
  // Never deleted, so the destructor does not run for the shared instance.
  static VTReachability* instance = new VTReachability();  // kept for the process
  return *instance;
}

VTReachability::VTReachability() {
  // Changes are only observed; the status is read when asked for.
  rg::NotificationCenter::defaultCenter().addObserver(
      this, rg::net::kReachabilityChangedNotification, [](const rg::Notification&) {});
  hostReachability_ =
      rg::net::Reachability::forURL(VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE"));
  hostReachability_->startNotifier();
}

VTReachability::~VTReachability() {
  rg::NotificationCenter::defaultCenter().removeObserver(this);
  if (hostReachability_) hostReachability_->stopNotifier();
}

// Relies on the constructor having set hostReachability_.
int VTReachability::networkStatus() const { return hostReachability_->currentStatus(); }
