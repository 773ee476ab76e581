#pragma once
// What the start-up screens ask of other subsystems (location, version query, start pictures,
// seat plans, reachability), reached through one replaceable table so that screen tests can
// answer on the manual clock. The defaults call the real services.
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The address parts the first locate reads.
struct VTLocatedAddress {
  std::optional<std::string> city, province;
};

struct VTAppServices {
  using LocateHandler =
      std::function<void(const std::optional<VTLocatedAddress>&, const std::optional<rg::Error>&)>;
  using VersionHandler =
      std::function<void(const std::optional<rg::ValueDict>&, const std::optional<rg::Error>&)>;

  std::function<void(LocateHandler)> locate;         // one locate of the device
  std::function<void(VersionHandler)> queryVersion;  // the upgrade service's version answer
  std::function<void()> queryStartPictures;          // fetches and records start pictures
  std::function<void()> copySeatPlans;               // unpacks the shipped seat plans
  std::function<void()> startReachability;           // creates the one reachability monitor

  // The table in use; restoreDefaults() puts the real services back.
  static VTAppServices& shared();
  static void restoreDefaults();
};
