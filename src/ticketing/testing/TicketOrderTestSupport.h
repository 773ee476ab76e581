#pragma once
// Ticket orders for tests: film F001 at cinema 101/1001, hall 1, and that cinema's configuration;
// the order seat selection hands the confirmation screen (seats of row 3 of the day's first show,
// locked through the sandbox); and that confirmation screen made by its storyboard identifier with
// the order.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/UIDriver.h"
#include "platform/ui/Storyboard.h"
#include "src/service/VTWebService.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/VTTicketingViewController.h"

namespace tickettest {

// Today (or a day ahead) in the local time zone, as the sandbox dates its shows.
inline std::string sandboxToday(int daysAhead = 0) {
  time_t t = time(nullptr) + time_t(daysAhead) * 86400;
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", &tmv);
  return buf;
}

// The sandbox's answer to a phone action, waited for on the driver's clock (the document, also
// for a refusal; null without an answer).
inline std::shared_ptr<VTXMLDocument> sandboxAnswer(rg::testing::UIDriver& driver,
                                                    const std::string& action,
                                                    const VTParameters& parameters) {
  auto doc = std::make_shared<std::shared_ptr<VTXMLDocument>>();
  auto answered = std::make_shared<bool>(false);
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters),
      [doc, answered](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> d, rg::OptError) {
        *doc = std::move(d);
        *answered = true;
      });
  driver.runUntil(
      "the answer to " + action, [answered] { return *answered; }, 30);
  return *doc;
}

// The configuration of cinema 101/1001 as the phone service answers it (null without an answer).
inline std::shared_ptr<VTXMLDocument> sandboxCinemaConfig(rg::testing::UIDriver& driver) {
  return sandboxAnswer(driver, "qryCinemaConfig", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}});
}

// An order of film F001 in hall 1 of a cinema (101/1001 by default) for one show, no seats.
inline VTTicketOrderPtr showOrder(const std::string& seqNo, const std::string& date,
                                  const std::string& time, const std::string& link = "1001",
                                  const std::string& id = "101") {
  auto o = std::make_shared<VTTicketOrder>();
  o->filmId = "F001";
  o->filmName = "星际归途";
  o->cinemaId = id;
  o->cinemaLinkId = link;
  o->cinemaName = link == "1001" ? "银幕港天河影城" : "影城" + link;
  o->setHallId(std::string("1"));
  o->hallName = "1号厅";
  o->seqNo = o->showSeqNo = seqNo;
  o->showDate = date;
  o->showTime = time;
  o->sectionId = "01";
  return o;
}

// The first show of the day (10:30) with seats 1…n of row 3 to lock.
inline VTTicketOrderPtr firstShowOrder(int n, const std::string& link = "1001",
                                       const std::string& id = "101") {
  auto o = showOrder("1", sandboxToday(), "1030", link, id);
  o->throughFlag = "N";
  auto seats = std::make_shared<std::vector<VTSeatPtr>>();
  for (int c = 1; c <= n; ++c) {
    auto s = std::make_shared<VTSeat>();
    s->rowId = "3";
    s->columnId = std::to_string(c);
    s->rowNum = 3;
    s->columnNum = c;
    seats->push_back(s);
  }
  o->lockSeats = seats;
  return o;
}

// Locks the order's seats through the service as seat selection does, leaving `lockSeatStatus`
// at locked; waits at most `maxSeconds` for the answer.
inline void lockSeats(rg::testing::UIDriver& driver, const VTTicketOrderPtr& o, double maxSeconds) {
  bool done = false;
  rg::OptError error;
  o->lockSeatWithSeats(o->lockSeats,
                       [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, rg::OptError e) {
                         error = e;
                         done = true;
                       });
  ASSERT_TRUE(driver.runUntil(
      "the seat lock's answer", [&] { return done; }, maxSeconds));
  ASSERT_FALSE(error) << error->description;
  o->lockSeatStatus = VTLockSeatStatusLocked;
}

// The first show's order with seats 1…n of row 3 locked, as seat selection leaves it.
inline VTTicketOrderPtr lockedOrder(rg::testing::UIDriver& driver, int n, double maxSeconds) {
  auto o = firstShowOrder(n);
  lockSeats(driver, o, maxSeconds);
  return o;
}

// The confirmation screen made by its storyboard identifier and handed the order, its cinema's
// configuration and its seats, as seat selection opens it (not yet pushed).
inline std::shared_ptr<VTTicketingViewController> confirmationScreen(
    const VTTicketOrderPtr& o, const std::shared_ptr<VTXMLDocument>& config) {
  auto s = std::dynamic_pointer_cast<VTTicketingViewController>(
      rg::Storyboard::storyboardWithName("VTTicketingStoryboard")
          ->instantiateViewControllerWithIdentifier("VTTicketingViewController"));
  if (!s) return nullptr;
  s->setValueForKey("order", rg::Value::object(o));
  s->setValueForKey("cinemaConfig", rg::Value::object(config));
  s->setValueForKey("selectedSeats", rg::Value::object(o->lockSeats));
  return s;
}

}  // namespace tickettest
