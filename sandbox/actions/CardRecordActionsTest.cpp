// Member cards: the card information, the token of card changes, password and holder-data
// changes, the records and the card-paid orders.
#include "sandbox/SandboxTestFixture.h"
#include "sandbox/Store.h"

namespace {

using namespace sandbox_test;

// The parameter names that info() and the count-card test pass to signedParams for
// qryMemberCardInfo; randKey is listed here although neither caller supplies a value for it.
const std::vector<std::string> kInfoKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "randKey"};
// The same names with the date range added, used by range() for the record and order actions.
const std::vector<std::string> kRangeKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass",
                                             "startDate",    "endDate",      "randKey"};

// Each `element` of an answer as its attributes `names`, in answer order.
std::vector<std::vector<std::string>> rows(const std::string& xml, const std::string& element,
                                           const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> out;
  // XML_PARSE_NONET keeps the parse from fetching anything over the network; an unparsable answer
  // yields no rows, so any comparison with expected rows then fails.
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) return out;
  // Only the first matching element and its later siblings are visited, so elements of the same
  // name under another parent are not collected.
  for (xmlNodePtr n = firstElement(xmlDocGetRootElement(doc), element); n; n = n->next) {
    // Text nodes between elements and siblings with another name are skipped rather than ending
    // the walk.
    if (n->type != XML_ELEMENT_NODE || element != reinterpret_cast<const char*>(n->name)) continue;
    std::vector<std::string> values;
    for (const auto& name : names) {
      xmlChar* v = xmlGetProp(n, BAD_CAST name.c_str());
      // A missing attribute becomes "<absent>", so the row still has one value per name and the
      // comparison shows which attribute is missing.
      values.push_back(v ? reinterpret_cast<char*>(v) : "<absent>");
      // xmlGetProp returns a copy that the caller must free; xmlFree accepts the null returned for
      // a missing attribute.
      xmlFree(v);
    }
    out.push_back(values);
  }
  xmlFreeDoc(doc);
  return out;
}

// Helpers that call phone actions with signed parameters; info() and range() always use cinema
// link 1001.
class CardRecordActions : public SandboxTest {
 protected:
  Inner info(const std::string& card, const std::string& pass) {
    return phone(
        "qryMemberCardInfo",
        signedParams({{"cinemaLinkId", "1001"}, {"cardFacadeCd", card}, {"cardPass", pass}},
                     kInfoKeys));
  }
  // Uses EXPECT rather than ASSERT, so a failed getToken still returns whatever text is found and
  // the caller's change then fails with its own result code.
  std::string token() {
    Inner t = phone("getToken", signedParams({}, {}));
    EXPECT_EQ(t.result, "0");
    return firstText(t.doc, "token");
  }
  // The action name is a parameter, so the marking, recharge and order queries share this one
  // request shape.
  Inner range(const std::string& action, const std::string& card, const std::string& pass,
              const std::string& from, const std::string& to) {
    return phone(action, signedParams({{"cinemaLinkId", "1001"},
                                       {"cardFacadeCd", card},
                                       {"cardPass", pass},
                                       {"startDate", from},
                                       {"endDate", to}},
                                      kRangeKeys));
  }
};

TEST_F(CardRecordActions, CardInformationOfEveryKind) {
  Inner gold = info("8800000001", "258369");
  ASSERT_EQ(gold.result, "0") << gold.message;
  EXPECT_EQ(firstText(gold.doc, "userId"), "测试用户");
  EXPECT_EQ(firstText(gold.doc, "balance"), "500.00");
  EXPECT_EQ(firstText(gold.doc, "sex"), "男");
  EXPECT_EQ(firstText(gold.doc, "isCountPayCard"), "N");
  EXPECT_EQ(firstText(gold.doc, "usePolicyId"), "P1");
  // 8800000021 is the count card here, so its answer carries the count fields that the gold card
  // reports as N.
  Inner count = info("8800000021", "135246");
  EXPECT_EQ(firstText(count.doc, "isCountPayCard"), "Y");
  EXPECT_EQ(firstText(count.doc, "consumeTm"), "5");
  EXPECT_EQ(firstText(info("8800000002", "147258").doc, "upgradePolicyCd"), "5");
  // A wrong password gets 51699 instead of card data; the same code returns for the order query
  // below.
  EXPECT_EQ(info("8800000001", "000000").result, "51699");

  Inner policy =
      phone("qryUsePolicyDetail",
            withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"usePolicyId", "P1"}}));
  EXPECT_EQ(firstText(policy.doc, "minInAmt"), "100");
  policy =
      phone("qryUsePolicyDetail",
            withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"usePolicyId", "P2"}}));
  // Policy P2 leaves the minInAmt element out entirely instead of sending it empty.
  EXPECT_EQ(countElements(policy.doc, "minInAmt"), 0);  // no minimum
}

TEST_F(CardRecordActions, ChangesNeedAFreshTokenAndTheCardsPassword) {
  const std::vector<std::string> passKeys = {"cinemaLinkId", "cardFacadeCd", "token",
                                             "oldPass",      "newPass",      "randKey"};
  // Every change targets card 8800000002; only the token and the two passwords vary.
  auto change = [&](const std::string& tok, const std::string& oldPass, const std::string& fresh) {
    return phone("modifyMemberCardOldPassword", signedParams({{"cinemaLinkId", "1001"},
                                                              {"cardFacadeCd", "8800000002"},
                                                              {"token", tok},
                                                              {"oldPass", oldPass},
                                                              {"newPass", fresh}},
                                                             passKeys));
  };
  // One token is shared by all the attempts below.
  const std::string t = token();
  EXPECT_EQ(change("", "147258", "951753").result, "50010");
  // The refused attempts at 95 to 97 leave t unspent: the same token still succeeds at 98.
  EXPECT_EQ(change(t, "000000", "951753").result, "51699");
  EXPECT_EQ(change(t, "147258", "12ab").result, "50003");
  EXPECT_EQ(change(t, "147258", "951753").result, "0");
  EXPECT_EQ(change(t, "951753", "147258").result, "50011");  // a token serves one change
  // From here the card opens only with 951753, and the modify lambda below depends on that.
  EXPECT_EQ(info("8800000002", "951753").result, "0");

  const std::vector<std::string> infoKeys = {
      "cinemaLinkId", "cardFacadeCd", "cardPass", "cardUserId", "idCard",  "address", "mobilePhone",
      "birthdate",    "mailAddress",  "phone",    "sex",        "randKey", "token"};
  // With no token given, each call fetches a fresh one, so the refusals at 121 and 122 do not
  // spend the token used at 124.
  auto modify = [&](const std::string& mobile, const std::string& sex, std::string tok = "") {
    if (tok.empty()) tok = token();
    return phone("modifyMemberCardInfo", signedParams({{"cinemaLinkId", "1001"},
                                                       {"cardFacadeCd", "8800000002"},
                                                       {"cardPass", "951753"},
                                                       {"cardUserId", "新名字"},
                                                       {"idCard", "44010119900101123X"},
                                                       {"address", "广州"},
                                                       {"mobilePhone", mobile},
                                                       {"birthdate", "1990-01-01"},
                                                       {"mailAddress", ""},
                                                       {"phone", ""},
                                                       {"sex", sex},
                                                       {"token", tok}},
                                                      infoKeys));
  };
  EXPECT_EQ(modify("12345", "F").result, "20001");
  EXPECT_EQ(modify("13900001111", "X").result, "50007");
  const std::string once = token();
  // The +86 prefix is accepted, and 130 shows the number stored without it.
  EXPECT_EQ(modify("+8613900001111", "F", once).result, "0");
  // The same change again with its spent token (a lost answer retried) is done; another is not.
  EXPECT_EQ(modify("+8613900001111", "F", once).result, "0");
  EXPECT_EQ(modify("13900002222", "F", once).result, "50011");
  Inner after = info("8800000002", "951753");
  EXPECT_EQ(firstText(after.doc, "userId"), "新名字");
  EXPECT_EQ(firstText(after.doc, "mobilePhone"), "13900001111");
  // The sex code F sent at 124 reads back as 女.
  EXPECT_EQ(firstText(after.doc, "sex"), "女");
  EXPECT_EQ(firstText(after.doc, "idCard"), "44010119900101123X");
}

TEST_F(CardRecordActions, RecordsAndOrdersWithinTheRangeEndExclusive) {
  // day(d) is the local date d days from now, so the seeded records, which are placed relative to
  // today, line up with these ranges.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  auto day = [now](int d) { return rg::sandbox::localDate(now, d); };
  Inner points = range("qryMemberCardMarkingRecords", "8800000001", "258369", day(-100), day(1));
  ASSERT_EQ(points.result, "0");
  EXPECT_EQ(countElements(points.doc, "record"), 4);
  // attr reads the first record, and it is today's, because records come newest first.
  EXPECT_EQ(attr(points.doc, "record", "markingDate"), day(0));  // newest first
  // Ending the range at day(0) instead of day(1) drops today's record (4 to 3), so the end date is
  // exclusive.
  EXPECT_EQ(countElements(
                range("qryMemberCardMarkingRecords", "8800000001", "258369", day(-100), day(0)).doc,
                "record"),
            3);
  Inner topUps = range("qryMemberCardRechargeRecords", "8800000001", "258369", day(-100), day(1));
  EXPECT_EQ(countElements(topUps.doc, "record"), 4);
  // Again the first record, today's top-up: 450.00 + 50.00 = 500.00, the card balance that info
  // reports.
  EXPECT_EQ(attr(topUps.doc, "record", "balanceAfter"), "500.00");
  EXPECT_EQ(attr(topUps.doc, "record", "balanceBefore"), "450.00");
  // Every top-up with the balances of its own moment, the tickets paid between them included:
  // the newest ends at the card's balance, none goes below zero.
  EXPECT_EQ(
      rows(topUps.doc, "record", {"rechargeAmt", "balanceBefore", "balanceAfter", "rechargeDate"}),
      (std::vector<std::vector<std::string>>{{"50.00", "450.00", "500.00", day(0)},
                                             {"340.00", "300.00", "640.00", day(-30)},
                                             {"100.00", "200.00", "300.00", day(-60)},
                                             {"200.00", "0.00", "200.00", day(-95)}}));
  // Starting at day(-30) takes in the top-up that left 640.00; day(31) reaches past today.
  Inner orders = range("qryMemberCardOrders", "8800000001", "258369", day(-30), day(31));
  // The card-paid tickets between the top-ups of 30 days ago and today, oldest first.
  EXPECT_EQ(rows(orders.doc, "order", {"filmName", "balanceBefore", "balanceAfter"}),
            (std::vector<std::vector<std::string>>{{"侏罗纪世界", "640.00", "605.00"},
                                                   {"大圣归来", "640.00", "570.00"},
                                                   {"星际穿越", "570.00", "490.00"},
                                                   {"速度与激情", "490.00", "450.00"}}));
  // Of these orders, at least one is marked refundFlg="Y" (checked at 166).
  EXPECT_EQ(countElements(orders.doc, "order"), 4);
  EXPECT_NE(orders.doc.find("refundFlg=\"Y\""), std::string::npos);
  EXPECT_EQ(range("qryMemberCardOrders", "8800000001", "000000", day(-30), day(31)).result,
            "51699");
  // A start date that is not a date is refused with 50009 before any records are read.
  EXPECT_EQ(range("qryMemberCardOrders", "8800000001", "258369", "x", day(31)).result, "50009");
}

// A count card without holder data of its own tops up under its grade's count policy (the price
// of a step of its uses), and keeps its kind and policy once its holder data first change.
TEST_F(CardRecordActions, CountCardsKeepAPolicyTheirTopUpCanUse) {
  // The same names as the holder-data change in the previous test.
  const std::vector<std::string> changeKeys = {
      "cinemaLinkId", "cardFacadeCd", "cardPass", "cardUserId", "idCard",  "address", "mobilePhone",
      "birthdate",    "mailAddress",  "phone",    "sex",        "randKey", "token"};
  // The first pass checks the card as seeded; the second changes its holder data first and repeats
  // the same checks.
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "after a holder-data change" : "as seeded");
    // The change runs only on the second pass, and with a fresh token, because the seeded pass
    // must see the card untouched.
    if (changed)
      ASSERT_EQ(phone("modifyMemberCardInfo", signedParams({{"cinemaLinkId", "4001"},
                                                            {"cardFacadeCd", "8800000005"},
                                                            {"cardPass", "520520"},
                                                            {"cardUserId", "李四"},
                                                            {"idCard", ""},
                                                            {"address", "深圳"},
                                                            {"mobilePhone", "13700137000"},
                                                            {"birthdate", "1990-01-01"},
                                                            {"mailAddress", ""},
                                                            {"phone", ""},
                                                            {"sex", "M"},
                                                            {"token", token()}},
                                                           changeKeys))
                    .result,
                "0");
    // Card 8800000005 belongs to cinema link 4001, so it is queried directly here rather than
    // through info().
    Inner card = phone("qryMemberCardInfo", signedParams({{"cinemaLinkId", "4001"},
                                                          {"cardFacadeCd", "8800000005"},
                                                          {"cardPass", "520520"}},
                                                         kInfoKeys));
    ASSERT_EQ(card.result, "0") << card.message;
    EXPECT_EQ(firstText(card.doc, "isCountPayCard"), "Y");
    EXPECT_EQ(firstText(card.doc, "availyableTime"), "8");
    EXPECT_EQ(firstText(card.doc, "consumeTm"), "10");
    // The policy is looked up by whatever usePolicyId the card reports now, so a policy the change
    // swapped in would be checked here.
    Inner policy = phone("qryUsePolicyDetail",
                         withAccount({{"cinemaId", "401"},
                                      {"cinemaLinkId", "4001"},
                                      {"usePolicyId", firstText(card.doc, "usePolicyId")}}));
    ASSERT_EQ(policy.result, "0") << policy.message;
    EXPECT_EQ(firstText(policy.doc, "minInAmt"), "60");
  }
}

}  // namespace
