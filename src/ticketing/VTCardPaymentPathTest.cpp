// The figures of the card confirmation: a card's balance or a count card's uses against what the
// order takes, within a cent, a reservation always covered, and the ticket types a count card
// refuses. (The path itself runs in the confirmation screen's tests.)
#include "src/ticketing/VTCardPaymentPath.h"

#include <gtest/gtest.h>

namespace {

// Wraps the children in a <card> root and returns that root, the element confirmation and
// countCardRefusal read.
VTXMLElementPtr cardDetail(const std::string& children) {
  return VTXMLDocument::documentWithXMLString("<card>" + children + "</card>")->rootElement();
}

// Two ticket types at 4500 cents and 150 uses each, plus a fee of 200, give the figures the cases
// expect: ￥92.00, or "3" uses. countCard sets isAllowPayCountCard on both types.
VTTicketOrder twoTickets(const std::string& countCard) {
  VTTicketOrder order;
  order.memberCardFacadeCd = "6001000011112222";
  order.ticketFeeType = "O";
  order.ticketFee = 200;
  for (int i = 0; i < 2; ++i) {
    auto t = std::make_shared<VTTicketType>();
    t->price = 4500;
    t->isAllowPayCountCard = countCard;
    t->consumeTimes = 150;
    order.ticketTypes.push_back(t);
  }
  return order;
}

TEST(CardPaymentPath, ConfirmationFigures) {
  struct Case {
    const char* name;
    std::string card;
    bool reserve;
    bool covers, countCard;
    std::string balanceText, totalText;
  };
  const Case cases[] = {
      {"a balance that covers the total and its fee", "<balance>92.00</balance>", false, true,
       false, "￥92.00", "￥92.00"},
      {"a balance short by less than a cent", "<balance>91.996</balance>", false, true, false,
       "￥92.00", "￥92.00"},
      {"a balance short by a cent", "<balance>91.99</balance>", false, false, false, "￥91.99",
       "￥92.00"},
      {"a reservation is always covered", "<balance>1</balance>", true, true, false, "￥1.00",
       "￥92.00"},
      {"a discount card shows points",
       "<balance>50</balance><upgradePolicyCd>5</upgradePolicyCd>"
       "<gradeDiscount>80</gradeDiscount>",
       false, false, false, "62.50点", "￥92.00 (115.00点)"},
      {"a count card with uses enough",
       "<isCountPayCard>Y</isCountPayCard>"
       "<availyableTime>3</availyableTime>",
       false, true, true, "3", "3"},
      {"a count card short of uses",
       "<isCountPayCard>Y</isCountPayCard>"
       "<availyableTime>2.5</availyableTime>",
       false, false, true, "2.5", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto order = twoTickets("Y");
    auto fill = VTCardPaymentPath::confirmation(order, cardDetail(c.card), c.reserve);
    EXPECT_EQ(fill.cardNumber, "6001000011112222");
    EXPECT_EQ(fill.covers, c.covers);
    EXPECT_EQ(fill.countCard, c.countCard);
    EXPECT_EQ(order.isCountPayCard, c.countCard);
    EXPECT_EQ(fill.balanceText, c.balanceText);
    EXPECT_EQ(fill.totalText, c.totalText);
  }
}

TEST(CardPaymentPath, ACountCardRefusesTypesItMayNotPayAndUsesItCannotCount) {
  const auto count = cardDetail("<isCountPayCard>Y</isCountPayCard>");
  const auto plain = cardDetail("<balance>10</balance>");
  auto paysByUses = twoTickets("Y");
  auto paysByMoney = twoTickets("N");
  auto unreadableUses = twoTickets("Y");
  unreadableUses.ticketTypes[1]->name = "普通票";
  // Only the second type carries an unreadable count; its name and text appear in the expected
  // refusal.
  unreadableUses.ticketTypes[1]->unreadableConsumeTimes = "1.505";
  auto endlessUses = twoTickets("Y");
  // Each ticket's uses alone fit, but two of them exceed INT64_MAX, so the total has no value.
  for (auto& t : endlessUses.ticketTypes) t->consumeTimes = INT64_MAX / 2 + 1;
  struct Case {
    const char* name;
    const VTTicketOrder& order;
    const VTXMLElementPtr& card;
    std::optional<std::string> refusal;
  } cases[] = {
      {"types a count card pays", paysByUses, count, std::nullopt},
      {"types it may not pay", paysByMoney, count, "此次数卡不支持购买非次数支付的票类！"},
      {"any other card", paysByMoney, plain, std::nullopt},
      {"uses that name no number", unreadableUses, count,
       "票类“普通票”的消耗次数“1.505”无法识别，暂不能结算！"},
      {"unreadable uses, any other card", unreadableUses, plain, std::nullopt},
      {"uses more than can be counted", endlessUses, count,
       "总消耗次数超出可结算范围，暂不能结算！"},
  };
  // The case name is streamed into the failure message to tell the cases apart.
  for (const auto& c : cases)
    EXPECT_EQ(VTCardPaymentPath::countCardRefusal(c.order, c.card), c.refusal) << c.name;
}

}  // namespace
