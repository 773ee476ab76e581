// Member cards: opening, top-up, binding and unbinding.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

TEST_F(SandboxTest, WalletCardOpeningWithADepositMakesACardTheUserCanBind) {
  const std::vector<std::string> keys = {
      "cinemaId",  "cinemaLinkId", "cardPass",     "gradeId", "paymentType",
      "paymentNo", "aliOrderNo",   "balanceTimes", "token",   "cardUserId",
      "balance",   "idCard",       "mobilePhone",  "randKey", "reason",
      "address",   "mailAddress",  "birthdate",    "phone"};
  auto open = [&](const std::string& pass, const std::string& balance, const std::string& mobile) {
    Params p = {{"cinemaId", "101"},  {"cinemaLinkId", "1001"}, {"cardPass", pass},
                {"gradeId", "金卡"},  {"paymentType", "ALI"},   {"paymentNo", ""},
                {"aliOrderNo", "A7"}, {"balanceTimes", "1"},    {"cardUserId", "王五"},
                {"balance", balance}, {"mobilePhone", mobile},  {"randKey", "9"},
                {"reason", "开卡"}};
    return payAndSettle("MEMBERCARD_CREATE_V2",
                        {{"createMemberCardWithBalance", payDoneText(p, keys, false)}}, "50.00");
  };
  std::string paid = open("135790", "50.00", "13600001111");
  ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
  // The new card's number is read from the cardFacadeCd attribute of the card element inside
  // OpResult; an empty string here means no card element came back.
  const std::string card = attr(firstText(paid, "OpResult"), "card", "cardFacadeCd");
  // Ten characters is the length of every card number this file uses, such as 8800000002, so a
  // shorter or empty value means the opening did not produce a card.
  ASSERT_EQ(card.size(), 10u) << paid;
  // The sandbox keeps balances in cents, so the 50.00 deposit reads back as 5000.
  EXPECT_EQ(sandbox_->cardBalanceCents(card), 5000);

  // Each row changes one input of open and names the result code the test expects for it.
  struct Bad {
    std::string pass, balance, mobile, result;
  };
  // The rows are a password with letters in it, a deposit of 0 while 50.00 is still paid, and a
  // three-digit mobile number; each must fail on its own.
  for (const Bad& b : std::vector<Bad>{{"12ab56", "50.00", "13600001111", "50003"},
                                       // a deposit that is not what was paid runs nothing
                                       {"135790", "0", "13600001111", "90010"},
                                       {"135790", "50.00", "123", "20001"}}) {
    // Each failed attempt goes through the same open lambda as the successful one, so only the
    // changed field can explain the failure.
    std::string failed = open(b.pass, b.balance, b.mobile);
    EXPECT_EQ(firstText(failed, "OperationsStatus"), "OPERATIONS_FAILED");
    // The result code is read from the result attribute of the data element in OpResult, not from
    // the top-level status, which only says the operation failed.
    EXPECT_EQ(attr(firstText(failed, "OpResult"), "data", "result"), b.result)
        << b.pass << b.balance << b.mobile;
  }

  // The application then binds the new card with its password; the card sign-in then finds the
  // account.
  Params bind = withAccount({{"phoneUserName", "zhangsan"},
                             {"cinemaLinkId", "1001"},
                             {"cardFacadeCd", card},
                             {"cardPass", "135790"},
                             {"bindKey", ""},
                             {"bindValue", ""}});
  // Binding uses the password the card was opened with (135790); a result of 0 is the sandbox's
  // success code throughout this file.
  ASSERT_EQ(phone("phoneUserCardRelationConditional", bind).result, "0");
  // The list is read back for the same account to check that the bound card shows the deposit as
  // its balance, 50.00, matching the 5000 cents above.
  Inner cards = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}}));
  EXPECT_EQ(firstText(cards.doc, "cardFacadeCd"), card);
  EXPECT_EQ(firstText(cards.doc, "balance"), "50.00");
  // Opening with a deposit is a pay-done operation only.
  EXPECT_EQ(phone("createMemberCardWithBalance", withAccount({})).result, "90003");
}

// Opening a card, topping it up and binding it to the account are sent as three steps of one
// MEMBERCARD_CREATE payment whose total, 80.00, is the top-up alone, because the opening carries a
// balance of 0.
TEST_F(SandboxTest, WalletCardOpeningThenTopUpThenBindingRunAsOnePayment) {
  const std::vector<std::string> createKeys = {
      "cinemaId",   "cinemaLinkId", "cardPass", "usePolicyId", "token",
      "cardUserId", "balance",      "idCard",   "address",     "mobilePhone",
      "birthdate",  "mailAddress",  "phone",    "randKey"};
  const std::vector<std::string> topUpKeys = {
      "cinemaLinkId", "cardFacadeCd", "cardPass", "token",       "balance",
      "payment",      "aliOrderNo",   "reason",   "amountTimes", "randKey"};
  const std::vector<std::string> bindKeys = {"phoneUserName", "cinemaLinkId", "cardPass", "bindKey",
                                             "bindValue"};
  // One parameter set serves all three steps; each step's key list picks the fields it sends, so a
  // name such as cardPass reaches the opening, the top-up and the binding alike.
  Params p = {{"cinemaId", "101"},
              {"cinemaLinkId", "1001"},
              {"cardPass", "246802"},
              {"usePolicyId", "P1"},
              {"token", ""},
              {"cardUserId", "赵六"},
              {"mobilePhone", "13500002222"},
              {"phoneUserName", "zhangsan"},
              {"payment", "ALIPAY"},
              {"amountTimes", "1"},
              {"reason", "开卡充值"},
              {"bindKey", ""},
              {"bindValue", ""}};
  // run(forge) passes forge to payDoneText for the opening step only; the top-up and binding steps
  // are built the same way on both runs.
  auto run = [&](bool forge) {
    Params create = p, topUp = p;
    create["balance"] = "0";
    topUp["balance"] = "80.00";
    return payAndSettle("MEMBERCARD_CREATE",
                        {{"createMemberCard", payDoneText(create, createKeys, true, forge)},
                         {"modifyMemberCardBalance_Beta", payDoneText(topUp, topUpKeys, true)},
                         {"phoneUserCardRelationConditional", payDoneText(p, bindKeys, false)}},
                        "80.00");
  };
  // With the opening step forged, the whole payment must fail with 90006, and the account must
  // still list no cards (51650), so neither the top-up nor the binding ran on their own.
  std::string forged = run(true);
  EXPECT_EQ(firstText(forged, "OperationsStatus"), "OPERATIONS_FAILED");
  EXPECT_EQ(attr(firstText(forged, "OpResult"), "data", "result"), "90006");
  EXPECT_EQ(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).result,
            "51650");

  // The same three steps without forging succeed, and the binding step, which names no card
  // number, leaves the account with the card the opening produced.
  std::string paid = run(false);
  ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
  Inner cards = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}}));
  ASSERT_EQ(cards.result, "0");
  const std::string card = firstText(cards.doc, "cardFacadeCd");
  // 80.00 from the top-up, on top of the opening balance of 0, gives 8000 cents.
  EXPECT_EQ(sandbox_->cardBalanceCents(card), 8000);
  // A card named by a request is never replaced by the one the payment opened.
  Params forgedCard = withAccount(p);
  // The @card key is set directly on a request to try to name a card; the test expects 90001
  // rather than a binding.
  forgedCard["@card"] = card;
  EXPECT_EQ(phone("phoneUserCardRelationConditional", forgedCard).result, "90001");
  // The other parameters match card 8800000003 (cinema link 2001, password 369147), but carry no
  // card number of their own.
  Params other = p;
  other["cinemaLinkId"] = "2001";
  other["cardPass"] = "369147";
  // Paid together with a top-up, so that the payment's total is its price.
  Params topUp = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "147258"},
                  {"balance", "1.00"},      {"payment", "ALIPAY"},          {"aliOrderNo", "S1"}};
  // The binding text gets "&@card=8800000003" appended after payDoneText has built it, so the card
  // number rides outside the fields payDoneText was given.
  std::string smuggled =
      payAndSettle("MEMBERCARD_CREATE",
                   {{"phoneUserCardRelationConditional",
                     payDoneText(other, bindKeys, false) + "&@card=8800000003"},
                    {"modifyMemberCardBalance_Beta", payDoneText(topUp, topUpKeys, true)}},
                   "1.00");
  // 50002 is the code the next test gives for a card that cannot be found, so the appended card
  // number is not used to find a card.
  EXPECT_EQ(attr(firstText(smuggled, "OpResult"), "data", "result"), "50002");
  // The account still holds just the card opened by the successful run above.
  EXPECT_EQ(
      countElements(
          phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).doc,
          "cardRelation"),
      1);
}

// Binding, card sign-in lookup and unbinding with a password are run in this order against shared
// sandbox state, so each step sees the bindings left by the steps before it.
TEST_F(SandboxTest, CardBindingUnbindingAndCardSignInNameCheckThePassword) {
  // Card 8800000003 belongs to cinema link 2001 and every other card here to 1001; the lambda
  // picks the link from the card so that the cases only need to vary the password and identity.
  auto bind = [&](const std::string& user, const std::string& card, const std::string& pass,
                  const std::string& key, const std::string& value) {
    return phone("phoneUserCardRelationConditional",
                 withAccount({{"phoneUserName", user},
                              {"cinemaLinkId", card == "8800000003" ? "2001" : "1001"},
                              {"cardFacadeCd", card},
                              {"cardPass", pass},
                              {"bindKey", key},
                              {"bindValue", value}}))
        .result;
  };
  struct Case {
    std::string user, card, pass, key, value, result;
  };
  // The cases run in order. 8800000001 is already bound to another account, so without a holder's
  // name and mobile number it asks for them (51709). A wrong holder gets 51711, a key with no
  // matching value gets 51710, and the right pair binds it.
  const std::vector<Case> cases = {
      {"zhangsan", "8800000003", "000000", "", "", "51699"},  // wrong password
      {"zhangsan", "8899999999", "369147", "", "", "50002"},  // no such card
      {"nobody", "8800000003", "369147", "", "", "10006"},    // no such account
      {"zhangsan", "8800000001", "258369", "", "", "51709"},  // bound to another: identity asked
      {"zhangsan", "8800000001", "258369", "N;M", "张三;13800138000", "51711"},  // not the holder
      {"zhangsan", "8800000001", "258369", "N", "测试用户", "51710"},            // not a pair
      {"zhangsan", "8800000001", "258369", "N;M", "测试用户;13800138000", "0"},
      {"zhangsan", "8800000003", "369147", "", "", "0"},
      {"zhangsan", "8800000003", "369147", "", "", "0"},  // binding again is harmless
  };
  // After the loop the account holds exactly two cards, 8800000001 and 8800000003, because the
  // repeated binding of 8800000003 does not add a second relation.
  for (const auto& c : cases)
    EXPECT_EQ(bind(c.user, c.card, c.pass, c.key, c.value), c.result)
        << c.user << " " << c.card << " " << c.key;
  EXPECT_EQ(
      countElements(
          phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).doc,
          "cardRelation"),
      2);

  // The card sign-in lookup returns the account the card is bound to, and it checks the password
  // and the cinema link the same way the binding does.
  auto owner = [&](const std::string& card, const std::string& pass, const std::string& link) {
    return phone("qryUserNameForMemberCardLogin",
                 withAccount({{"cardFacadeCd", card}, {"cardPass", pass}, {"cinemaLinkId", link}}));
  };
  Inner found = owner("8800000002", "147258", "1001");
  EXPECT_EQ(found.result, "0");
  EXPECT_EQ(firstText(found.doc, "phoneUserName"), "testuser");
  EXPECT_EQ(owner("8800000002", "000000", "1001").result, "51699");
  // Card 8800000002 belongs to link 1001, so asking under 2001 reports the card as not found
  // rather than a wrong password.
  EXPECT_EQ(owner("8800000002", "147258", "2001").result, "50002");

  // This unbinding carries the card password; the older phoneUserCardUnrelation used in later
  // tests does not.
  auto unbind = [&](const std::string& card, const std::string& pass) {
    return phone("phoneUserCardUnrelation_beta", withAccount({{"phoneUserName", "testuser"},
                                                              {"cinemaLinkId", "1001"},
                                                              {"cardFacadeCd", card},
                                                              {"cardPass", pass}}))
        .result;
  };
  // A wrong password leaves the account's two cards in place, as the count below shows.
  EXPECT_EQ(unbind("8800000002", "000000"), "51699");
  EXPECT_EQ(
      countElements(
          phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "testuser"}})).doc,
          "cardRelation"),
      2);
  // The first unbinding succeeds; a second finds no relation left (51650), and the sign-in lookup
  // then also finds no owner for the card.
  EXPECT_EQ(unbind("8800000002", "147258"), "0");
  EXPECT_EQ(unbind("8800000002", "147258"), "51650");
  EXPECT_EQ(owner("8800000002", "147258", "1001").result, "51650");
  // The account is left with one card, down from the two it had before the unbinding.
  EXPECT_EQ(
      countElements(
          phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "testuser"}})).doc,
          "cardRelation"),
      1);
}

}  // namespace

// ---- card list, card information, opening grades, binding ------------------------------------

namespace {

using namespace sandbox_test;

// The lisi account holds three cards in three cinemas; card information is asked for a
// stored-value card and a count card, with a wrong password, the wrong cinema and an altered
// signed field.
TEST_F(SandboxTest, CardListAndCardInformationCoverEveryKindOfCard) {
  // Three cards of three cinemas for the card-section user; none for the second user.
  Inner cards = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "lisi"}}));
  ASSERT_EQ(cards.result, "0");
  EXPECT_EQ(countElements(cards.doc, "cardRelation"), 3);
  EXPECT_EQ(firstText(cards.doc, "cinemaName"), "银幕港王府井影城");
  EXPECT_EQ(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).result,
            "51650");

  // The field names signedParams signs for a card information request; randKey is among them.
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "randKey"};
  auto info = [&](const std::string& link, const std::string& card, const std::string& pass) {
    return phone("qryMemberCardInfo", signedParams({{"cinemaLinkId", link},
                                                    {"cardFacadeCd", card},
                                                    {"cardPass", pass},
                                                    {"randKey", "12345678"}},
                                                   keys));
  };
  // The card centre is named, not the grade.
  EXPECT_EQ(firstText(cards.doc, "memcardCenterName"), "北京会员卡中心");
  // Card 8800000004 belongs to cinema link 2001 with password 520520 and holds 888.00.
  Inner money = info("2001", "8800000004", "520520");
  ASSERT_EQ(money.result, "0") << money.message;
  EXPECT_EQ(firstText(money.doc, "balance"), "888.00");
  EXPECT_EQ(firstText(money.doc, "isCountPayCard"), "N");
  // Kind and state as the codes of the details' tables: stored-value "C", in use "N".
  EXPECT_EQ(firstText(money.doc, "type"), "C");
  EXPECT_EQ(firstText(money.doc, "state"), "N");
  // Card 8800000005 at link 4001 is a count card: it reports its 8 remaining uses in
  // availyableTime and type B instead of C.
  Inner count = info("4001", "8800000005", "520520");
  EXPECT_EQ(firstText(count.doc, "isCountPayCard"), "Y");
  EXPECT_EQ(firstText(count.doc, "availyableTime"), "8");
  EXPECT_EQ(firstText(count.doc, "type"), "B");
  EXPECT_EQ(firstText(count.doc, "state"), "N");
  EXPECT_EQ(info("2001", "8800000004", "000000").result, "51699");
  EXPECT_EQ(info("1001", "8800000004", "520520").result, "50002");  // another cinema's card
  // The parameters are signed first and cardPass is then changed by one digit, so the request no
  // longer matches what was signed and must not succeed.
  Params forged = signedParams({{"cinemaLinkId", "2001"},
                                {"cardFacadeCd", "8800000004"},
                                {"cardPass", "520520"},
                                {"randKey", "1"}},
                               keys);
  forged["cardPass"] = "520521";
  EXPECT_NE(phone("qryMemberCardInfo", forged).result, "0");
}

// Opening grades and use policies are looked up per cinema: a cinema with no grades still succeeds
// with an empty list, while a cinema id paired with another cinema's link is refused with 30001.
TEST_F(SandboxTest, OpeningGradesAndPoliciesByCinema) {
  Inner grades = phone("qryCreateMemberGradeList",
                       withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}));
  ASSERT_EQ(grades.result, "0");
  EXPECT_EQ(countElements(grades.doc, "cardGrade"), 3);
  EXPECT_EQ(attr(grades.doc, "cardGrade", "gradeDesc"), "金卡");
  // At least one grade of cinema 101 carries gradeType "C", the code the card information uses for
  // a stored-value card.
  EXPECT_NE(grades.doc.find("gradeType=\"C\""), std::string::npos);
  Inner none = phone("qryCreateMemberGradeList",
                     withAccount({{"cinemaId", "401"}, {"cinemaLinkId", "4001"}}));
  ASSERT_EQ(none.result, "0");
  EXPECT_EQ(countElements(none.doc, "cardGrade"), 0);
  EXPECT_EQ(phone("qryCreateMemberGradeList",
                  withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "2001"}}))
                .result,
            "30001");

  // Policy P11 of cinema 101 gives a first minimum deposit of 100 and a transaction fee of 2.5.
  Inner policy =
      phone("qryUsePolicyDetail",
            withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"usePolicyId", "P11"}}));
  ASSERT_EQ(policy.result, "0");
  EXPECT_EQ(firstText(policy.doc, "firstMinInAmt"), "100");
  EXPECT_EQ(firstText(policy.doc, "transactFee"), "2.5");
  // Asking for an unknown policy id, P99, returns 50006.
  EXPECT_EQ(
      phone("qryUsePolicyDetail",
            withAccount({{"cinemaId", "201"}, {"cinemaLinkId", "2001"}, {"usePolicyId", "P99"}}))
          .result,
      "50006");
}

// The amount paid must cover the grade's deposit and fees, and only the deposit reaches the card.
TEST_F(SandboxTest, OpeningChargesDepositAndFeesOfTheGrade) {
  const std::vector<std::string> keys = {
      "cinemaId",  "cinemaLinkId", "cardPass",     "gradeId", "paymentType",
      "paymentNo", "aliOrderNo",   "balanceTimes", "token",   "cardUserId",
      "balance",   "idCard",       "mobilePhone",  "randKey", "reason",
      "address",   "mailAddress",  "birthdate",    "phone"};
  Params p = {{"cinemaId", "101"},    {"cinemaLinkId", "1001"}, {"cardPass", "135790"},
              {"gradeId", "G11"},     {"paymentType", "ALI"},   {"balanceTimes", "0"},
              {"cardUserId", "王五"}, {"balance", "100"},       {"mobilePhone", "13600001111"},
              {"randKey", "9"}};
  // Deposit 100 + 10 + 2.5 of the gold grade: the deposit alone is refused.
  std::string short_ =
      payAndSettle("MEMBERCARD_CREATE_V2",
                   {{"createMemberCardWithBalance", payDoneText(p, keys, false)}}, "100.00");
  EXPECT_EQ(firstText(short_, "OperationsStatus"), "OPERATIONS_FAILED");
  // 100 + 10 + 2.5 = 112.50 is accepted, and the card then holds 10000 cents, the deposit alone.
  std::string paid =
      payAndSettle("MEMBERCARD_CREATE_V2",
                   {{"createMemberCardWithBalance", payDoneText(p, keys, false)}}, "112.50");
  ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
  const std::string card = attr(firstText(paid, "OpResult"), "card", "cardFacadeCd");
  EXPECT_EQ(sandbox_->cardBalanceCents(card), 10000);
}

// Card 8800000007 has the password 111111; binding it requires the holder's identity as keys and
// values split on ";", and the cinema link must match the card.
TEST_F(SandboxTest, BindingAWeakPasswordCardAsksForTheHoldersIdentity) {
  auto bind = [&](const std::string& link, const std::string& key, const std::string& value) {
    return phone("phoneUserCardRelationConditional", withAccount({{"phoneUserName", "zhangsan"},
                                                                  {"cinemaLinkId", link},
                                                                  {"cardFacadeCd", "8800000007"},
                                                                  {"cardPass", "111111"},
                                                                  {"bindKey", key},
                                                                  {"bindValue", value}}));
  };
  struct Case {
    std::string name, link, key, value, result;
  };
  // The "bad pair" row sends N;X, a key the sandbox does not pair with a usable value, and gets
  // 51710; the last row proves identity by mobile number and ID card instead of name and mobile
  // number.
  for (const Case& c :
       std::vector<Case>{{"no identity", "1001", "", "", "51709"},
                         {"wrong name", "1001", "N;M", "张三;13600136000", "51711"},
                         {"bad pair", "1001", "N;X", "王五;1", "51710"},
                         {"wrong cinema", "2001", "N;M", "王五;13600136000", "50002"},
                         {"all in one", "113", "M;I", "13600136000;440101199001011234", "0"}}) {
    // Each case is tagged with its name so that a failing row can be told apart.
    EXPECT_EQ(bind(c.link, c.key, c.value).result, c.result) << c.name;
  }
  Inner cards = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}}));
  EXPECT_EQ(firstText(cards.doc, "cardFacadeCd"), "8800000007");
  // Unbinding without the password (the older interface) removes the link again.
  EXPECT_EQ(phone("phoneUserCardUnrelation", withAccount({{"phoneUserName", "zhangsan"},
                                                          {"cinemaLinkId", "1001"},
                                                          {"cardFacadeCd", "8800000007"}}))
                .result,
            "0");
  // The account held only card 8800000007, so after unbinding its list is empty again (51650).
  EXPECT_EQ(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).result,
            "51650");
}

// A card bound by two accounts: each unbinding takes it from the account it names only; the
// variant with the password proves the card first; neither goes without an account.
TEST_F(SandboxTest, UnbindingTakesTheCardFromTheNamedAccountOnly) {
  // zhangsan binds 8800000002, a card testuser already holds, so both accounts start out holding
  // it.
  ASSERT_EQ(phone("phoneUserCardRelationConditional",
                  withAccount({{"phoneUserName", "zhangsan"},
                               {"cinemaLinkId", "1001"},
                               {"cardFacadeCd", "8800000002"},
                               {"cardPass", "147258"},
                               {"bindKey", "N;M"},
                               {"bindValue", "测试用户;13800138000"}}))
                .result,
            "0");
  // cardsOf looks for the exact card element in the list XML, so an account with no cards, whose
  // list is an error, also reads as false.
  auto cardsOf = [&](const std::string& user) {
    Inner list = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", user}}));
    return list.doc.find("<cardFacadeCd>8800000002</cardFacadeCd>") != std::string::npos;
  };
  // A null user or password leaves that field out of the request entirely rather than sending it
  // empty.
  auto unbind = [&](const char* action, const char* user, const char* pass) {
    Params p = withAccount({{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}});
    if (user) p["phoneUserName"] = user;
    if (pass) p["cardPass"] = pass;
    return phone(action, p).result;
  };
  struct Case {
    const char *name, *action, *user, *pass, *result;
    bool testuserKeeps, zhangsanKeeps;
  };
  // The rows run in order on shared state, and each row's two flags say who still holds the card
  // after that row. Only the last two rows remove anything: the password variant takes it from
  // zhangsan, then the older variant takes it from testuser.
  const Case cases[] = {
      {"no account, no password", "phoneUserCardUnrelation", nullptr, nullptr, "90004", true, true},
      {"no account", "phoneUserCardUnrelation_beta", nullptr, "147258", "90004", true, true},
      {"an account without it", "phoneUserCardUnrelation", "lisi", nullptr, "51650", true, true},
      {"wrong password", "phoneUserCardUnrelation_beta", "zhangsan", "000000", "51699", true, true},
      {"with the password", "phoneUserCardUnrelation_beta", "zhangsan", "147258", "0", true, false},
      {"without the password", "phoneUserCardUnrelation", "testuser", nullptr, "0", false, false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the case name on every failure inside this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unbind(c.action, c.user, c.pass), c.result);
    EXPECT_EQ(cardsOf("testuser"), c.testuserKeeps);
    EXPECT_EQ(cardsOf("zhangsan"), c.zhangsanKeeps);
  }
}

// Count cards hold uses: an opening of a count grade gives the grade's uses, a top-up adds the uses
// its money buys at the card's policy, and the card information counts them.
TEST_F(SandboxTest, CountCardsAreOpenedAndToppedUpInUses) {
  // The field names signed into an opening with a deposit, the same list the earlier openings use.
  const std::vector<std::string> openKeys = {
      "cinemaId",  "cinemaLinkId", "cardPass",     "gradeId", "paymentType",
      "paymentNo", "aliOrderNo",   "balanceTimes", "token",   "cardUserId",
      "balance",   "idCard",       "mobilePhone",  "randKey", "reason",
      "address",   "mailAddress",  "birthdate",    "phone"};
  // Grade G13 is a count grade; the opening pays a 60.00 deposit plus a 1.00 fee, 61.00 in all.
  Params open = {{"cinemaId", "101"},    {"cinemaLinkId", "1001"},       {"cardPass", "135790"},
                 {"gradeId", "G13"},     {"paymentType", "ALI"},         {"balanceTimes", "10"},
                 {"cardUserId", "王五"}, {"mobilePhone", "13600001111"}, {"balance", "60"},
                 {"randKey", "9"}};
  // 60.00 of deposit and 1.00 of fee; the grade's ten uses and no other number.
  open["balanceTimes"] = "60";
  // Asking for 60 uses instead of the grade's 10 is refused with 50014, even though the payment is
  // the same.
  std::string refused =
      payAndSettle("MEMBERCARD_CREATE_V2",
                   {{"createMemberCardWithBalance", payDoneText(open, openKeys, false)}}, "61.00");
  EXPECT_EQ(attr(firstText(refused, "OpResult"), "data", "result"), "50014") << refused;
  open["balanceTimes"] = "10";
  std::string opened =
      payAndSettle("MEMBERCARD_CREATE_V2",
                   {{"createMemberCardWithBalance", payDoneText(open, openKeys, false)}}, "61.00");
  ASSERT_EQ(firstText(opened, "OperationsStatus"), "OPERATIONS_SUCCESS") << opened;
  const std::string card = attr(firstText(opened, "OpResult"), "card", "cardFacadeCd");
  // The opening reports the card's ten uses in availyableTime within OpResult.
  EXPECT_EQ(firstText(firstText(opened, "OpResult"), "availyableTime"), "10");
  // For a count card the sandbox's cent balance holds the uses times 100, so ten uses read back as
  // 1000.
  EXPECT_EQ(sandbox_->cardBalanceCents(card), 10 * 100);

  const std::vector<std::string> topUpKeys = {
      "cinemaLinkId", "cardFacadeCd", "cardPass", "token",       "balance",
      "payment",      "aliOrderNo",   "reason",   "amountTimes", "randKey"};
  // The seed count card: 10 uses, 30.00 for every 5 uses.
  struct Case {
    const char *name, *balance, *times, *result;
    int64_t uses;
  };
  const Case cases[] = {{"no uses", "90.00", "", "50014", 10},
                        {"uses the money does not buy", "90.00", "16", "50015", 10},
                        {"part of a step", "45.00", "7", "50015", 10},
                        {"fifteen uses for 90.00", "90.00", "15", "0", 25}};
  // Failed top-ups leave the card at its 10 seed uses; only the last case adds 15, for 25.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own name as aliOrderNo, so no two top-ups share an order number.
    Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000021"},
                {"cardPass", "135246"},   {"balance", c.balance},
                {"payment", "ALI"},       {"aliOrderNo", c.name},
                {"amountTimes", c.times}};
    // The paid total is the same string as the case's balance, so the money paid always matches
    // the money asked for.
    std::string paid = payAndSettle(
        "MEMBERCARD_CHARGE", {{"modifyMemberCardBalance_Beta", payDoneText(p, topUpKeys, true)}},
        c.balance);
    EXPECT_EQ(attr(firstText(paid, "OpResult"), "data", "result"), c.result) << paid;
    EXPECT_EQ(sandbox_->cardBalanceCents("8800000021"), c.uses * 100);
  }
  const std::vector<std::string> infoKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "randKey"};
  Inner info =
      phone("qryMemberCardInfo",
            signedParams(
                {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000021"}, {"cardPass", "135246"}},
                infoKeys));
  // After 10 + 15 uses the card reports 25 uses and a money balance of 0.00, because a count
  // card's value is kept in uses only.
  EXPECT_EQ(firstText(info.doc, "availyableTime"), "25");
  EXPECT_EQ(firstText(info.doc, "balance"), "0.00");
}

// The card information counts a card's top-ups, its opening deposit included, as its top-up
// records list them, and a top-up adds one.
TEST_F(SandboxTest, CardInformationCountsTheCardsTopUps) {
  const std::vector<std::string> infoKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "randKey"};
  // topUps reads addmoneyTm, the card's top-up count, from the card information, and checks that
  // the lookup itself succeeded.
  auto topUps = [&](const std::string& card, const std::string& pass) {
    Inner info =
        phone("qryMemberCardInfo",
              signedParams({{"cinemaLinkId", "1001"}, {"cardFacadeCd", card}, {"cardPass", pass}},
                           infoKeys));
    EXPECT_EQ(info.result, "0") << info.message;
    return firstText(info.doc, "addmoneyTm");
  };
  struct Case {
    const char *name, *card, *pass, *topUps;
  };
  // The opening deposit counts as one top-up, so a card with three later top-ups reports 4, and a
  // count card with neither reports 0.
  const Case cases[] = {
      {"an opening deposit and three top-ups", "8800000001", "258369", "4"},
      {"an opening deposit, holder data of its own", "8800000002", "147258", "1"},
      {"an opening deposit, no holder data", "8800000007", "111111", "1"},
      {"a count card never topped up", "8800000021", "135246", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(topUps(c.card, c.pass), c.topUps) << c.name;

  const std::vector<std::string> topUpKeys = {
      "cinemaLinkId", "cardFacadeCd", "cardPass", "token",       "balance",
      "payment",      "aliOrderNo",   "reason",   "amountTimes", "randKey"};
  // A 20.00 top-up on 8800000002, paid as its own MEMBERCARD_CHARGE payment of the same amount.
  Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"},
              {"cardPass", "147258"},   {"balance", "20.00"},
              {"payment", "ALI"},       {"aliOrderNo", "T1"}};
  std::string paid =
      payAndSettle("MEMBERCARD_CHARGE",
                   {{"modifyMemberCardBalance_Beta", payDoneText(p, topUpKeys, true)}}, "20.00");
  ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
  // That card had one top-up, its opening deposit, so one more brings the count to 2.
  EXPECT_EQ(topUps("8800000002", "147258"), "2");
}

}  // namespace
