/*
 * Reads show elements for the schedule screens: start and end times, whether the show has begun,
 * whether today's purchase cut-off has passed, and the highest standard price as text or cents. It
 * also fills a new ticket order from a show and cinema, or moves an existing order onto another
 * show. It then builds the side-drawer container that hands the order and configuration to seat
 * selection. Each reader takes a null or incomplete element and falls back to "", 0, nothing or
 * false instead of failing.
 */
#include "src/catalogue/VTShowHandOff.h"

#include <cstdio>

#include "platform/foundation/Dates.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTStringUtility.h"
#include "src/catalogue/VTCinemaConfig.h"

using namespace rg;

namespace vtschedule {

// A null element and a key path with no text both give "", so callers cannot tell them apart.
std::string attr(const VTXMLElementPtr& element, const std::string& keyPath) {
  return element ? element->valueForKeyPath(keyPath).text().value_or("") : std::string();
}

// The digit check runs before stoi, so stoi never throws here. For example, "1430" gives 14*60+30
// = 870, "0930" gives 570, and "2460" is refused because the hour is 24.
std::optional<int> startMinutes(const VTXMLElementPtr& show) {
  std::string t = attr(show, "^time");
  if (t.size() == 3) t = "0" + t;  // "930" reads as 09:30, as the time texts do
  if (t.size() != 4) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  const int h = std::stoi(t.substr(0, 2)), m = std::stoi(t.substr(2));
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

namespace {
std::string hhmm(int minutes) {
  // Wraps into 0..1439 both ways: 1500 becomes 60, giving "01:00", and -30 becomes 1410, giving
  // "23:30". The result is therefore always five characters, and buf is large enough.
  minutes = ((minutes % 1440) + 1440) % 1440;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return buf;
}
// Only whole minutes are counted, so seconds never move the cut-off.
int nowMinutes() {
  const auto c = dates::components(dates::now());
  return c.hour * 60 + c.minute;
}
}  // namespace

std::string startTimeText(const VTXMLElementPtr& show) {
  return VTString::formatTimeString(attr(show, "^time"));
}

// A missing or unreadable duration counts as 0 minutes, so the end equals the start. A start of
// 22:30 (1350) plus 120 minutes gives 1470, which wraps to "00:30".
std::string endTimeText(const VTXMLElementPtr& show) {
  auto start = startMinutes(show);
  if (!start) return "";
  int duration = 0;
  try {
    duration = std::stoi(attr(show, "film.^duration"));
  } catch (...) {
    duration = 0;
  }
  return hhmm(*start + duration);
}

bool isEarlierThanDateByTimeData(const VTXMLElementPtr& show) {
  // A missing date or time makes the text unparseable, and the show then counts as not started.
  auto start =
      dates::parse(attr(show, "^date") + " at " + attr(show, "^time"), "yyyy-MM-dd 'at' HHmm");
  return start && *start < dates::now();
}

// For example, with now at 14:00 (840) and a limit of 30, a show today at 14:20 (860) is under 870
// and so is past the cut-off. A show at 14:30 is not.
bool isPastPurchaseCutOff(const VTXMLElementPtr& show,
                          const std::shared_ptr<VTXMLDocument>& cinemaConfig) {
  auto day = VTString::formatDateString(attr(show, "^date"));
  if (!day || !dates::isSameDay(*day, dates::now())) return false;
  auto start = startMinutes(show);
  if (!start) return false;
  return *start < nowMinutes() + VTCinemaConfig::limitBeforeShowTime(cinemaConfig);
}

void showPastPurchaseCutOffAlert() {
  VTAlertView::showVTAlertViewWithTitleButton("提示", "已过购票时间!", "确定", nullptr);
}

// The winning text is returned as written rather than reformatted. A tie keeps the first section,
// and a section whose standard cannot be parsed is skipped. Values of 0 or below never beat the
// starting "0", so no positive price leaves "0".
std::string highestStandardText(const VTXMLElementPtr& show) {
  std::string best = "0";
  double bestValue = 0;
  auto sections = show ? show->valueForKeyPath("price.section[]").asList() : std::nullopt;
  for (const auto& section : sections.value_or(VTXMLElementList{})) {
    const std::string text = section->attributeForName("standard").value_or("");
    double value = 0;
    try {
      value = std::stod(text);
    } catch (...) {
      continue;
    }
    if (value > bestValue) {
      best = text;
      bestValue = value;
    }
  }
  return best;
}

// Reads the same sections as highestStandardText, but as cents through VTMoney; a section that
// VTMoney cannot read is skipped.
int64_t highestStandardCents(const VTXMLElementPtr& show) {
  int64_t best = 0;
  auto sections = show ? show->valueForKeyPath("price.section[]").asList() : std::nullopt;
  for (const auto& section : sections.value_or(VTXMLElementList{}))
    if (auto money = VTMoney::fromDecimalText(section->attributeForName("standard").value_or(""));
        money && money->cents() > best)
      best = money->cents();
  return best;
}

void setFees(VTTicketOrder& order, const std::shared_ptr<VTXMLDocument>& config) {
  order.ticketFeeType = VTCinemaConfig::ticketFeeType(config);
  order.setTicketFee(VTCinemaConfig::ticketFee(config));
}

namespace {
// Unlike attr, this keeps a missing value as absent instead of turning it into "".
VTTicketOrder::Text opt(const VTXMLElementPtr& show, const std::string& path) {
  return show ? show->valueForKeyPath(path).text() : std::nullopt;
}
}  // namespace

// The film UId and the three cinema fields come from the caller and not from the show. Only
// sectionId goes through attr, so a missing section is stored as "" rather than absent.
VTTicketOrderPtr makeOrder(const VTXMLElementPtr& show, const std::string& filmUId,
                           const CinemaFields& cinema,
                           const std::shared_ptr<VTXMLDocument>& config) {
  auto order = std::make_shared<VTTicketOrder>();
  order->status = VTTicketOrderStatusNew;
  order->filmUId = filmUId;
  order->filmId = opt(show, "film.^id");
  order->filmName = opt(show, "film.^name");
  order->cinemaId = cinema.id;
  order->cinemaLinkId = cinema.linkId;
  order->cinemaName = cinema.name;
  order->setHallId(opt(show, "^hallId"));
  order->hallName = opt(show, "^hallName");
  order->seqNo = opt(show, "^seqNo");
  order->showSeqNo = opt(show, "^showSeqNo");
  order->showDate = opt(show, "^date");
  order->showTime = opt(show, "^time");
  order->throughFlag = opt(show, "through.^flag");
  // Without a configuration, the order's fee fields are left as the order was built.
  if (config) setFees(*order, config);
  order->filmDimensional = opt(show, "film.^dimensional");
  order->sectionId = attr(show, "price.section.^id");
  return order;
}

// Status, film UId, cinema fields and fees are left as they were, so the order stays with the same
// cinema and fee settings.
void moveOrderToShow(VTTicketOrder& order, const VTXMLElementPtr& show) {
  order.filmId = opt(show, "film.^id");
  order.filmName = opt(show, "film.^name");
  order.setHallId(opt(show, "^hallId"));
  order.hallName = opt(show, "^hallName");
  order.seqNo = opt(show, "^seqNo");
  order.showSeqNo = opt(show, "^showSeqNo");
  order.showDate = opt(show, "^date");
  order.showTime = opt(show, "^time");
  order.throughFlag = opt(show, "through.^flag");
  order.sectionId = attr(show, "price.section.^id");
}

std::shared_ptr<DrawerController> makeSeatSelection(const VTTicketOrderPtr& order,
                                                    const std::shared_ptr<VTXMLDocument>& config,
                                                    const VTXMLElementList& shows,
                                                    int selectedIndex) {
  auto board = Storyboard::storyboardWithName("VTTicketingStoryboard");
  // Both screens are checked before either is instantiated, so a missing registration returns
  // nullptr without building half the container.
  if (!board || !board->hasScreen("VTSeatingViewController") ||
      !board->hasScreen("VTScheduleSildeViewController"))
    return nullptr;
  auto seating = board->instantiateViewControllerWithIdentifier("VTSeatingViewController");
  seating->setValueForKey("order", Value::object(order));
  // The seat screen and the show drawer are each given the order and the configuration separately.
  seating->setValueForKey("cinemaConfig", VTCinemaConfig::value(config));
  auto drawer = board->instantiateViewControllerWithIdentifier("VTScheduleSildeViewController");
  ValueArray list;
  for (const auto& show : shows) list.push_back(VTCinemaConfig::elementValue(show));
  drawer->setValueForKey("shows", Value(std::move(list)));
  drawer->setValueForKey("order", Value::object(order));
  drawer->setValueForKey("cinemaConfig", VTCinemaConfig::value(config));
  // The drawer's key takes a 64-bit integer, so the index is widened.
  drawer->setValueForKey("selectedIndex", Value(static_cast<int64_t>(selectedIndex)));
  return std::make_shared<DrawerController>(seating, drawer);
}

}  // namespace vtschedule
