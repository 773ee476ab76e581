#pragma once
// The turn from a chosen show to seat selection that both schedule screens take: the readings of a
// show element (times, prices, the started test, the purchase cut-off), the new ticket order set
// from the show, and the side-drawer container with seat selection at its root and the show
// drawer on the right.
#include <memory>
#include <optional>
#include <string>

#include "platform/kits/DrawerController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTTicketOrder.h"

namespace vtschedule {

// The text at a key path of the element ("" when missing).
std::string attr(const VTXMLElementPtr& element, const std::string& keyPath);
// "^time" (four digits) as minutes of the day; nothing when unreadable.
std::optional<int> startMinutes(const VTXMLElementPtr& show);
// "^time" as "HH:mm" and the end ("HH:mm", start plus "film.^duration" minutes, the day wrapped).
std::string startTimeText(const VTXMLElementPtr& show);
std::string endTimeText(const VTXMLElementPtr& show);
// The show's start ("^date" and "^time") lies before now; a start that cannot be read has not
// begun.
bool isEarlierThanDateByTimeData(const VTXMLElementPtr& show);
// A show dated today whose start is earlier than now (whole minutes) plus the configuration's
// `limitBeforeShowTime` minutes; a show of another date, or with an unreadable time, never.
bool isPastPurchaseCutOff(const VTXMLElementPtr& show,
                          const std::shared_ptr<VTXMLDocument>& cinemaConfig);
// Tells the customer that a show can no longer be bought ("提示", "已过购票时间!", "确定").
void showPastPurchaseCutOffAlert();
// The highest "standard" text of "price.section[]" by value, starting from "0"; shown unchanged.
std::string highestStandardText(const VTXMLElementPtr& show);
// The highest standard in cents (0 without sections).
int64_t highestStandardCents(const VTXMLElementPtr& show);

struct CinemaFields {
  std::string id, linkId, name;
};
// A new order (status 0) from the show and the cinema: the film UId given, then the film, cinema,
// hall, show and joint-show fields; with `config` the fee fields next; then the film format and
// the price section.
VTTicketOrderPtr makeOrder(const VTXMLElementPtr& show, const std::string& filmUId,
                           const CinemaFields& cinema,
                           const std::shared_ptr<VTXMLDocument>& config);
// The fee type and amount of the configuration.
void setFees(VTTicketOrder& order, const std::shared_ptr<VTXMLDocument>& config);
// The drawer's rewrite of the order for another show: film id and name, hall (clearing the
// section), sequence numbers, date, time, joint-show flag and section id.
void moveOrderToShow(VTTicketOrder& order, const VTXMLElementPtr& show);

// Seat selection (given the order and the configuration) as the root of a side-drawer container
// whose right drawer is the show drawer with `shows` and `selectedIndex`; nothing when a screen
// is not registered.
std::shared_ptr<rg::DrawerController> makeSeatSelection(
    const VTTicketOrderPtr& order, const std::shared_ptr<VTXMLDocument>& config,
    const VTXMLElementList& shows, int selectedIndex);

}  // namespace vtschedule
