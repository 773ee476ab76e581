// Phone requests read as their callers built them: the service account first, then every
// parameter in the order its facade (or the screen behind it) gives it, the check value last and
// computed over the signed names in the action's own order. The whole request body is compared.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/FakeHttpTransport.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"
#include "src/goods/VTGoodsService.h"
#include "src/payment/VTMemberCardService.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/VTTicketingService.h"

namespace {

using rg::testing::FakeHttpTransport;

// One expected parameter: its value, or the value the request carries (fresh random keys and
// order numbers), or the check value over the listed names.
struct Param {
  std::string name;
  std::string value;
  enum Kind { Exact, AsSent, Check } kind = Exact;
};
Param sent(const std::string& name) { return {name, "", Param::AsSent}; }

class RequestOrder : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    fake_ = std::make_shared<FakeHttpTransport>();
    // The fake answers every unscripted request with status 500. Only the request body is
    // compared, so the answer's content does not matter; an answer just has to arrive for bodyOf's
    // wait to end.
    fake_->setFallback(FakeHttpTransport::withStatus(500));
    // Installing the fake on the shared client routes every service call in these tests through
    // it. TearDown clears it again before the base fixture tears down, so the shared client does
    // not keep this test's fake afterwards.
    rg::net::HttpClient::shared().setTransport(fake_);
    // Several actions take the user from this shared user rather than from an argument.
    // phoneUserFavoriteCinema, for one, is called with no name yet is expected to send webUserName
    // fan01.
    VTUser::sharedUser()->setUserName(std::string("fan01"));
  }
  void TearDown() override {
    rg::net::HttpClient::shared().setTransport(nullptr);
    DataFolderTest::TearDown();
  }

  // The body of the one request `send` makes, once its answer has been handled.
  std::string bodyOf(const std::function<void()>& send) {
    // Counting from the requests already made lets the wait and the count check look only at what
    // this `send` caused.
    const size_t before = fake_->requestCount();
    send();
    // Waits until the fake has answered something new and no global work is still running, then
    // drains the loop so queued completions run before the body is read.
    EXPECT_TRUE(rg::RunLoop::main().runUntil(
        [&] { return fake_->answeredCount() > before && !rg::globalWorkUnderWay(); }, 10));
    rg::RunLoop::main().drain();
    // lastRequest only returns the latest body, so this check is what catches a `send` that made
    // two requests, or none.
    EXPECT_EQ(fake_->requestCount(), before + 1);
    return fake_->lastRequest().body;
  }

  std::shared_ptr<FakeHttpTransport> fake_;
};

// Returns the text of the first <name>…</name> element whose content holds no '<'. For example,
// valueIn("<x><randKey>42</randKey></x>", "randKey") gives "42". When the element is absent it
// returns a marker instead of an empty string, so a missing parameter makes the whole-body
// comparison fail visibly rather than match an empty value.
std::string valueIn(const std::string& body, const std::string& name) {
  std::smatch m;
  const std::regex re("<" + name + ">([^<]*)</" + name + ">");
  return std::regex_search(body, m, re) ? m[1].str() : "<" + name + " not sent>";
}

// The request body the service must get: the envelope around the action with the service account
// and `params` in order.
std::string expectedBody(const std::string& action, const std::vector<Param>& params,
                         const std::vector<std::string>& signedNames, const std::string& body) {
  // The account pair always comes first and sits at indexes 0 and 1, which the check-value text
  // below relies on.
  std::vector<std::pair<std::string, std::string>> values = {
      {"userId", VTConfigHelper::stringForKey("WSConfigure.USER_ID")},
      {"userPass", VTConfigHelper::stringForKey("WSConfigure.USER_PASS")}};
  // Only Exact entries use the written value. AsSent and Check entries copy what the body carried,
  // and the Check value is replaced just below.
  for (const auto& p : params)
    values.emplace_back(p.name, p.kind == Param::Exact ? p.value : valueIn(body, p.name));
  for (auto& [name, value] : values) {
    if (name != "checkValue") continue;
    // The signed text starts with the account pair, then adds "&name=value" in signedNames order,
    // not body order. Names with no entry are skipped, and a repeated entry would be added twice.
    // For phoneUserOrders it becomes
    // "userId=…&userPass=…&phoneUserName=fan01&startDate=2026-12-01&endDate=2027-01-01&randKey=<sent
    // key>".
    std::string text = "userId=" + values[0].second + "&userPass=" + values[1].second;
    for (const auto& key : signedNames)
      for (const auto& [n, v] : values)
        if (n == key) text += "&" + n + "=" + v;
    // The test hashes with the application's own routine, so what it checks is which names are
    // signed and in what order, not the hash itself.
    value = VTString::MD5Encryption(text);
  }
  const std::string ns = VTConfigHelper::stringForKey("WSConfigure.NAMESPACE_PHONE");
  // The whole body is compared as one string, so the declaration, the namespaces, the two-space
  // indentation and each newline must match the sent envelope exactly.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
      "  <soap:Body>\n"
      "    <" +
      action + " xmlns=\"" + ns + "\">\n";
  // One element per entry, in the order of `values`. This is what makes the comparison a check of
  // parameter order.
  for (const auto& [name, value] : values)
    out += "      <" + name + ">" + value + "</" + name + ">\n";
  out += "    </" + action + ">\n  </soap:Body>\n</soap:Envelope>\n";
  return out;
}

// Builds the ticket order shared by the ticketing and checkout cases. Its field values reappear as
// the expected parameters. No seats are set on it, and the cases expect ticketCount 0 and an empty
// seatId from it.
std::shared_ptr<VTTicketOrder> order() {
  auto o = std::make_shared<VTTicketOrder>();
  o->cinemaId = "101";
  o->cinemaLinkId = "1001";
  o->setHallId(std::string("7"));
  o->filmId = "F9";
  o->showSeqNo = "S42";
  o->showDate = "2026-12-20";
  o->showTime = "1930";
  o->sectionId = "01";
  o->throughFlag = "N";
  o->phoneUserName = "fan01";
  o->phoneNo = "13700001111";
  o->memberCardFacadeCd = "C100";
  return o;
}

TEST_F(RequestOrder, EachActionSendsItsParametersInItsCallersOrder) {
  auto ticket = order();
  // These thirteen parameters open both checkout actions. withTail appends each action's own names
  // after them.
  const std::vector<Param> common = {{"phoneUserName", "fan01"},
                                     sent("orderNo"),
                                     {"ticketCount", "0"},
                                     {"cinemaId", "101"},
                                     {"cinemaLinkId", "1001"},
                                     {"hallId", "7"},
                                     {"filmId", "F9"},
                                     {"showSeqNo", "S42"},
                                     {"showDate", "2026-12-20"},
                                     {"showTime", "1930"},
                                     sent("ticketTypeList"),
                                     sent("priceList"),
                                     sent("feeList")};
  auto withTail = [&](std::vector<Param> tail) {
    std::vector<Param> all = common;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // `signedNames` is empty for the unsigned actions, whose params hold no Check entry. `name`
  // labels failures through SCOPED_TRACE.
  struct Case {
    const char* name;
    std::string action;
    std::function<void()> send;
    std::vector<Param> params;
    std::vector<std::string> signedNames;
  } cases[] = {
      {"unsigned, two names out of alphabetical order",
       "phoneUserFavoriteCinema",
       [] { VTUserService::phoneUserFavoriteCinemaWithHandler(nullptr); },
       {{"webUserName", "fan01"}, {"num", "100"}},
       {}},
      {"signed in the order of its parameters",
       "phoneUserOrders",
       [] {
         VTUserService::phoneUserOrdersWithStartDate(std::string("2026-12-01"),
                                                     std::string("2027-01-01"), nullptr);
       },
       {{"phoneUserName", "fan01"},
        {"startDate", "2026-12-01"},
        {"endDate", "2027-01-01"},
        sent("randKey"),
        {"checkValue", "", Param::Check}},
       {"phoneUserName", "startDate", "endDate", "randKey"}},
      {"the caller's names first, the ones the service fills after them",
       "phoneUserRegister",
       [] {
         // The password keeps its surrounding spaces in the expected body. The four names the
         // caller passes come first, followed by the ones the service fills itself.
         VTUserService::phoneUserRegisterWithParamters({{"phoneUserName", "newfan"},
                                                        {"phoneUserPass", " pass1234 "},
                                                        {"email", ""},
                                                        {"idcard", ""}},
                                                       nullptr);
       },
       {{"phoneUserName", "newfan"},
        {"phoneUserPass", " pass1234 "},
        {"email", ""},
        {"idcard", ""},
        sent("birth"),
        {"gender", "M"},
        {"question", ""},
        {"answer", ""}},
       {}},
      {"eleven unsigned names",
       "qryPrice",
       [ticket] { VTTicketingService::qryPriceWithTicketOrder(*ticket, std::nullopt, nullptr); },
       {{"cinemaId", "101"},
        {"cinemaLinkId", "1001"},
        {"showDate", "2026-12-20"},
        {"filmId", "F9"},
        {"showTime", "1930"},
        {"hallId", "7"},
        {"sectionId", "01"},
        {"throughFlg", "N"},
        {"throughSeq", "1"},
        {"soldBySystem", "WAP"},
        {"cardNum", ""}},
       {}},
      {"signed in an order other than that of its parameters",
       "phoneLockSeatV1",
       [ticket] { VTTicketingService::phoneLockSeatWithTicketOrder(*ticket, {}, nullptr); },
       {{"phoneUserName", "fan01"},
        {"cinemaLinkId", "1001"},
        {"cinemaId", "101"},
        {"sectionId", "01"},
        {"hallId", "7"},
        {"filmId", "F9"},
        {"showSeqNo", "S42"},
        {"showDate", "2026-12-20"},
        {"showTime", "1930"},
        sent("orderNo"),
        {"ticketCount", "0"},
        {"seatId", ""},
        sent("randKey"),
        {"checkValue", "", Param::Check}},
       {"phoneUserName", "orderNo", "ticketCount", "cinemaId", "cinemaLinkId", "hallId",
        "sectionId", "filmId", "showSeqNo", "showDate", "showTime", "seatId", "randKey"}},
      {"unlock, signed with the user first",
       "phoneUnlockSeatV1",
       [] {
         // The first argument is the cinemaLinkId "1001" and the second the cinemaId "101". The
         // body sends cinemaId first, while the signature starts with phoneUserName.
         VTTicketingService::phoneUnlockSeatWithCinemaLinkId("1001", "101", std::string("fan01"),
                                                             nullptr);
       },
       {{"cinemaId", "101"},
        {"cinemaLinkId", "1001"},
        {"phoneUserName", "fan01"},
        sent("randKey"),
        {"checkValue", "", Param::Check}},
       {"phoneUserName", "cinemaId", "cinemaLinkId", "randKey"}},
      {"a card checkout: the random key after the card's names",
       "fixMemberCardOrder",
       [ticket] {
         VTTicketingService::fixMemberCardOrderWithTicketOrder(*ticket, std::string("654321"),
                                                               nullptr);
       },
       withTail({{"cardFacadeCd", "C100"},
                 {"cardPass", "654321"},
                 {"disTicketCount", "0"},
                 sent("randKey"),
                 {"checkValue", "", Param::Check}}),
       {"phoneUserName", "orderNo", "ticketCount", "cinemaId", "cinemaLinkId", "hallId", "filmId",
        "showSeqNo", "showDate", "showTime", "ticketTypeList", "priceList", "feeList",
        "cardFacadeCd", "cardPass", "disTicketCount", "randKey"}},
      {"a voucher checkout",
       "fixVoucherOrder",
       [ticket] { VTTicketingService::fixVoucherOrderWithTicketOrder(*ticket, nullptr); },
       withTail({sent("voucherMarkIdList"),
                 {"phoneNo", "13700001111"},
                 sent("randKey"),
                 {"checkValue", "", Param::Check}}),
       {"phoneUserName", "orderNo", "ticketCount", "cinemaId", "cinemaLinkId", "hallId", "filmId",
        "showSeqNo", "showDate", "showTime", "ticketTypeList", "priceList", "feeList",
        "voucherMarkIdList", "phoneNo", "randKey"}},
      {"goods paid by card",
       "fixPosMemberCardHold",
       [] {
         // Both here and in the signature, randKey comes before token, which is the next-to-last
         // parameter.
         VTGoodsService::fixPosMemberCardHoldWithCinemaId(
             std::string("101"), std::string("1001"), std::string("7|9"), std::string("2|1"),
             std::string("38|58"), std::string("0|0"), std::string("38|58"), std::string("C100"),
             std::string("654321"), std::string("T1"), nullptr);
       },
       {{"cinemaId", "101"},
        {"cinemaLinkId", "1001"},
        {"phoneUserName", "fan01"},
        {"goodsIdList", "7|9"},
        {"goodsCountList", "2|1"},
        {"goodsPriceList", "38|58"},
        {"goodsCreditList", "0|0"},
        {"goodsAmountList", "38|58"},
        {"cardFacadeCd", "C100"},
        {"cardPass", "654321"},
        sent("randKey"),
        {"token", "T1"},
        {"checkValue", "", Param::Check}},
       {"cinemaId", "cinemaLinkId", "phoneUserName", "goodsIdList", "goodsCountList",
        "goodsPriceList", "goodsCreditList", "goodsAmountList", "cardFacadeCd", "cardPass",
        "randKey", "token"}},
      {"a caller's dictionary kept in its order, signed in the action's",
       "modifyMemberCardInfo",
       [] {
         // The caller supplies randKey, so the case can expect it exactly. The expected body
         // repeats the dictionary's written order, so the case passes only if VTParameters keeps
         // insertion order. Signing begins at cinemaLinkId and puts token last.
         VTParameters p{{"token", "T1"},
                        {"cardFacadeCd", "C100"},
                        {"cardPass", "654321"},
                        {"cinemaLinkId", "1001"},
                        {"cardUserId", "张三"},
                        {"idCard", ""},
                        {"address", "天河路 1 号"},
                        {"mobilePhone", "13700001111"},
                        {"birthdate", "1990-01-02"},
                        {"mailAddress", ""},
                        {"phone", ""},
                        {"sex", "M"},
                        {"randKey", "12345678"}};
         VTMemberCardService::modifyMemberCardInfoWithParameters(p, nullptr);
       },
       {{"token", "T1"},
        {"cardFacadeCd", "C100"},
        {"cardPass", "654321"},
        {"cinemaLinkId", "1001"},
        {"cardUserId", "张三"},
        {"idCard", ""},
        {"address", "天河路 1 号"},
        {"mobilePhone", "13700001111"},
        {"birthdate", "1990-01-02"},
        {"mailAddress", ""},
        {"phone", ""},
        {"sex", "M"},
        {"randKey", "12345678"},
        {"checkValue", "", Param::Check}},
       {"cinemaLinkId", "cardFacadeCd", "cardPass", "cardUserId", "idCard", "address",
        "mobilePhone", "birthdate", "mailAddress", "phone", "sex", "randKey", "token"}},
  };
  // Each body is read once and passed to expectedBody, so AsSent values come from that same
  // request. EXPECT rather than ASSERT lets every case run even when an earlier one fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = bodyOf(c.send);
    EXPECT_EQ(body, expectedBody(c.action, c.params, c.signedNames, body));
  }
}

}  // namespace
