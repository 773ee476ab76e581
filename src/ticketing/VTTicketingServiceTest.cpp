// The ticketing facade: the seat-plan cache rule, and what the lock, unlock, price, balance and
// payment requests carry.
#include "src/ticketing/VTTicketingService.h"

#include "src/payment/VTMemberCardService.h"
#include "src/ticketing/testing/TicketingTestSupport.h"

using tickettest::phoneAnswer;
using tickettest::requestAction;
using tickettest::requestParameter;
using FakeAnswer = rg::testing::FakeHttpTransport;

namespace {

// Builds a seatPlan fragment whose seatUpdateTime is the given text and whose one section carries
// the marker as its name. The section name then shows where a plan came from: "cached" for the
// stored copy, "fetched" for the fake answer.
std::string plan(const std::string& updateTime, const std::string& marker) {
  return "<seatPlan seatUpdateTime=\"" + updateTime + "\"><effective><section id=\"01\" name=\"" +
         marker + "\"/></effective></seatPlan>";
}

class TicketingService : public tickettest::TicketingTest {
 protected:
  // The key is built from the same action and parameter values that query passes. An entry stored
  // under it is therefore the one qrySeatWithCache looks up. If query's arguments change, this map
  // must change with them, or every cached case would send a request.
  std::string cacheKey() {
    return *VTServiceCache::keyWithAction(
        std::string("qrySeatWithDate"),
        {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"hallId", "1"}, {"date", "2026-12-14"}});
  }
  // Returns the outcome at once. out->calls then shows whether the handler ran before
  // qrySeatWithCache returned (a cache hit, calls == 1) or is still pending (calls == 0).
  std::shared_ptr<Outcome> query(bool cache, std::optional<std::string> updateTime) {
    auto out = std::make_shared<Outcome>();
    VTTicketingService::qrySeatWithCache(cache, updateTime, "101", "1001", "1", "2026-12-14",
                                         record(out));
    return out;
  }
  // Yields "" for a null document or a missing attribute, so a failed answer matches neither
  // marker instead of crashing the test.
  static std::string sectionName(const std::shared_ptr<VTXMLDocument>& doc) {
    return doc ? doc->valueForKeyPath("seatPlan.effective.section.^name").text().value_or("") : "";
  }
};

TEST_F(TicketingService, SeatPlanCacheRule) {
  struct Case {
    const char* name;
    bool cache;
    std::optional<std::string> cachedBytes;  // stored before the call
    std::optional<std::string> updateTime;
    bool sendsRequest;
  };
  const std::string cached =
      "<?xml version=\"1.0\"?><data result=\"0\">" + plan("2015-06-01", "cached") + "</data>";
  // Each case is traced through dayNumber. "equal date" gives 20150601 on both sides, so the cache
  // serves. "newer date" gives 20150602 against 20150601, so a request goes out. "June 2nd" reads
  // as 0, which matches no stored day, so a request goes out. Bytes that do not parse as XML also
  // force a request, even with no update time.
  const Case cases[] = {
      {"nothing cached", true, std::nullopt, std::nullopt, true},
      {"no update time", true, cached, std::nullopt, false},
      {"equal date", true, cached, "2015-06-01", false},
      {"newer date", true, cached, "2015-06-02", true},
      {"unreadable given date", true, cached, "June 2nd", true},
      {"unreadable cached bytes", true, std::string("not xml <"), std::nullopt, true},
      {"cache flag not set", false, cached, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty cache entity, so the plan stored by the previous case's fetch
    // cannot answer this one.
    openStore();
    store->removeAll("ServiceCacheEntity");
    if (c.cachedBytes)
      VTServiceCache::sharedCache().storeServiceCache(*c.cachedBytes, cacheKey(), std::nullopt);
    fake->reset();
    // One answer is queued per case. The cached cases leave it unused, which the zero request
    // count below checks.
    fake->enqueue(FakeAnswer::ok(phoneAnswer(plan("2015-06-02", "fetched"))));
    auto out = query(c.cache, c.updateTime);
    if (!c.sendsRequest) {
      EXPECT_EQ(out->calls, 1);  // before the call returned
      EXPECT_EQ(sectionName(out->doc), "cached");
      // Draining the main loop first means any request posted for later would already be counted
      // by requestCount.
      rg::RunLoop::main().drain();
      EXPECT_EQ(fake->requestCount(), 0u);
      continue;
    }
    // A fetched plan is never handed over synchronously; answered then waits for it.
    EXPECT_EQ(out->calls, 0);
    ASSERT_TRUE(answered(out));
    EXPECT_EQ(sectionName(out->doc), "fetched");
    auto request = fake->lastRequest();
    EXPECT_EQ(requestAction(request), "qrySeatWithDate");
    EXPECT_EQ(requestParameter(request, "cinemaLinkId"), "1001");
    EXPECT_EQ(requestParameter(request, "date"), "2026-12-14");
    // Stored without expiry, so the next plain query is answered from the cache.
    auto again = query(true, std::nullopt);
    // A handler that has already run on return shows the fetched answer was stored and is served
    // for a plain query with no update time.
    EXPECT_EQ(again->calls, 1);
    EXPECT_EQ(sectionName(again->doc), "fetched");
  }
}

// The service answers with result 2 and a message. The handler gets an error, and a later plain
// query still finds the older "cached" plan, since only answers without error are stored.
TEST_F(TicketingService, FailedPlanFetchKeepsTheCachedPlan) {
  const std::string cached =
      "<?xml version=\"1.0\"?><data result=\"0\">" + plan("2015-06-01", "cached") + "</data>";
  VTServiceCache::sharedCache().storeServiceCache(cached, cacheKey(), std::nullopt);
  fake->enqueue(FakeAnswer::ok(phoneAnswer("", 2, "查询失败")));
  auto out = query(true, std::string("2015-06-09"));
  ASSERT_TRUE(answered(out));
  ASSERT_TRUE(out->error);
  EXPECT_EQ(sectionName(query(true, std::nullopt)->doc), "cached");
}

TEST_F(TicketingService, DayNumbers) {
  // 2015 × 10000 + 6 × 100 + 1 = 20150601. An empty text and no text both read as 0.
  EXPECT_EQ(VTTicketingService::dayNumber(std::string("2015-06-01")), 20150601);
  EXPECT_EQ(VTTicketingService::dayNumber(std::string("")), 0);
  EXPECT_EQ(VTTicketingService::dayNumber(std::nullopt), 0);
}

TEST_F(TicketingService, RequestsCarryTheirParameters) {
  // Every request in this test gets the same empty successful answer; only what was sent is
  // checked.
  fake->setFallback(FakeAnswer::ok(phoneAnswer("")));
  auto o = sampleOrder();
  o->throughFlag = "N";
  // With no seats, seatId is "" and ticketCount is "0". The check value must equal one computed
  // over these thirteen keys in exactly this order, so reordering the keys in lockParameters would
  // break it.
  auto p = VTTicketingService::lockParameters(*o, {});
  EXPECT_EQ(p["seatId"], "");
  EXPECT_EQ(p["ticketCount"], "0");
  EXPECT_EQ(p["sectionId"], "01");
  EXPECT_EQ(p["randKey"].size(), 8u);
  EXPECT_EQ(p["checkValue"], VTWebServiceRequest::generateCheckValueWithParamters(
                                 p, {"phoneUserName", "orderNo", "ticketCount", "cinemaId",
                                     "cinemaLinkId", "hallId", "sectionId", "filmId", "showSeqNo",
                                     "showDate", "showTime", "seatId", "randKey"}));
  // Each lock carries a fresh number even after a lock succeeded.
  o->status = VTTicketOrderStatusSeatsLocked;
  // An order already in the locked state is put back to New, and a 13-character order number is
  // issued again.
  auto again = VTTicketingService::lockParameters(*o, {});
  EXPECT_EQ(o->status, VTTicketOrderStatusNew);
  EXPECT_EQ(again["orderNo"].size(), 13u);

  auto out = std::make_shared<Outcome>();
  // Without a card, cardNum goes out as "", and throughFlg carries the order's throughFlag "N".
  VTTicketingService::qryPriceWithTicketOrder(*o, std::nullopt, record(out));
  ASSERT_TRUE(answered(out));
  auto price = fake->lastRequest();
  EXPECT_EQ(requestAction(price), "qryPrice");
  EXPECT_EQ(requestParameter(price, "cardNum"), "");
  EXPECT_EQ(requestParameter(price, "throughSeq"), "1");
  EXPECT_EQ(requestParameter(price, "soldBySystem"), "WAP");
  EXPECT_EQ(requestParameter(price, "throughFlg"), "N");

  out = std::make_shared<Outcome>();
  // The unlock request is signed (its checkValue is not empty) and names no seats.
  VTTicketingService::phoneUnlockSeatWithCinemaLinkId("1001", "101", std::string("testuser"),
                                                      record(out));
  ASSERT_TRUE(answered(out));
  auto unlock = fake->lastRequest();
  EXPECT_EQ(requestAction(unlock), "phoneUnlockSeatV1");
  EXPECT_EQ(requestParameter(unlock, "phoneUserName"), "testuser");
  EXPECT_FALSE(requestParameter(unlock, "checkValue").empty());
  EXPECT_TRUE(requestParameter(unlock, "seatId").empty());

  // The checkouts name the signed-in user, whatever the order last recorded.
  o->phoneUserName = std::string("someone-else");
  o->paymentMethod = VTPaymentMethodCash;
  o->bookingMethod = VTBookingMethodBuy;
  out = std::make_shared<Outcome>();
  VTTicketingService::fixCashOrderWithTicketOrder(*o, record(out));
  ASSERT_TRUE(answered(out));
  auto cash = fake->lastRequest();
  EXPECT_EQ(requestAction(cash), "fixCashOrder");
  EXPECT_EQ(requestParameter(cash, "phoneUserName"), "testuser");

  // Two seats in row 5, columns 7 and 8, give seatList "5:7|5:8". The vouchers are joined the same
  // way. The balance request carries no randKey, so it is not signed.
  o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>();
  for (int c : {7, 8}) {
    auto s = std::make_shared<VTSeat>();
    s->rowId = "5";
    s->columnId = std::to_string(c);
    o->lockSeats->push_back(s);
  }
  o->vouchers = {"1234567890", "1234567891"};
  out = std::make_shared<Outcome>();
  o->queryTicketBalanceWitHandler(record(out));
  ASSERT_TRUE(answered(out));
  auto balance = fake->lastRequest();
  EXPECT_EQ(requestAction(balance), "qryVoucherTicketBalance");
  EXPECT_EQ(requestParameter(balance, "seatList"), "5:7|5:8");
  EXPECT_EQ(requestParameter(balance, "refSeqNo"), "3");
  EXPECT_EQ(requestParameter(balance, "voucherMarkIdList"), "1234567890|1234567891");
  EXPECT_TRUE(requestParameter(balance, "randKey").empty());
}

// The wallet token of the trade record in a CreatePayment envelope; nothing when it carries none.
std::optional<std::string> tradeToken(const std::string& body) {
  const auto open = body.find("<tns1:Token");
  if (open == std::string::npos) return std::nullopt;
  const auto end = body.find('>', open);
  if (end == std::string::npos) return std::nullopt;
  if (body[end - 1] == '/') return std::string();
  const auto close = body.find("</tns1:Token>", end);
  if (close == std::string::npos) return std::nullopt;
  return body.substr(end + 1, close - end - 1);
}

// The trade record carries the stored wallet access token as it stands, an empty one too; only a
// user without a stored one (no wallet sign-in, or one without the token entry) sends none. The
// ticket payment and the card payment create their payments alike.
TEST_F(TicketingService, TheTradeRecordCarriesTheStoredWalletTokenAsItStands) {
  // Every request is answered with an empty body. Only the body of the CreatePayment request is
  // inspected, never the answer.
  fake->setFallback(FakeAnswer::ok(""));
  struct Case {
    const char* name;
    std::optional<rg::ValueDict> stored;
    std::optional<std::string> sent;
  } cases[] = {
      {"no wallet sign-in", std::nullopt, std::nullopt},
      {"a stored token", rg::ValueDict{{"auth_code", "C"}, {"access_token", "T1"}}, "T1"},
      {"an empty stored token", rg::ValueDict{{"auth_code", "C"}, {"access_token", ""}}, ""},
      {"no token entry", rg::ValueDict{{"auth_code", "C"}}, std::nullopt},
  };
  using Create = std::function<void(std::function<void()>)>;
  // Both payers create a payment for the same 4700 cents and the same token and type. The ticket
  // service takes the amount as int64 cents, the card service as a VTMoney.
  const std::pair<const char*, Create> payers[] = {
      {"ticket",
       [](std::function<void()> done) {
         VTTicketingService::createPaymentWithCinemaLinkId("1001", "tk", 3, "电影票", "1号厅", 4700,
                                                           [done](auto, auto) { done(); });
       }},
      {"card",
       [](std::function<void()> done) {
         VTMemberCardService::createPaymentWithCinemaLinkId("1001", "tk", 3, "会员卡充值", "充值",
                                                            VTMoney::fromCents(4700),
                                                            [done](auto, auto) { done(); });
       }},
  };
  for (const auto& c : cases) {
    // The stored wallet sign-in is set once per case, before both payers run, so both read the
    // same entry.
    VTUser::sharedUser()->setCurrentAuthenticateUserInfo(c.stored, VTAuthenticateTypeAlipay);
    for (const auto& [payer, create] : payers) {
      SCOPED_TRACE(std::string(c.name) + ", " + payer);
      int calls = 0;
      create([&] { ++calls; });
      // Waiting for exactly one handler call makes lastRequest the CreatePayment of this payer.
      ASSERT_TRUE(waitFor([&] { return calls == 1; }));
      const auto body = fake->lastRequest().body;
      ASSERT_NE(body.find("AlipayTradeInfo"), std::string::npos) << body;
      // A sent value of nothing means the envelope must carry no Token element at all, not an
      // empty one.
      EXPECT_EQ(tradeToken(body), c.sent) << body;
    }
  }
}

}  // namespace
