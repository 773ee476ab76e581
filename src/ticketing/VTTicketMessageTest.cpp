// The text message that confirms a ticket order: its words and parameters per booking method, and
// when none is sent.
#include "src/ticketing/VTTicketMessage.h"

#include <gtest/gtest.h>

namespace {

// Each smsIdentity is marked "Y" when its key occurs anywhere in `kinds` (a substring search), so
// "fixTicket resTicket" allows both kinds and "fixTicket" alone allows only buying.
std::shared_ptr<VTXMLDocument> cinemaAllowing(const std::string& kinds) {
  std::string xml = "<cinemaConfig><smsIdentities>";
  for (const char* key : {"fixTicket", "resTicket"})
    xml += std::string("<smsIdentity typeKey=\"") + key + "\" isAvailable=\"" +
           (kinds.find(key) != std::string::npos ? "Y" : "N") + "\"/>";
  return VTXMLDocument::documentWithXMLString(xml + "</smsIdentities></cinemaConfig>");
}

TEST(TicketMessage, WordsAndWhenNoneIsSent) {
  VTTicketOrder order;
  order.cinemaName = "银幕港天河影城";
  order.cinemaLinkId = "1001";
  order.confirmationId = "C1";
  order.bookingId = "B7";
  // Two empty seats: ticketCount reads the size of `lockSeats`, which gives the "2" in each
  // expected content.
  order.lockSeats = std::make_shared<std::vector<VTSeatPtr>>(2);
  const std::string show = "2026-12-14   19:30";
  struct Case {
    const char* name;
    int32_t booking;
    std::string allowed;
    std::string phone;
    std::optional<std::string> content, invokeType, phoneNo;
  };
  // A case whose `content` is empty expects no parameters at all. The purchase case also checks
  // that "+86" is dropped, the reservation case that a reserve is refused when only "fixTicket" is
  // allowed elsewhere, and the last that a blank number gives nothing.
  const Case cases[] = {
      {"a purchase", VTBookingMethodBuy, "fixTicket", "+8613800138000",
       "您已成功购买2张银幕港天河影城的影票，开映时间：2026-12-14   "
       "19:30，取票号：C1，请提前到场取票观看!",
       "fixTicket", "13800138000"},
      {"a reservation", VTBookingMethodBook, "resTicket", "13800138000",
       "您已成功预订2张银幕港天河影城的影票，开映时间：2026-12-14   "
       "19:30，取票号：C1，请提前到场取票观看!",
       "resTicket", "13800138000"},
      {"no booking method", VTBookingMethodNone, "fixTicket resTicket", "13800138000", std::nullopt,
       std::nullopt, std::nullopt},
      {"the cinema sends none of the kind", VTBookingMethodBook, "fixTicket", "13800138000",
       std::nullopt, std::nullopt, std::nullopt},
      {"no number", VTBookingMethodBuy, "fixTicket", "  ", std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p =
        VTTicketMessage::parameters(order, c.booking, cinemaAllowing(c.allowed), c.phone, show);
    // Presence is compared first, so a missing or unexpected message fails its case before `at`
    // reads the map.
    ASSERT_EQ(p.has_value(), c.content.has_value());
    if (!p) continue;
    EXPECT_EQ(p->at("content"), *c.content);
    EXPECT_EQ(p->at("invokeType"), *c.invokeType);
    EXPECT_EQ(p->at("phoneNo"), *c.phoneNo);
    EXPECT_EQ(p->at("cinemaLinkId"), "1001");
    EXPECT_EQ(p->at("specialIdentity"), "B7");
    EXPECT_EQ(p->at("system"), "手机调用");
  }
}

}  // namespace
