#pragma once
// The seat-plan document of a hall, as the service answers "qrySeatWithDate" and as the shipped
// archive holds it. A hall whose plan changed after the archive was made is written two ways:
// live (its own update time, every seat) and as shipped (the archive's date, without the seats
// the change added).
#include <string>

#include "sandbox/Store.h"

namespace rg::sandbox {

// The date the shipped plans were made; seat selection compares plan dates by day.
inline constexpr const char* kShippedSeatUpdateTime = "2026-12-01";

// The hall's plan update time ("yyyy-MM-dd"), the shipped date when the hall has none of its own.
std::string hallSeatUpdateTime(Store& store, const std::string& link, const std::string& hall);
// The document's XML text (without declaration); the caller holds the store's lock.
std::string seatPlanDocument(Store& store, const std::string& link, const std::string& hall,
                             bool asShipped);

}  // namespace rg::sandbox
