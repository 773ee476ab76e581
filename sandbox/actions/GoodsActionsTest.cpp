// Goods orders and their pay-done hold.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

TEST_F(SandboxTest, GoodsOrdersAreListedByCinemaAndReadInFull) {
  // The seed gives testuser one hold, at cinema 101 with link 1001.
  Inner list = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "testuser"}}));
  ASSERT_EQ(list.result, "0") << list.message;
  EXPECT_EQ(countElements(list.doc, "holdDetails"), 1);
  EXPECT_EQ(countElements(list.doc, "cinema"), 1);
  EXPECT_EQ(attr(list.doc, "cinema", "cinemaName"), "银幕港天河影城");
  EXPECT_EQ(attr(list.doc, "cinema", "cinemaId"), "101");
  EXPECT_EQ(attr(list.doc, "cinema", "cinemaLinkId"), "1001");
  EXPECT_EQ(attr(list.doc, "holdDetail", "id"), "880000000001");
  // The datetime is checked only by its length, 19 characters.
  EXPECT_EQ(attr(list.doc, "holdDetail", "datetime").size(), 19u);
  // A known account without holds is not an error: the result is 0 and no cinema element appears.
  Inner none = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
  EXPECT_EQ(none.result, "0");
  EXPECT_EQ(countElements(none.doc, "cinema"), 0);

  Inner detail = phone(
      "qryPosHoldOrder",
      withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", "880000000001"}}));
  ASSERT_EQ(detail.result, "0") << detail.message;
  EXPECT_EQ(attr(detail.doc, "holdDetail", "status"), "N");
  // The seeded status, pickup password, total and two lines are read back as stored.
  EXPECT_EQ(attr(detail.doc, "holdDetail", "pass"), "624913");
  EXPECT_EQ(attr(detail.doc, "holdDetail", "total"), "62.00");
  EXPECT_EQ(countElements(detail.doc, "good"), 2);
  EXPECT_EQ(attr(detail.doc, "good", "name"), "爆米花可乐套餐");

  struct Case {
    std::string action;
    Params params;
    std::string result;
  };
  // A real hold asked with another cinema's ids gives 60002. The injection text is bound as a
  // value and matches no hold, also 60002. Missing required keys give 90004.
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
    // No refusal may carry even part of a holdDetail.
    EXPECT_EQ(countElements(a.doc, "holdDetail"), 0) << c.action;
  }
}

// Every state an order's detail names is in the seed: another user's orders picked up and refunded.
TEST_F(SandboxTest, GoodsOrdersOfTheSeedArePickedUpAndRefundedToo) {
  // lisi's two seeded holds are both at link 2001, one with status Y and one with status C.
  Inner list = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "lisi"}}));
  ASSERT_EQ(list.result, "0") << list.message;
  EXPECT_EQ(countElements(list.doc, "cinema"), 1);
  EXPECT_EQ(attr(list.doc, "cinema", "cinemaLinkId"), "2001");
  EXPECT_EQ(countElements(list.doc, "holdDetail"), 2);
  for (const auto& [hold, status] :
       {std::pair{"880000000003", "Y"}, std::pair{"880000000004", "C"}}) {
    Inner detail =
        phone("qryPosHoldOrder",
              withAccount({{"cinemaId", "201"}, {"cinemaLinkId", "2001"}, {"holdId", hold}}));
    ASSERT_EQ(detail.result, "0") << hold << ": " << detail.message;
    EXPECT_EQ(attr(detail.doc, "holdDetail", "status"), status) << hold;
    // Each of these holds also has a six-digit pickup password and one line.
    EXPECT_EQ(attr(detail.doc, "holdDetail", "pass").size(), 6u) << hold;
    EXPECT_EQ(countElements(detail.doc, "good"), 1) << hold;
  }
}

TEST_F(SandboxTest, WalletGoodsOrderBecomesAHoldOnlyWithTheCinemasGoodsAndPrices) {
  const std::vector<std::string> keys = {"cinemaId",    "cinemaLinkId",   "phoneUserName",
                                         "goodsIdList", "goodsCountList", "goodsPriceList",
                                         "payment",     "randKey",        "token"};
  // Builds the pay-done text signed over `keys` in this order. Only the ids, counts and prices
  // vary between calls.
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
  // 2 × 38.00 + 1 × 18.00 = 94.00, the amount paid, which must match what the order costs for the
  // settle to succeed.
  std::string paid = payAndSettle("FIX_POS_CASH_HOLD",
                                  {{"fixPosHold", text("G01|G03", "2|1", "38.00|18.00")}}, "94.00");
  ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
  std::string hold = firstText(paid, "OpResult");
  // Wallet holds store sell prices, so the total equals the amount paid and no totalDiscount
  // appears.
  EXPECT_EQ(attr(hold, "holdDetail", "total"), "94.00") << hold;
  EXPECT_EQ(attr(hold, "holdDetail", "status"), "N");
  EXPECT_EQ(attr(hold, "holdDetail", "pass").size(), 6u);
  EXPECT_EQ(countElements(hold, "good"), 2);
  const std::string holdId = attr(hold, "holdDetail", "id");
  // zhangsan had no holds before, so the first holdDetail listed is the new one.
  Inner mine = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
  EXPECT_EQ(attr(mine.doc, "holdDetail", "id"), holdId);
  Inner again =
      phone("qryPosHoldOrder",
            withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", holdId}}));
  // The password read back later matches the one returned at payment.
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
  // Each bad order pays 38.00 and must end with the operation failed, result 90010 and the payment
  // refunded.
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
  // Still only the one hold from the good payment: the failed ones left nothing behind.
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
  // The same order sent straight to the phone endpoint is refused with 90003 and makes no hold.
  EXPECT_EQ(phone("fixPosHold", direct).result, "90003");
}

TEST_F(SandboxTest, CatalogueListsClassesGoodsWithStockAndCardPrices) {
  Inner classes =
      phone("qryPosGoodsClass", withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}));
  ASSERT_EQ(classes.result, "0") << classes.message;
  // Cinema 1001 has three classes, and the set class is listed first.
  EXPECT_EQ(countElements(classes.doc, "goodsClass"), 3);
  EXPECT_NE(classes.doc.find("<goodsClasses><goodsClass>套餐</goodsClass>"), std::string::npos);
  Inner drinks =
      phone("qryPosGoods",
            withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"goodsClass", "饮品"}}));
  // Two drinks: G02 comes first with stock 500. G04 has no details row, so its compound is its
  // name and its stock is 0.
  ASSERT_EQ(countElements(drinks.doc, "good"), 2);
  EXPECT_EQ(attr(drinks.doc, "good", "id"), "G02");
  EXPECT_EQ(attr(drinks.doc, "good", "sellPrice"), "12.00");
  EXPECT_EQ(attr(drinks.doc, "good", "stock"), "500");
  EXPECT_NE(
      drinks.doc.find("id=\"G04\" name=\"鲜榨橙汁\" sellPrice=\"15.00\" discountPrice=\"15.00\" "
                      "compound=\"鲜榨橙汁\" stock=\"0\""),
      std::string::npos)
      << drinks.doc;
  Inner prices =
      phone("qryPosGoodsDiscountWithCardFacadeCd", withAccount({{"cinemaId", "101"},
                                                                {"cinemaLinkId", "1001"},
                                                                {"goodsIdList", "G01|G02"},
                                                                {"cardFacadeCd", "8800000001"}}));
  ASSERT_EQ(prices.result, "0");
  // Of G01 and G02, only G01 has a card price, 32.00.
  EXPECT_EQ(countElements(prices.doc, "good"), 1);  // only the set has a card price
  EXPECT_EQ(attr(prices.doc, "good", "id"), "G01");
  EXPECT_EQ(attr(prices.doc, "good", "discountPrice"), "32.00");
  // Cinema id 101 with link 2001 fails the cinema check. A card of another cinema is not found for
  // this one.
  const std::vector<std::pair<std::string, Params>> refusals = {
      {"qryPosGoodsClass", {{"cinemaId", "101"}, {"cinemaLinkId", "2001"}}},
      {"qryPosGoodsDiscountWithCardFacadeCd",  // a card of another cinema
       {{"cinemaId", "101"},
        {"cinemaLinkId", "1001"},
        {"goodsIdList", "G01"},
        {"cardFacadeCd", "8800000003"}}},
  };
  for (const auto& [action, p] : refusals)
    EXPECT_NE(phone(action, withAccount(p)).result, "0") << action;
}

// The member-card hold: one token per hold, the card's password, stock and balance checked; the
// card pays the card prices, the stock goes down.
TEST_F(SandboxTest, MemberCardHoldChargesTheCardPricesOnceAndLowersStock) {
  const std::vector<std::string> keys = {"cinemaId",        "cinemaLinkId",    "phoneUserName",
                                         "goodsIdList",     "goodsCountList",  "goodsPriceList",
                                         "goodsCreditList", "goodsAmountList", "cardFacadeCd",
                                         "cardPass",        "randKey",         "token"};
  // Gets a fresh token from getToken by signing the account params. The token is the text between
  // its tags; 7 is the length of "<token>".
  auto token = [&] {
    Params p = withAccount({});
    p["checkValue"] =
        rg::sandbox::PhoneService::checkValue("reelgate_app", "sandbox-app-pass-2718", p, {});
    Inner t = phone("getToken", p);
    EXPECT_EQ(t.result, "0") << t.message;
    auto at = t.doc.find("<token>");
    return at == std::string::npos ? std::string()
                                   : t.doc.substr(at + 7, t.doc.find("</token>") - at - 7);
  };
  // Every hold is signed over all twelve keys. goodsAmountList repeats the prices and
  // goodsCreditList is fixed.
  auto hold = [&](const std::string& card, const std::string& pass, const std::string& ids,
                  const std::string& counts, const std::string& prices, const std::string& t) {
    return phone("fixPosMemberCardHold", signedParams({{"cinemaId", "101"},
                                                       {"cinemaLinkId", "1001"},
                                                       {"phoneUserName", "testuser"},
                                                       {"goodsIdList", ids},
                                                       {"goodsCountList", counts},
                                                       {"goodsPriceList", prices},
                                                       {"goodsCreditList", "0|0"},
                                                       {"goodsAmountList", prices},
                                                       {"cardFacadeCd", card},
                                                       {"cardPass", pass},
                                                       {"token", t}},
                                                      keys));
  };
  // The balance before any attempt, to show that the refusals charge nothing.
  const int64_t before = sandbox_->cardBalanceCents("8800000001");
  struct Refusal {
    const char* name;
    std::string card, pass, ids, counts, prices, token, result;
  };
  const std::string t1 = token();
  ASSERT_EQ(t1.size(), 16u);
  // Wrong password gives 51699. A token never issued gives 60006. Three hot dogs are beyond stock:
  // 60005. The card price sent as the price gives 60004. A card without enough balance gives
  // 51710.
  const Refusal refusals[] = {
      {"wrong password", "8800000001", "000000", "G01|G05", "1|1", "38.00|16.00", t1, "51699"},
      {"token never given", "8800000001", "258369", "G01|G05", "1|1", "38.00|16.00", "123",
       "60006"},
      {"beyond stock", "8800000001", "258369", "G01|G05", "1|3", "38.00|16.00", t1, "60005"},
      {"not the sell price", "8800000001", "258369", "G01|G05", "1|1", "32.00|16.00", t1, "60004"},
      {"balance short", "8800000002", "147258", "G01|G05", "1|1", "38.00|16.00", t1, "51710"},
  };
  // All of them reuse t1. It stays unspent because each refusal returns before the hold's
  // transaction starts.
  for (const auto& r : refusals)
    EXPECT_EQ(hold(r.card, r.pass, r.ids, r.counts, r.prices, r.token).result, r.result) << r.name;
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000001"), before);

  // One set at its card price of 32.00 plus two hot dogs at 16.00 with no card price: total 38 +
  // 32 = 70.00, charged 32 + 32 = 64.00.
  Inner paid = hold("8800000001", "258369", "G01|G05", "1|2", "38.00|16.00", t1);
  ASSERT_EQ(paid.result, "0") << paid.message;
  EXPECT_EQ(attr(paid.doc, "holdDetail", "total"), "70.00");
  EXPECT_EQ(attr(paid.doc, "holdDetail", "totalDiscount"), "64.00");
  // The first good line is the set, carrying both its sell price and its card price.
  EXPECT_EQ(attr(paid.doc, "good", "discountPrice"), "32.00");
  EXPECT_EQ(attr(paid.doc, "good", "price"), "38.00");
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000001"), before - 6400);
  // The same hold again with its spent token (its answer was lost): the hold it made, the card
  // charged once. Another order with that token, or the right order with a wrong password, is
  // refused.
  Inner repeated = hold("8800000001", "258369", "G01|G05", "1|2", "38.00|16.00", t1);
  // The repeat with t1 returns the same hold id and password and leaves the balance at before -
  // 6400.
  ASSERT_EQ(repeated.result, "0") << repeated.message;
  EXPECT_EQ(attr(repeated.doc, "holdDetail", "id"), attr(paid.doc, "holdDetail", "id"));
  EXPECT_EQ(attr(repeated.doc, "holdDetail", "pass"), attr(paid.doc, "holdDetail", "pass"));
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000001"), before - 6400);
  // The password is checked first, so the exact repeat with a wrong password is refused.
  EXPECT_EQ(hold("8800000001", "000000", "G01|G05", "1|2", "38.00|16.00", t1).result, "51699");
  // The token was used; the hot dogs are sold out now.
  EXPECT_EQ(hold("8800000001", "258369", "G01", "1", "38.00", t1).result, "60006");
  EXPECT_EQ(hold("8800000001", "258369", "G05", "1", "16.00", token()).result, "60005");
  Inner mine = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "testuser"}}));
  // The seeded hold and the new one: the repeat made no second hold.
  EXPECT_EQ(countElements(mine.doc, "holdDetail"), 2);
}

}  // namespace
