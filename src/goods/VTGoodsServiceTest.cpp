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
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"

namespace {

using rg::testing::FakeHttpTransport;
using Text = std::optional<std::string>;

constexpr const char* kAsSent = "*";  // a fresh random key: whatever the request carries

class GoodsServiceRequests : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    fake_ = std::make_shared<FakeHttpTransport>();
    fake_->setFallback(FakeHttpTransport::withStatus(500));
    rg::net::HttpClient::shared().setTransport(fake_);
  }
  void TearDown() override {
    rg::net::HttpClient::shared().setTransport(nullptr);
    DataFolderTest::TearDown();
  }

  // The action's own parameters (the service account left out) in the order the one request
  // `send` makes carries them, once its handler has run.
  std::vector<std::pair<std::string, std::string>> sentBy(const std::function<void()>& send) {
    const size_t before = fake_->requestCount();
    send();
    EXPECT_TRUE(rg::RunLoop::main().runUntil(
        [&] { return fake_->answeredCount() > before && !rg::globalWorkUnderWay(); }, 10));
    rg::RunLoop::main().drain();
    EXPECT_EQ(fake_->requestCount(), before + 1);
    std::vector<std::pair<std::string, std::string>> out;
    const std::string body = fake_->lastRequest().body;
    static const std::regex element("<([A-Za-z]+)>([^<]*)</\\1>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), element);
         it != std::sregex_iterator(); ++it)
      if ((*it)[1] != "userId" && (*it)[1] != "userPass") out.emplace_back((*it)[1], (*it)[2]);
    return out;
  }

  std::shared_ptr<FakeHttpTransport> fake_;
};

struct Case {
  const char* name;
  Text account;  // the signed-in user's name
  std::function<void()> send;
  // The parameters sent, "checkValue" last for a signed action; kAsSent takes the sent value.
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<std::string> signedNames;  // none for an unsigned action
};

void hold(const Text& cinemaId, const Text& goodsCountList, const Text& token) {
  VTGoodsService::fixPosMemberCardHoldWithCinemaId(
      cinemaId, std::string("1001"), std::string("7|9"), goodsCountList, std::string("38|58"),
      std::string("0|0"), std::string("38|58"), std::string("C100"), std::string("654321"), token,
      nullptr);
}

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
    VTUser::sharedUser()->setUserName(c.account);
    const auto sent = sentBy(c.send);
    std::vector<std::string> names, expected;
    for (const auto& [name, value] : sent) names.push_back(name);
    for (const auto& [name, value] : c.sent) expected.push_back(name);
    EXPECT_EQ(names, expected);
    if (names != expected) continue;
    for (size_t i = 0; i < sent.size(); ++i)
      if (c.sent[i].second != kAsSent) EXPECT_EQ(sent[i].second, c.sent[i].second);
    if (sent.empty() || sent.back().first != "checkValue") continue;
    std::string text = "userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") +
                       "&userPass=" + VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
    for (const auto& name : c.signedNames) {
      std::string value = "(null)";
      for (const auto& [n, v] : sent)
        if (n == name) value = v;
      text += "&" + name + "=" + value;
    }
    EXPECT_EQ(sent.back().second, VTString::MD5Encryption(text)) << text;
  }
}

}  // namespace
