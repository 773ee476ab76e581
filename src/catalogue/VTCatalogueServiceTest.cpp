// The cinema and film facades over a scripted transport: the actions and parameters they send,
// the one-day answer cache of the city list and the film detail, the poster choice and the
// readers of the cinema configuration.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/FakeHttpTransport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/catalogue/VTFilmService.h"
#include "src/service/VTServiceCache.h"

namespace {

using rg::testing::FakeHttpTransport;

// The inner document travels as text inside aResult, so &, < and > are escaped; quotes need no
// escaping in element content.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s)
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// Wraps the inner document in a SOAP envelope and gives it the text/xml type; the services read
// the text of aResult as their own document.
FakeHttpTransport::Answer phoneAnswer(const std::string& inner) {
  return FakeHttpTransport::ok(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><aResponse xmlns=\"http://ns/\"><aResult>" +
          escape(inner) + "</aResult></aResponse></soap:Body></soap:Envelope>",
      "text/xml; charset=utf-8");
}

// What the handler received. `calls` lets tests demand exactly one call, and `synchronous` records
// whether it came before the starting call returned.
struct Outcome {
  int calls = 0;
  bool synchronous = false;
  VTHttpOperationPtr op;
  std::shared_ptr<VTXMLDocument> doc;
  rg::OptError error;
};

class CatalogueServiceTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // The scripted transport answers every request in this fixture from what each test enqueues.
    fake = std::make_shared<FakeHttpTransport>();
    rg::net::HttpClient::shared().setTransport(fake);
    rg::Error error;
    // Opens an object store with the cache entity in the test's data folder and hands it to the
    // service cache, so cached answers persist within the test.
    store = rg::store::ObjectStore::open(
        {"Reelgate", {VTServiceCache::serviceCacheEntityDescription()}}, root + "/Reelgate.sqlite",
        &error);
    ASSERT_TRUE(store) << error.description;
    VTServiceCache::sharedCache().initDiskCachePath();
    VTServiceCache::sharedCache().setStore(store);
  }
  void TearDown() override {
    // Pending callbacks run while the store and transport still exist; the cache lets go of the
    // store before the store is released.
    rg::RunLoop::main().drain();
    VTServiceCache::sharedCache().setStore(nullptr);
    store.reset();
    rg::net::HttpClient::shared().setTransport(nullptr);
    DataFolderTest::TearDown();
  }

  // Runs `start` with a handler and waits for its one call.
  Outcome run(const std::function<void(VTWebService::CompletionHandler)>& start) {
    // The handler writes through a shared Outcome, so any copy of it that the service keeps writes
    // to the same record.
    auto o = std::make_shared<Outcome>();
    bool returned = false;
    start(
        [o, &returned](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> doc, rg::OptError e) {
          EXPECT_TRUE(rg::RunLoop::isMainThread());
          ++o->calls;
          // `returned` becomes true only once `start` has returned, so a handler called inside
          // `start` records `synchronous` as true.
          o->synchronous = !returned;
          o->op = op;
          o->doc = doc;
          o->error = e;
        });
    returned = true;
    // After the first call, draining the main loop would let a second call arrive, which the count
    // check then catches.
    EXPECT_TRUE(waitFor([o] { return o->calls > 0; }));
    rg::RunLoop::main().drain();
    EXPECT_EQ(o->calls, 1);
    return *o;
  }

  // The action and the parameters of the last request (account included).
  std::pair<std::string, std::map<std::string, std::string>> lastCall() const {
    // Parses the last request body and takes the first element under the Body, whatever its
    // namespace prefix. Each child's name is mapped to its text, with a later duplicate name
    // overwriting an earlier one. An unparsable body gives an empty pair.
    auto doc = VTXMLDocument::documentWithXMLString(fake->lastRequest().body);
    if (!doc) return {};
    auto ops = doc->rootElement()->nodesForXPath("//*[local-name()='Body']/*");
    if (ops.empty()) return {};
    std::map<std::string, std::string> params;
    for (auto& p : ops[0]->nodesForXPath("*")) params[p->name()] = p->stringValue();
    return {ops[0]->name(), params};
  }

  std::shared_ptr<FakeHttpTransport> fake;
  std::shared_ptr<rg::store::ObjectStore> store;
};

TEST_F(CatalogueServiceTest, EachOperationSendsItsActionAndParameters) {
  using P = std::map<std::string, std::string>;
  struct Case {
    std::string action;
    std::function<void(VTWebService::CompletionHandler)> start;
    P params;
  };
  std::vector<Case> cases = {
      {"qrySearchSimpleCinema",
       [](auto h) { VTCinemaService::qrySearchSimpleCinemaWithSearchKey("L", "广州", h); },
       {{"searchKey", "L"}, {"searchValue", "广州"}}},
      {"qryCinemaDetail",
       [](auto h) { VTCinemaService::qryCinemaDetailWithCinemaId("101", "1001", h); },
       {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}},
      {"qryCinemaConfig",
       [](auto h) { VTCinemaService::qryCinemaConfigWithCinemaId("102", "1002", h); },
       {{"cinemaId", "102"}, {"cinemaLinkId", "1002"}}},
      {"qrySearchUniqueFilm",
       [](auto h) { VTFilmService::qrySearchUniqueFilmWithSearchKey("S;L", "N;广州", h); },
       {{"searchKey", "S;L"}, {"searchValue", "N;广州"}}},
      {"qrySearchShow",
       [](auto h) {
         VTFilmService::qrySearchShowWithSearchKey("C;L;D", "1001;广州;2026-12-14", h);
       },
       {{"searchKey", "C;L;D"}, {"searchValue", "1001;广州;2026-12-14"}}},
      {"qrySearchShowCinemas",
       [](auto h) { VTFilmService::qrySearchShowCinemasWithSearchKey("L;FU;D", "广州;U1;d", h); },
       {{"searchKey", "L;FU;D"}, {"searchValue", "广州;U1;d"}}},
      {"qryUniqueFilmConfig",
       [](auto h) { VTFilmService::qryUniqueFilmConfigWithFilmUId("U7", h); },
       {{"filmUId", "U7"}}},
      {"addMark",
       [](auto h) { VTFilmService::addMarkWithUserId("me", "pw", "F", "U7", "5", "testuser", h); },
       {{"keyType", "F"}, {"keyValue", "U7"}, {"mark", "5"}, {"phoneUserName", "testuser"}}},
      {"deleteComment",
       [](auto h) { VTFilmService::deleteCommentWithUserId("me", "pw", "c9", h); },
       {{"commentId", "c9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // One accepted answer is queued for each case's single request.
    fake->enqueue(phoneAnswer("<data result=\"0\"/>"));
    auto o = run(c.start);
    EXPECT_FALSE(o.error);
    auto [action, params] = lastCall();
    EXPECT_EQ(action, c.action);
    for (const auto& [k, v] : c.params) EXPECT_EQ(params[k], v) << k;
    // Exactly two parameters besides the case's own: `userId` and `userPass`.
    EXPECT_EQ(params.size(), c.params.size() + 2)
        << "only the account besides";  // userId, userPass
    // No signing on any catalogue action.
    EXPECT_FALSE(params.count("checkValue"));
  }
  // The film actions carry the caller's account in place of the service account.
  run([](auto h) {
    VTFilmService::getUserFavFlagWithUserId("me", "pw", "F", "U7", "testuser", h);
  });
  auto [action, params] = lastCall();
  EXPECT_EQ(params["userId"], "me");
  EXPECT_EQ(params["userPass"], "pw");
}

TEST_F(CatalogueServiceTest, CityListIsKeptOneDayAndRefreshedByEveryAnswer) {
  const std::string first =
      "<data result=\"0\"><locations><location name=\"广州\"/></locations></data>";
  const std::string second =
      "<data result=\"0\"><locations><location name=\"北京\"/></locations></data>";
  // Reads the name of the first location, or "" when no document came back.
  auto city = [](const Outcome& o) {
    auto v = o.doc ? o.doc->valueForKeyPath("locations.location[0].^name").text() : std::nullopt;
    return v.value_or("");
  };

  // Nothing stored: the flag YES sends the request, and the answer is stored.
  fake->enqueue(phoneAnswer(first));
  // With nothing stored, the answer arrives later through the transport and is stored.
  auto o = run([](auto h) { VTCinemaService::qryLocationWithCache(true, h); });
  EXPECT_FALSE(o.synchronous);
  EXPECT_EQ(city(o), "广州");
  EXPECT_EQ(fake->requestCount(), 1u);

  // Stored: answered before the call returns, without an operation or a request.
  o = run([](auto h) { VTCinemaService::qryLocationWithCache(true, h); });
  EXPECT_TRUE(o.synchronous);
  EXPECT_FALSE(o.op);
  EXPECT_FALSE(o.error);
  EXPECT_EQ(city(o), "广州");
  EXPECT_EQ(fake->requestCount(), 1u);

  // NO always asks, and its answer replaces the stored list.
  fake->enqueue(phoneAnswer(second));
  o = run([](auto h) { VTCinemaService::qryLocationWithCache(false, h); });
  EXPECT_EQ(city(o), "北京");
  EXPECT_EQ(fake->requestCount(), 2u);

  // A refused answer and a transport failure reach the handler and leave the stored list.
  fake->enqueue(phoneAnswer("<data result=\"5\" message=\"忙\"/>"));
  // The error code comes from the answer's result attribute: result "5" gives code 5.
  o = run([](auto h) { VTCinemaService::qryLocationWithCache(false, h); });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, 5);
  // A transport failure gives an error and no document.
  fake->enqueue(FakeHttpTransport::failure(7));
  o = run([](auto h) { VTCinemaService::qryLocationWithCache(false, h); });
  EXPECT_TRUE(o.error);
  EXPECT_FALSE(o.doc);
  // Neither failure replaced the list stored from the last good answer.
  o = run([](auto h) { VTCinemaService::qryLocationWithCache(true, h); });
  EXPECT_TRUE(o.synchronous);
  EXPECT_EQ(city(o), "北京");

  // A stored list that does not parse is fetched again.
  VTServiceCache::sharedCache().storeServiceCache("<locations", "qryLocation");
  fake->enqueue(phoneAnswer(first));
  o = run([](auto h) { VTCinemaService::qryLocationWithCache(true, h); });
  EXPECT_FALSE(o.synchronous);
  EXPECT_EQ(city(o), "广州");

  // A day later the entry has expired.
  auto clock = std::make_shared<rg::ManualClock>();
  // The main run loop's clock is set 25 hours ahead, so the entry, stored under real time, is more
  // than a day old. The real clock comes back before the checks, so a failed check cannot leave
  // the manual clock in place.
  clock->setWallTime(std::chrono::system_clock::now() + std::chrono::hours(25));
  rg::RunLoop::main().setClock(clock);
  fake->enqueue(phoneAnswer(second));
  o = run([](auto h) { VTCinemaService::qryLocationWithCache(true, h); });
  rg::RunLoop::main().setClock(std::make_shared<rg::RealClock>());
  EXPECT_FALSE(o.synchronous);
  EXPECT_EQ(city(o), "北京");
}

TEST_F(CatalogueServiceTest, FilmDetailCacheByFilm) {
  auto detail = [](const std::string& name) {
    return "<data result=\"0\"><filmU id=\"U1\" name=\"" + name + "\"/></data>";
  };
  auto name = [](const Outcome& o) {
    return o.doc ? o.doc->valueForKeyPath("filmU.^name").text().value_or("") : std::string();
  };
  fake->enqueue(phoneAnswer(detail("甲")));
  auto o = run([](auto h) { VTFilmService::qryUniqueFilmDetailWithCache(true, "U1", h); });
  EXPECT_FALSE(o.synchronous);
  auto [action, params] = lastCall();
  EXPECT_EQ(action, "qryUniqueFilmDetail");
  EXPECT_EQ(params["filmUId"], "U1");
  // The entry is keyed by action and film id, "qryUniqueFilmDetail?filmUId=U1" here.
  EXPECT_TRUE(
      VTServiceCache::sharedCache().serviceCacheDataForKey("qryUniqueFilmDetail?filmUId=U1"));

  o = run([](auto h) { VTFilmService::qryUniqueFilmDetailWithCache(true, "U1", h); });
  EXPECT_TRUE(o.synchronous);
  EXPECT_EQ(name(o), "甲");
  EXPECT_EQ(fake->requestCount(), 1u);

  // Another film is not answered from this film's entry.
  fake->enqueue(phoneAnswer(detail("乙")));
  o = run([](auto h) { VTFilmService::qryUniqueFilmDetailWithCache(true, "U2", h); });
  EXPECT_FALSE(o.synchronous);

  // A refresh that fails keeps the stored answer; one that succeeds replaces it.
  fake->enqueue(phoneAnswer("<data result=\"3\" message=\"无此影片\"><filmU name=\"坏\"/></data>"));
  o = run([](auto h) { VTFilmService::qryUniqueFilmDetailWithFilmUId("U1", h); });
  EXPECT_TRUE(o.error);
  EXPECT_TRUE(o.doc);
  o = run([](auto h) { VTFilmService::qryUniqueFilmDetailWithCache(true, "U1", h); });
  EXPECT_EQ(name(o), "甲");
  fake->enqueue(phoneAnswer(detail("丙")));
  // The uncached variant of the cached call succeeds and replaces the entry, which the next cached
  // read returns.
  run([](auto h) { VTFilmService::qryUniqueFilmDetailWithCache(false, "U1", h); });
  o = run([](auto h) { VTFilmService::qryUniqueFilmDetailWithCache(true, "U1", h); });
  EXPECT_TRUE(o.synchronous);
  EXPECT_EQ(name(o), "丙");
}

// Builds a list of link elements, each with its type attribute and its URL as text; no pairs give
// an empty list.
VTXMLElementList links(const std::vector<std::pair<std::string, std::string>>& typed) {
  std::string xml = "<pictureLinks>";
  for (auto& [type, url] : typed) xml += "<link type=\"" + type + "\">" + url + "</link>";
  xml += "</pictureLinks>";
  auto doc = VTXMLDocument::documentWithXMLString(xml);
  return doc->valueForKeyPath("link[]").asList().value_or(VTXMLElementList{});
}

// Type 5 prefers 640x920 and type 3 prefers 320x480; other types take 640x920. Among links of the
// same type the first wins. With no preferred type present the last link is taken, which is why
// 640x1096 loses to the untyped link after it for type 3. No links give no URL.
TEST_F(CatalogueServiceTest, PosterChoice) {
  auto two = links({{"mobile_FP_320x480", "a320"}, {"mobile_FP_640x920", "b640x920"}});
  struct Case {
    std::string name;
    VTXMLElementList links;
    int type;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases = {
      {"type 5 prefers 640x920", two, 5, "b640x920"},
      {"type 3 prefers 320x480", two, 3, "a320"},
      {"type 6 falls to 640x920", two, 6, "b640x920"},
      {"type 0 falls to 640x920", two, 0, "b640x920"},
      {"first of the same type",
       links({{"mobile_FP_240x320", "one"}, {"mobile_FP_240x320", "two"}}), 3, "one"},
      {"unknown types give the last", links({{"x", "u1"}, {"mobile_FP_1x1", "u2"}}), 3, "u2"},
      {"type 3 ignores 640x1096", links({{"mobile_FP_640x1096", "tall"}, {"y", "other"}}), 3,
       "other"},
      {"no links", {}, 3, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VTFilmService::imageSelectorByLinks(c.links, c.type), c.expected) << c.name;
}

TEST_F(CatalogueServiceTest, ConfigurationReaders) {
  auto full = VTXMLDocument::documentWithXMLString(
      "<data result=\"0\"><ticketFee "
      "type=\"T\">3.50</ticketFee><maxTicketsPerBooking>4</maxTicketsPerBooking>"
      "<resBeforeShowTime>30</resBeforeShowTime><limitBeforeShowTime>15</limitBeforeShowTime>"
      "<bookingTypes><bookingType paymentMethod=\"ALI\" bookingMethod=\"购票\"/>"
      "<bookingType paymentMethod=\"MBC\" bookingMethod=\"购票\"/><bookingType "
      "paymentMethod=\"CASH\" bookingMethod=\"订票\"/>"
      "<bookingType paymentMethod=\"ALI\" bookingMethod=\"购票\"/><bookingType "
      "paymentMethod=\"VOU\" bookingMethod=\"退票\"/>"
      "</bookingTypes><posTypes><posType paymentMethod=\"ALI\"/><posType "
      "paymentMethod=\"ALI\"/></posTypes>"
      "<memberCardPermission><create>Y</create><balance>N</balance></memberCardPermission>"
      "<membercardTypes><membercardType paymentMethod=\"ALI\"/></membercardTypes></data>");
  auto empty = VTXMLDocument::documentWithXMLString("<data result=\"2\"/>");
  ASSERT_TRUE(full && empty);
  // `isSuccess` follows the result attribute: "0" passes and "2" does not.
  EXPECT_TRUE(VTCinemaConfig::isSuccess(full));
  EXPECT_FALSE(VTCinemaConfig::isSuccess(empty));
  // "3.50" is read as 350 cents.
  EXPECT_EQ(VTCinemaConfig::ticketFee(full).cents, 350);
  EXPECT_FALSE(VTCinemaConfig::ticketFee(full).unreadable);
  // The type attribute makes the fee per ticket; a document without it gives a per-order fee.
  EXPECT_TRUE(VTCinemaConfig::isTicketFeePerTicket(full));
  EXPECT_EQ(VTCinemaConfig::maxTicketsPerBooking(full), 4);
  EXPECT_EQ(VTCinemaConfig::resBeforeShowTime(full), std::optional<std::string>("30"));
  EXPECT_EQ(VTCinemaConfig::limitBeforeShowTime(full), 15);
  // Codes come from rows with the given booking method, in document order with repeats dropped.
  // For 购票 the rows ALI, MBC and ALI give ALI and MBC; the 退票 row counts for neither method.
  EXPECT_EQ(VTCinemaConfig::paymentCodesForBookingMethod(full, "购票"),
            (std::vector<std::string>{"ALI", "MBC"}));
  EXPECT_EQ(VTCinemaConfig::paymentCodesForBookingMethod(full, "订票"),
            (std::vector<std::string>{"CASH"}));
  // The two ALI rows give a single ALI code.
  EXPECT_EQ(VTCinemaConfig::posPaymentCodes(full), (std::vector<std::string>{"ALI"}));
  EXPECT_TRUE(VTCinemaConfig::sellsConcessions(full));
  // Y allows a permission, N refuses it, and a missing element refuses it too.
  EXPECT_TRUE(VTCinemaConfig::memberCardPermission(full, "create"));
  EXPECT_FALSE(VTCinemaConfig::memberCardPermission(full, "balance"));
  EXPECT_FALSE(VTCinemaConfig::memberCardPermission(full, "password"));
  EXPECT_TRUE(VTCinemaConfig::allowsMemberCardTopUp(full));

  // Nothing in the document: zeros, a per-order fee, no rows, nothing allowed.
  for (const auto& doc : {empty, std::shared_ptr<VTXMLDocument>()}) {
    EXPECT_EQ(VTCinemaConfig::ticketFee(doc).cents, 0);
    EXPECT_FALSE(VTCinemaConfig::ticketFee(doc).unreadable);
    EXPECT_FALSE(VTCinemaConfig::isTicketFeePerTicket(doc));
    EXPECT_EQ(VTCinemaConfig::maxTicketsPerBooking(doc), 0);
    EXPECT_FALSE(VTCinemaConfig::resBeforeShowTime(doc));
    EXPECT_EQ(VTCinemaConfig::limitBeforeShowTime(doc), 0);
    EXPECT_TRUE(VTCinemaConfig::bookingTypes(doc).empty());
    EXPECT_FALSE(VTCinemaConfig::sellsConcessions(doc));
    EXPECT_FALSE(VTCinemaConfig::allowsMemberCardTopUp(doc));
  }
  // Fee texts read as ticket prices are, exactly, in one pass however long (a matcher that
  // recursed per character would end the process): a part of a fen, a negative amount or no number
  // names no fee and is kept as written; a blank fee is none. A top-up row without a payment
  // method refuses top-up.
  struct FeeCase {
    std::string fee;
    int64_t cents;
    bool unreadable;
  };
  // Worked readings: ".5" gives 50, "3.5E0" gives 350, and "1234567890123" gives 123456789012300,
  // which fits in int64. Trailing zeros or leading blanks 200000 long still give 350. Three
  // decimal places are unreadable, while all blanks give zero and stay readable.
  for (const auto& c : std::vector<FeeCase>{{"0.29", 29, false},
                                            {"12", 1200, false},
                                            {".5", 50, false},
                                            {"3.5E0", 350, false},
                                            {"1234567890123", 123456789012300, false},
                                            {"3.5" + std::string(200000, '0'), 350, false},
                                            {std::string(200000, ' ') + "3.5", 350, false},
                                            {"  ", 0, false},
                                            {"0.295", 0, true},
                                            {" -1.5 ", 0, true},
                                            {"abc", 0, true},
                                            {".", 0, true}}) {
    auto d =
        VTXMLDocument::documentWithXMLString("<data><ticketFee>" + c.fee + "</ticketFee></data>");
    const auto fee = VTCinemaConfig::ticketFee(d);
    // Only the first 20 characters go into a failure message, which keeps the 200000-character
    // cases readable.
    EXPECT_EQ(fee.cents, c.cents) << c.fee.substr(0, 20);
    // An unreadable fee keeps its text exactly as written, blanks included; a readable one leaves
    // `unreadable` empty.
    EXPECT_EQ(fee.unreadable, c.unreadable ? std::optional<std::string>(c.fee) : std::nullopt)
        << c.fee.substr(0, 20);
  }
  auto noMethod = VTXMLDocument::documentWithXMLString(
      "<data><membercardTypes><membercardType/></membercardTypes></data>");
  EXPECT_FALSE(VTCinemaConfig::allowsMemberCardTopUp(noMethod));
}

}  // namespace
