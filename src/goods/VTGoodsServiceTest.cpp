// The goods facade's phone actions on a scripted transport: each sends its own parameters in its
// own order, up to the first value not given, and a signed action's check value still covers its
// whole key list, with "(null)" for every name the request does not carry.
#include "src/goods/VTGoodsService.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/ui/Alert.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"

namespace {

using rg::testing::FakeHttpTransport;
using Text = std::optional<std::string>;

// Marks an expected value the test cannot know beforehand: the fresh random key or the check
// value. The value loop skips such entries, so only their name and place are checked.
constexpr const char* kAsSent = "*";  // a fresh random key: whatever the request carries

class GoodsServiceRequests : public rg::testing::DataFolderTest {
 protected:
  // Every test here starts with a fresh fake on the shared HTTP client, so request counts begin at
  // zero and no real server is reached.
  void SetUp() override {
    DataFolderTest::SetUp();
    fake_ = std::make_shared<FakeHttpTransport>();
    // Requests that nothing scripts are answered with status 500. An answer still comes, so each
    // action's handler runs and sentBy's wait can end, while the tests look only at what was sent.
    fake_->setFallback(FakeHttpTransport::withStatus(500));
    rg::net::HttpClient::shared().setTransport(fake_);
  }
  void TearDown() override {
    // Detaches the fake so the shared client holds no transport of this fixture once the test is
    // over.
    rg::net::HttpClient::shared().setTransport(nullptr);
    DataFolderTest::TearDown();
  }

  // The action's own parameters (the service account left out) in the order the one request
  // `send` makes carries them, once its handler has run.
  std::vector<std::pair<std::string, std::string>> sentBy(const std::function<void()>& send) {
    // Counted before sending, so the check below proves the action made exactly one request.
    const size_t before = fake_->requestCount();
    send();
    // Waits, with a limit of 10, until the fake has answered a request newer than `before` and no
    // global work is under way. drain then runs what that answer queued on the main loop before
    // the body is read.
    EXPECT_TRUE(rg::RunLoop::main().runUntil(
        [&] { return fake_->answeredCount() > before && !rg::globalWorkUnderWay(); }, 10));
    rg::RunLoop::main().drain();
    EXPECT_EQ(fake_->requestCount(), before + 1);
    std::vector<std::pair<std::string, std::string>> out;
    const std::string body = fake_->lastRequest().body;
    // Matches only leaf elements, since the value may hold no "<" and the closing tag must repeat
    // the name. "<cinemaId>101</cinemaId>" gives ("cinemaId", "101"), in body order. userId and
    // userPass are dropped below as the service account.
    static const std::regex element("<([A-Za-z]+)>([^<]*)</\\1>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), element);
         it != std::sregex_iterator(); ++it)
      if ((*it)[1] != "userId" && (*it)[1] != "userPass") out.emplace_back((*it)[1], (*it)[2]);
    return out;
  }

  // Shared with the HTTP client between SetUp and TearDown; its request and answer counts and its
  // last request are all the tests read.
  std::shared_ptr<FakeHttpTransport> fake_;
};

struct Case {
  const char* name;
  Text account;  // the signed-in user's name
  std::function<void()> send;
  // The parameters sent, "checkValue" last for a signed action; kAsSent takes the sent value.
  std::vector<std::pair<std::string, std::string>> sent;
  // The names the check value is recomputed over, in order. It is empty for getToken too, whose
  // check value then covers the service account alone.
  std::vector<std::string> signedNames;  // none for an unsigned action
};

// Every value but these three is fixed, so each hold case varies only the cinema id, the counts,
// the token or the signed-in account.
void hold(const Text& cinemaId, const Text& goodsCountList, const Text& token) {
  VTGoodsService::fixPosMemberCardHoldWithCinemaId(
      cinemaId, std::string("1001"), std::string("7|9"), goodsCountList, std::string("38|58"),
      std::string("0|0"), std::string("38|58"), std::string("C100"), std::string("654321"), token,
      nullptr);
}

// The cases share one fake, so each reads the request its own action made, one more than the case
// before.
TEST_F(GoodsServiceRequests, AMissingValueEndsWhatIsSentAndTheCheckValueCoversEveryName) {
  const std::vector<std::string> holdKeys = VTGoodsService::fixPosMemberCardHoldKeys();
  const Case cases[] = {
      {"classes without a cinema id send none of their own",
       "fan01",
       [] { VTGoodsService::qryPosGoodsClassWithCinemaId(std::nullopt, std::string("1001"), {}); },
       {},
       {}},
      {"goods without a link id send the cinema id alone",
       "fan01",
       [] {
         VTGoodsService::qryPosGoodsWithClass(std::string("套餐"), std::string("101"), std::nullopt,
                                              {});
       },
       {{"cinemaId", "101"}},
       {}},
      {"card prices without goods ids leave the card out too",
       "fan01",
       [] {
         VTGoodsService::qryPosGoodsDiscountWithCardFacadeCd(
             std::string("C100"), std::string("101"), std::string("1001"), std::nullopt, {});
       },
       {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}},
       {}},
      {"card prices without the card send the rest",
       "fan01",
       [] {
         VTGoodsService::qryPosGoodsDiscountWithCardFacadeCd(
             std::nullopt, std::string("101"), std::string("1001"), std::string("7|9"), {});
       },
       {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"goodsIdList", "7|9"}},
       {}},
      {"a hold with every value",
       "fan01",
       [] { hold(std::string("101"), std::string("2|1"), std::string("T1")); },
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
        {"randKey", kAsSent},
        {"token", "T1"},
        {"checkValue", kAsSent}},
       holdKeys},
      {"a hold without counts stops before them",
       "fan01",
       [] { hold(std::string("101"), std::nullopt, std::string("T1")); },
       {{"cinemaId", "101"},
        {"cinemaLinkId", "1001"},
        {"phoneUserName", "fan01"},
        {"goodsIdList", "7|9"},
        {"checkValue", kAsSent}},
       holdKeys},
      {"a hold of no signed-in user sends the cinema alone",
       std::nullopt,
       [] { hold(std::string("101"), std::string("2|1"), std::string("T1")); },
       {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"checkValue", kAsSent}},
       holdKeys},
      {"a hold without its token sends all before it",
       "fan01",
       [] { hold(std::string("101"), std::string("2|1"), std::nullopt); },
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
        {"randKey", kAsSent},
        {"checkValue", kAsSent}},
       holdKeys},
      {"a token is asked for with the check value alone",
       "fan01",
       [] { VTGoodsService::getTokenWitHandler(nullptr); },
       {{"checkValue", kAsSent}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // phoneUserName comes from the signed-in user, not from an argument; std::nullopt makes the
    // hold stop after cinemaLinkId.
    VTUser::sharedUser()->setUserName(c.account);
    const auto sent = sentBy(c.send);
    std::vector<std::string> names, expected;
    for (const auto& [name, value] : sent) names.push_back(name);
    for (const auto& [name, value] : c.sent) expected.push_back(name);
    EXPECT_EQ(names, expected);
    // Values are compared by index only when the names line up; otherwise the index compare would
    // pair the wrong entries.
    if (names != expected) continue;
    for (size_t i = 0; i < sent.size(); ++i)
      if (c.sent[i].second != kAsSent) EXPECT_EQ(sent[i].second, c.sent[i].second);
    // Only a signed action ends with checkValue; the unsigned queries stop here.
    if (sent.empty() || sent.back().first != "checkValue") continue;
    // Rebuilds the signed text: the service account first, then each signed name with the value
    // sent or "(null)". For "a hold without counts" it runs
    // …&goodsIdList=7|9&goodsCountList=(null)&goodsPriceList=(null)… through &token=(null). The
    // random key is "(null)" there as well, since it was not sent.
    std::string text = "userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") +
                       "&userPass=" + VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
    for (const auto& name : c.signedNames) {
      std::string value = "(null)";
      for (const auto& [n, v] : sent)
        if (n == name) value = v;
      text += "&" + name + "=" + value;
    }
    // The text is streamed on failure, so a mismatch shows what was hashed.
    EXPECT_EQ(sent.back().second, VTString::MD5Encryption(text)) << text;
  }
}

// The wallet request: its required keys walked in order, the first one missing named in the
// warning and nothing sent; a present but empty value passes.
TEST_F(GoodsServiceRequests, TheWalletRequestNamesTheFirstMissingKeyAndSendsNothing) {
  // Every required key is present. token is present but empty, which must pass.
  const VTParameters whole{{"totalFee", "76.00"},    {"cinemaId", "101"},
                           {"cinemaLinkId", "1001"}, {"phoneUserName", "fan01"},
                           {"goodsIdList", "G01"},   {"goodsCountList", "2"},
                           {"goodsPriceList", "38"}, {"payment", "ALI"},
                           {"randKey", "12345678"},  {"token", ""}};
  struct Case {
    const char* name;
    std::vector<std::string> without;
    const char* named;  // none: the request goes out
  } cases[] = {
      {"without the account", {"phoneUserName"}, "phoneUserName"},
      {"without the cinema and the token", {"cinemaId", "token"}, "cinemaId"},
      {"with an empty token", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VTParameters p = whole;
    // Removing cinemaId and token still names cinemaId alone: keys are walked in order, and the
    // first missing one stops the walk with one alert.
    for (const auto& key : c.without) p.erase(key);
    const size_t before = fake_->requestCount();
    // A non-null request comes back exactly when nothing was removed.
    EXPECT_EQ(VTGoodsService::requestTokenForFixPosCashHoldWithParameters(p) != nullptr,
              c.named == nullptr);
    auto alerts = rg::Alert::visibleAlerts();
    if (c.named) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->title(), "警告");
      EXPECT_EQ(alerts[0]->message(), std::string("支付宝购买卖品[") + c.named + "]参数不能为空！");
      EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"确定"});
      // Dismissed so the next alert check sees only what the following call shows.
      alerts[0]->dismissWithClickedButtonIndex(0, false);
      // The whole request stops there too: nothing reaches the payment service.
      bool answered = false;
      // The full payment with the same parameters must stop at the same check and answer with an
      // error and no data.
      VTGoodsService::requestAlipayPaymentForFixPosOrderWithParameters(
          p, 4, 3, "影城卖品", "说明", VTMoney::fromCents(7600), [&](auto data, auto error) {
            answered = true;
            EXPECT_FALSE(data);
            EXPECT_TRUE(error);
          });
      // The test waits for the handler rather than assuming it ran during the call.
      EXPECT_TRUE(waitFor([&] { return answered; }));
      // Clears any alert this call showed, so the next case starts with none visible.
      for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    } else {
      EXPECT_TRUE(alerts.empty());
    }
    // No case sends anything: building the token request alone makes no HTTP request, and the
    // stopped payment makes none either.
    EXPECT_EQ(fake_->requestCount(), before);
  }
}

// The pay-done "fixPosHold": the service account, then every required key with its value (a key
// without one as the empty text), no check value unless asked for.
TEST_F(GoodsServiceRequests, FixPosHoldCarriesTheRequiredKeysWithoutACheckValue) {
  // The service account opens every pay-done text; its two values come from the configuration.
  const std::string account = "userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") +
                              "&userPass=" + VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  const VTParameters p{{"totalFee", "76.00"},    {"cinemaId", "101"},
                       {"cinemaLinkId", "1001"}, {"phoneUserName", "fan01"},
                       {"goodsIdList", "G01"},   {"goodsCountList", "2"},
                       {"goodsPriceList", "38"}, {"payment", "ALI"},
                       {"randKey", "12345678"},  {"token", ""}};
  // The keys of fixPosHoldKeys, in order. totalFee is in the parameters but not among them, so it
  // is left out, and the empty token ends the text as "token=".
  const std::string pairs =
      "&cinemaId=101&cinemaLinkId=1001&phoneUserName=fan01&goodsIdList=G01&goodsCountList=2"
      "&goodsPriceList=38&payment=ALI&randKey=12345678&token=";
  auto op = VTGoodsService::generateFixPosCashHoldWithParameters(p);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->Name(), "fixPosHold");
  EXPECT_EQ(op->Parameters(), account + pairs);

  VTParameters lacking = p;
  // Unlike a phone action, the pay-done text does not stop at a missing key: goodsCountList stays
  // in place with an empty value, and the keys after it follow.
  lacking.erase("goodsCountList");
  auto partial = VTGoodsService::generateFixPosCashHoldWithParameters(lacking);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->Parameters(),
            account +
                "&cinemaId=101&cinemaLinkId=1001&phoneUserName=fan01&goodsIdList=G01"
                "&goodsCountList=&goodsPriceList=38&payment=ALI&randKey=12345678&token=");

  // With the flag on, a check value over the same keys ends the text.
  const auto keys = VTGoodsService::fixPosHoldKeys();
  VTParameters signedValues;
  // Missing keys map to the empty text, so the expected check value covers the same values the
  // text shows.
  for (const auto& key : keys) signedValues[key] = lacking.count(key) ? lacking.at(key) : "";
  EXPECT_EQ(VTGoodsService::generateParameters(lacking, keys, true),
            account +
                "&cinemaId=101&cinemaLinkId=1001&phoneUserName=fan01&goodsIdList=G01"
                "&goodsCountList=&goodsPriceList=38&payment=ALI&randKey=12345678&token=" +
                "&checkValue=" +
                VTWebServiceRequest::generateCheckValueWithParamters(signedValues, keys));

  auto request = VTGoodsService::requestTokenForFixPosCashHoldWithParameters(p);
  ASSERT_TRUE(request);
  // The token request carries operation type 4 and one pay-done operation, whose text matches what
  // generateFixPosCashHoldWithParameters builds from the same parameters.
  EXPECT_EQ(request->OperationsType(), 4);
  ASSERT_TRUE(request->OperationsOnPayDone());
  ASSERT_EQ(request->OperationsOnPayDone()->PaymentOperation().size(), 1u);
  EXPECT_EQ(request->OperationsOnPayDone()->PaymentOperation()[0]->Parameters(), account + pairs);
}

}  // namespace
