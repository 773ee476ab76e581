// The wallet answer: result text parsing, field lookup, the reading table and the hand-over.
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/testing/DataFolderTest.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipayPayReslut.h"

namespace {

using Text = std::optional<std::string>;

// The fields come from "resultStatus" and "memo" directly and from the quoted pieces of "result".
TEST(VTAlipayPayReslut, ParsesTheResultTextOfTheWallet) {
  rg::ValueDict answer{
      {"resultStatus", "9000"},
      {"memo", ""},
      {"result",
       "partner=\"123\"&success=\"true\"&total_fee=\"0.01\"&out_trade_no=\"7\"&body=\"票\""
       "&sign=\"AbC==\""}};
  VTAlipayPayReslut r(answer);
  EXPECT_EQ(r.resultStatus, Text("9000"));
  EXPECT_EQ(r.success, Text("true"));
  EXPECT_EQ(r.total_fee, Text("0.01"));
  EXPECT_EQ(r.out_trade_no, Text("7"));
  EXPECT_EQ(r.body, Text("票"));
  auto pairs = VTAlipayPayReslut::resultDicFromString(answer["result"].asString());
  ASSERT_TRUE(pairs);
  EXPECT_EQ((*pairs)["partner"], "123");
  EXPECT_EQ((*pairs)["sign"], "AbC");  // a value holding "=" keeps the text up to it
  // A trailing "&", a piece without "=", a repeated key: parsing goes on, the later wins.
  pairs = VTAlipayPayReslut::resultDicFromString(std::string("a=1&junk&a=2&"));
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->size(), 1u);
  EXPECT_EQ((*pairs)["a"], "2");
  // Both an empty text and no text give no map at all, not an empty map.
  EXPECT_FALSE(VTAlipayPayReslut::resultDicFromString(std::string()));
  EXPECT_FALSE(VTAlipayPayReslut::resultDicFromString(std::nullopt));

  // With an empty "result", only the fields taken straight from the dictionary are set.
  VTAlipayPayReslut cancelled(
      rg::ValueDict{{"resultStatus", "6001"}, {"memo", "用户中途取消"}, {"result", ""}});
  EXPECT_EQ(cancelled.memo, Text("用户中途取消"));
  EXPECT_FALSE(cancelled.success);
  EXPECT_FALSE(cancelled.total_fee);
  // With no answer at all, every field stays unset.
  VTAlipayPayReslut none(std::nullopt);
  EXPECT_FALSE(none.memo || none.resultStatus || none.success || none.out_trade_no || none.body ||
               none.total_fee);
}

// Each row feeds a status and a result text into a fresh reader and checks all three predicates.
// At most one predicate is true in any row. Only "9000" together with success "true" counts as
// paid, and "network error" and "failed" set none of the three.
TEST(VTAlipayPayReslut, ReadingTableOfTheWalletAnswer) {
  struct Case {
    const char* name;
    const char* status;
    const char* result;
    bool paid, cancelled, unknown;
  };
  const Case cases[] = {
      {"paid", "9000", "success=\"true\"", true, false, false},
      {"9000 without success", "9000", "out_trade_no=\"1\"", false, false, true},
      {"9000 with success false", "9000", "success=\"false\"", false, false, true},
      {"processing", "8000", "", false, false, true},
      {"cancelled", "6001", "", false, true, false},
      {"network error", "6002", "", false, false, false},
      {"unknown", "6004", "", false, false, true},
      {"failed", "4000", "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VTAlipayPayReslut r(
        rg::ValueDict{{"resultStatus", c.status}, {"memo", "m"}, {"result", c.result}});
    EXPECT_EQ(r.isPaid(), c.paid);
    EXPECT_EQ(r.isCancelled(), c.cancelled);
    EXPECT_EQ(r.isUnknown(), c.unknown);
  }
}

// The cases cover a quoted value, an unquoted value, a missing key, an empty quoted value, which
// is present but empty, and a repeated key, where the last one wins.
TEST(AlipayTools, ValueForAlipayResult) {
  const std::string text = "partner=\"1\"&success=\"true\"&sign=\"ab==\"&plain=x";
  EXPECT_EQ(AlipayTools::valueForAlipayResult(text, "success"), Text("true"));
  EXPECT_EQ(AlipayTools::valueForAlipayResult(text, "sign"),
            Text("ab=="));  // padded values stay whole
  EXPECT_EQ(AlipayTools::valueForAlipayResult(text, "plain"), Text("x"));
  EXPECT_EQ(AlipayTools::valueForAlipayResult(text, "absent"), std::nullopt);
  EXPECT_EQ(AlipayTools::valueForAlipayResult("k=\"\"", "k"), Text(""));
  EXPECT_EQ(AlipayTools::valueForAlipayResult("k=1&k=2", "k"), Text("2"));
}

class AlipayHandOver : public rg::testing::DataFolderTest {
 protected:
  // Removes the observers registered with `this` and resets the shared kit, so later tests start
  // without this test's confirmer or service setting.
  void TearDown() override {
    rg::NotificationCenter::defaultCenter().removeObserver(this);
    rg::kits::AlipayKit::shared().reset();
    DataFolderTest::TearDown();
  }
};

TEST_F(AlipayHandOver, EachAnswerIsPostedOnceAndASignInGoesToItsOwnNotification) {
  auto& kit = rg::kits::AlipayKit::shared();
  // Cleared first, so settings left by an earlier test cannot change how the hand-over answers.
  kit.reset();
  kit.setServiceBaseURL(
      "");  // no wallet service: every hand-over answers "6002" after the user confirms
  // Approves every hand-over at once, so each one reaches its answer without any user interface.
  kit.setConfirmer([](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { answer(true); });
  int payments = 0, logins = 0;
  rg::Value last;
  auto& center = rg::NotificationCenter::defaultCenter();
  center.addObserver(this, AlipayTools::kPaymentResultNotification, [&](const rg::Notification& n) {
    ++payments;
    last = n.object;
  });
  center.addObserver(this, AlipayTools::kLoginResultNotification,
                     [&](const rg::Notification&) { ++logins; });
  const std::string order = "partner=\"p\"&out_trade_no=\"5\"&subject=\"票\"&total_fee=\"1.00\"";
  // Two rounds: each hand-over must raise the count by exactly one, and the "application"
  // preference must be set each time.
  for (int i = 0; i < 2; ++i) {
    AlipayTools::alipaySignStr(order);
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return payments == i + 1; }, 5));
    EXPECT_EQ(rg::Preferences::standard().stringForKey("application"), "application_alipay");
  }
  // Runs whatever is still queued, so a duplicate post would show up in the counts below.
  rg::RunLoop::main().drain();
  EXPECT_EQ(payments, 2);
  EXPECT_EQ(last["alipayResult"]["resultStatus"].asString(), "6002");
  auto& prefs = rg::Preferences::standard();
  // With the sign-in mark set, the answer must go only to the sign-in observer, and the mark must
  // be read back empty afterwards.
  prefs.setObject("alipaystatus", rg::Value(std::string("alipaystatus_login")));
  AlipayTools::alipaySignStr(order);
  EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return logins == 1; }, 5));
  rg::RunLoop::main().drain();
  EXPECT_EQ(payments, 2);
  EXPECT_EQ(prefs.stringForKey("alipaystatus"), "");
}

}  // namespace
