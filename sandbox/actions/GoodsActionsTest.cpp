// Goods orders and their pay-done hold.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

TEST_F(SandboxTest, GoodsOrdersAreListedByCinemaAndReadInFull) {
  Inner list = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "testuser"}}));
  ASSERT_EQ(list.result, "0") << list.message;
  EXPECT_EQ(countElements(list.doc, "holdDetails"), 1);
  EXPECT_EQ(countElements(list.doc, "cinema"), 1);
  EXPECT_EQ(attr(list.doc, "cinema", "cinemaName"), "银幕港天河影城");
  EXPECT_EQ(attr(list.doc, "cinema", "cinemaId"), "101");
  EXPECT_EQ(attr(list.doc, "cinema", "cinemaLinkId"), "1001");
  EXPECT_EQ(attr(list.doc, "holdDetail", "id"), "880000000001");
  EXPECT_EQ(attr(list.doc, "holdDetail", "datetime").size(), 19u);
  Inner none = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
  EXPECT_EQ(none.result, "0");
  EXPECT_EQ(countElements(none.doc, "cinema"), 0);

  Inner detail = phone(
      "qryPosHoldOrder",
      withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", "880000000001"}}));
  ASSERT_EQ(detail.result, "0") << detail.message;
  EXPECT_EQ(attr(detail.doc, "holdDetail", "status"), "N");
  EXPECT_EQ(attr(detail.doc, "holdDetail", "pass"), "624913");
  EXPECT_EQ(attr(detail.doc, "holdDetail", "total"), "62.00");
  EXPECT_EQ(countElements(detail.doc, "good"), 2);
  EXPECT_EQ(attr(detail.doc, "good", "name"), "爆米花可乐套餐");

  struct Case {
    std::string action;
    Params params;
    std::string result;
  };
  const std::vector<Case> refusals = {
      {"qryUserPosHoldOrder", {{"phoneUserName", "nobody"}}, "10006"},
      {"qryUserPosHoldOrder", {}, "90004"},
      {"qryPosHoldOrder",
       {{"cinemaId", "201"}, {"cinemaLinkId", "2001"}, {"holdId", "880000000001"}},
       "60002"},
      {"qryPosHoldOrder",
       {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", "1' OR '1'='1"}},
       "60002"},
      {"qryPosHoldOrder", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}, "90004"},
  };
  for (const auto& c : refusals) {
    Inner a = phone(c.action, withAccount(c.params));
    EXPECT_EQ(a.result, c.result) << c.action << ": " << a.doc;
    EXPECT_EQ(countElements(a.doc, "holdDetail"), 0) << c.action;
  }
}

TEST_F(SandboxTest, WalletGoodsOrderBecomesAHoldOnlyWithTheCinemasGoodsAndPrices) {
  const std::vector<std::string> keys = {"cinemaId",    "cinemaLinkId",   "phoneUserName",
                                         "goodsIdList", "goodsCountList", "goodsPriceList",
                                         "payment",     "randKey",        "token"};
  auto text = [&](const std::string& ids, const std::string& counts, const std::string& prices) {
    return payDoneText({{"cinemaId", "101"},
                        {"cinemaLinkId", "1001"},
                        {"phoneUserName", "zhangsan"},
                        {"goodsIdList", ids},
                        {"goodsCountList", counts},
                        {"goodsPriceList", prices},
                        {"payment", "ALI"},
                        {"randKey", "42"},
                        {"token", ""}},
                       keys, false);
  };
  std::string paid = payAndSettle("FIX_POS_CASH_HOLD",
                                  {{"fixPosHold", text("G01|G03", "2|1", "38.00|18.00")}}, "94.00");
  ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
  std::string hold = firstText(paid, "OpResult");
  EXPECT_EQ(attr(hold, "holdDetail", "total"), "94.00") << hold;
  EXPECT_EQ(attr(hold, "holdDetail", "status"), "N");
  EXPECT_EQ(attr(hold, "holdDetail", "pass").size(), 6u);
  EXPECT_EQ(countElements(hold, "good"), 2);
  const std::string holdId = attr(hold, "holdDetail", "id");
  Inner mine = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
  EXPECT_EQ(attr(mine.doc, "holdDetail", "id"), holdId);
  Inner again =
      phone("qryPosHoldOrder",
            withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", holdId}}));
  EXPECT_EQ(attr(again.doc, "holdDetail", "pass"), attr(hold, "holdDetail", "pass"));

  // Bad orders cannot be priced from the cinema's goods, so the payment runs nothing and is
  // refunded: no hold is left behind.
  const std::vector<std::array<std::string, 3>> bad = {
      {"G01", "1", "1.00"},       // not the cinema's price
      {"G99", "1", "38.00"},      // no such goods
      {"G01", "0", "38.00"},      // no count
      {"G01|G02", "1", "38.00"},  // lists of different lengths
      {"G01", "1", "38.0.0"},     // not an amount
  };
  for (const auto& b : bad) {
    std::string failed =
        payAndSettle("FIX_POS_CASH_HOLD", {{"fixPosHold", text(b[0], b[1], b[2])}}, "38.00");
    EXPECT_EQ(firstText(failed, "OperationsStatus"), "OPERATIONS_FAILED")
        << b[0] << " " << b[1] << " " << b[2];
    EXPECT_EQ(attr(firstText(failed, "OpResult"), "data", "result"), "90010")
        << firstText(failed, "OpResult");
    EXPECT_EQ(firstText(failed, "RefundStatus"), "REFUND_SUCCESS");
  }
  Inner after = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
  EXPECT_EQ(countElements(after.doc, "holdDetail"), 1);
  // The phone endpoint does not fix goods orders: only a settled payment does.
  Params direct = withAccount({{"cinemaId", "101"},
                               {"cinemaLinkId", "1001"},
                               {"phoneUserName", "zhangsan"},
                               {"goodsIdList", "G01"},
                               {"goodsCountList", "1"},
                               {"goodsPriceList", "38.00"},
                               {"payment", "ALI"},
                               {"randKey", "1"},
                               {"token", ""}});
  EXPECT_EQ(phone("fixPosHold", direct).result, "90003");
}

}  // namespace
