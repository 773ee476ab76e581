#pragma once
// The event banner a list screen shows over its table: the current city's events that carry a
// banner picture, one page each, and a close button. The events come through the content
// facade, which the content subsystem installs at start-up so that this folder does not reach
// into the service layer. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "src/Utility/VTXMLDocument.h"

namespace rg {
class TableView;
}
class VTBaseViewController;

class VTEventBanner {
 public:
  // (answer document or nothing, error or nothing), once, on the main thread.
  using EventsHandler = std::function<void(std::shared_ptr<VTXMLDocument>, rg::OptError)>;
  // The operator's events for a search key and value (the content facade's event query).
  using EventSource = std::function<void(const std::string& searchKey,
                                         const std::string& searchValue, EventsHandler handler)>;
  // Without a source no banner is shown.
  static void setEventSource(EventSource source);
  static bool hasEventSource();

  // Clears the table's header, then fills it with the banner once the events and their pictures
  // are in. A later show for the same screen wins over an earlier one still under way. Pages
  // open the event detail in `host`'s navigation controller.
  void show(VTBaseViewController& host, const std::shared_ptr<rg::TableView>& table);
  // Whether `serial` names the latest show.
  bool isCurrent(uint64_t serial) const { return serial == serial_; }

 private:
  uint64_t serial_ = 0;
};
