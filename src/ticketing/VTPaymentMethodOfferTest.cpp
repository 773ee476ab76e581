// The payment methods a cinema offers at the confirmation: read from its settings, the method
// chosen for the customer, and the words that show a choice.
#include "src/ticketing/VTPaymentMethodOffer.h"

#include <gtest/gtest.h>

#include "src/ticketing/VTTicketType.h"

using rg::Value;

namespace {

// Builds a card-relation element whose cardFacadeCd text is the given number, which is the path
// VTPaymentMethodOffer reads a card's number from.
VTXMLElementPtr card(const std::string& number) {
  return VTXMLDocument::documentWithXMLString("<cardRelation><cardFacadeCd>" + number +
                                              "</cardFacadeCd></cardRelation>")
      ->rootElement();
}

TEST(PaymentMethodOffer, MethodsOfTheCinemasSettings) {
  // There is a duplicate ALI row under 购票, which must appear once, and an MBC row under 选座, which
  // is neither buying nor reserving.
  auto config = VTXMLDocument::documentWithXMLString(
      "<cinemaConfig><bookingTypes>"
      "<bookingType paymentMethod=\"ALI\" bookingMethod=\"购票\"/>"
      "<bookingType paymentMethod=\"CASH\" bookingMethod=\"订票\"/>"
      "<bookingType paymentMethod=\"ALI\" bookingMethod=\"购票\"/>"
      "<bookingType paymentMethod=\"VOU\" bookingMethod=\"购票\"/>"
      "<bookingType paymentMethod=\"MBC\" bookingMethod=\"选座\"/>"
      "</bookingTypes></cinemaConfig>");
  auto offer = VTPaymentMethodOffer::fromCinemaConfig(config);
  EXPECT_EQ(offer.buy(), (std::vector<int32_t>{VTPaymentMethodAlipayApp, VTPaymentMethodVoucher}));
  EXPECT_EQ(offer.book(), (std::vector<int32_t>{VTPaymentMethodCash}));
  EXPECT_EQ(offer.methodsFor(VTBookingMethodBook), offer.book());
  // VTBookingMethodNone falls to the buy list, as does any method other than book.
  EXPECT_EQ(offer.methodsFor(VTBookingMethodNone), offer.buy());
  // A card row under an unknown booking method still asks for the cards.
  EXPECT_TRUE(offer.offersCards());
  // A null config yields empty lists and no cards instead of failing.
  auto none = VTPaymentMethodOffer::fromCinemaConfig(nullptr);
  EXPECT_TRUE(none.buy().empty());
  EXPECT_FALSE(none.offersCards());
}

TEST(PaymentMethodOffer, TheChoiceMadeForTheCustomer) {
  // Two bound cards; the cases tell them apart by element identity, not by number.
  const auto a = card("6001000011112222"), b = card("6001000033334444");
  const std::vector<int32_t> all = {VTPaymentMethodCash, VTPaymentMethodMemberCard,
                                    VTPaymentMethodAlipayApp};
  const std::vector<int32_t> noWallet = {VTPaymentMethodMemberCard, VTPaymentMethodVoucher};
  struct Case {
    const char* name;
    std::vector<int32_t> methods;
    VTXMLElementList cards;
    std::optional<std::string> lastCard;
    bool chosen;
    std::optional<Value> expected;
  };
  // Each case follows one branch of firstChoice. "9" matches no bound card, so the first card is
  // taken even with chosen true. An empty card list, or a method list without MemberCard, falls to
  // the wallet. With chosen true and no wallet, nothing comes back.
  const Case cases[] = {
      {"the card used last", all, {a, b}, "6001000033334444", false, Value::object(b)},
      {"the first card when the last one is not bound", all, {a, b}, "9", true, Value::object(a)},
      {"the wallet when no card is bound",
       all,
       {},
       std::nullopt,
       true,
       Value(VTPaymentMethodAlipayApp)},
      {"the wallet when cards are not offered",
       {VTPaymentMethodAlipayApp},
       {a},
       std::nullopt,
       false,
       Value(VTPaymentMethodAlipayApp)},
      {"the first method that is not a card",
       noWallet,
       {},
       std::nullopt,
       false,
       Value(VTPaymentMethodVoucher)},
      {"a choice already made stays", noWallet, {}, std::nullopt, true, std::nullopt},
      {"nothing offered", {}, {a}, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto choice = VTPaymentMethodOffer::firstChoice(c.methods, c.cards, c.lastCard, c.chosen);
    // Presence is asserted first, so the comparisons below always have a value on both sides.
    ASSERT_EQ(choice.has_value(), c.expected.has_value());
    if (!choice) continue;
    // Cards compare as the same element pointer. Numbers compare with different fallbacks, -1 and
    // -2, so two non-numbers cannot pass by sharing a default.
    if (auto expectedCard = c.expected->asObject<VTXMLElement>())
      EXPECT_EQ(choice->asObject<VTXMLElement>(), expectedCard);
    else
      EXPECT_EQ(choice->asInt(-1), c.expected->asInt(-2));
  }
}

TEST(PaymentMethodOffer, WordsOfAChoice) {
  // A 16-digit number shows its last three digits, 222, and a three-digit number shows whole. A
  // MemberCard number is no card element, so it has no words.
  const std::pair<Value, std::optional<std::string>> buying[] = {
      {Value(), "请选择购票方式"},
      {Value::object(card("6001000011112222")), "会员卡购票-尾号222"},
      {Value::object(card("123")), "会员卡购票-尾号123"},
      {Value(VTPaymentMethodAlipayApp), "支付宝安全购票"},
      {Value(VTPaymentMethodAlipayWeb), "支付宝网页购票"},
      {Value(VTPaymentMethodCash), "现金购票"},
      {Value(VTPaymentMethodVoucher), "券购票"},
      {Value(VTPaymentMethodMemberCard), std::nullopt},
  };
  for (const auto& [choice, words] : buying)
    EXPECT_EQ(VTPaymentMethodOffer::label(choice, VTBookingMethodBuy), words);
  // The booking method changes only the trailing word: reserving with cash reads 现金订票.
  EXPECT_EQ(VTPaymentMethodOffer::label(Value(VTPaymentMethodCash), VTBookingMethodBook),
            "现金订票");
}

}  // namespace
