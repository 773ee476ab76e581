// The ticket-type table of the confirmation: the limits a count obeys (seats, a type's own
// maximum, the shared allowance of discounted tickets), the steppers, the screening and order of
// a price answer with the pre-fill, the fold of chosen types, and the dearest type of each kind.
#include "src/ticketing/VTTicketTypeTable.h"

#include <gtest/gtest.h>

#include "src/Utility/VTEnterpriseConfigHelper.h"

namespace {

struct Type {
  const char* name;
  const char* price;  // yuan, as the answer writes it
  const char* favorable;
  int maxTkts;
  const char* market = "Y";
};

std::string ticketXml(const Type& t) {
  return std::string("<ticket name=\"") + t.name + "\" price=\"" + t.price + "\" favorableFlg=\"" +
         t.favorable + "\" maxTkts=\"" + std::to_string(t.maxTkts) + "\" marketPriceFlg=\"" +
         t.market + "\"/>";
}

std::shared_ptr<VTXMLDocument> priceAnswer(int maxDisTkts, const std::vector<Type>& types) {
  std::string xml = "<data><section maxDisTkts=\"" + std::to_string(maxDisTkts) + "\">";
  for (const auto& t : types) xml += ticketXml(t);
  return VTXMLDocument::documentWithXMLString(xml + "</section></data>");
}

std::vector<std::string> names(const VTTicketTypeTable& table) {
  std::vector<std::string> out;
  for (const auto& t : table.types()) out.push_back(t->name.value_or(""));
  return out;
}

class TicketTypeTable : public ::testing::Test {
 protected:
  void SetUp() override { original = VTEnterpriseConfigHelper::sharedInstance().configDocument(); }
  void TearDown() override {
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(original);
  }
  // The operator's settings with only these elements.
  static void settings(const std::string& elements) {
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(
        VTXMLDocument::documentWithXMLString("<EnterpriseConfig>" + elements +
                                             "</EnterpriseConfig>"));
  }
  // A table of these types as the answer gives them, nothing pre-filled.
  static VTTicketTypeTable table(int maxDisTkts, const std::vector<Type>& types, int64_t seats) {
    settings("<MarketPriceFlg>N</MarketPriceFlg><TicketTypeAutoSelect>N</TicketTypeAutoSelect>");
    VTTicketTypeTable t;
    t.applyPrices(*priceAnswer(maxDisTkts, types), false, std::nullopt, seats);
    return t;
  }
  std::shared_ptr<VTXMLDocument> original;
};

TEST_F(TicketTypeTable, LimitsOfOneMoreTicket) {
  struct Case {
    const char* name;
    int maxDisTkts;
    std::vector<Type> types;  // favourable types sort first, each kind by price
    std::vector<int> taken;   // steps of plus, by index, before asking
    size_t index;
    int64_t expected;
  };
  const Type student{"学生票", "30", "Y", 0}, child{"儿童票", "25", "Y", 0};
  const Type adult{"普通票", "45", "N", 0}, twoAdults{"普通票", "45", "N", 2};
  const Case cases[] = {
      {"a type without a maximum: every seat", 0, {adult}, {}, 0, 3},
      {"the allowance left after the other discount type", 2, {student, child}, {0}, 1, 1},
      {"an allowance above the seats: the seats", 5, {student}, {}, 0, 3},
      {"its own maximum less what it has", 0, {twoAdults}, {0}, 0, 1},
      {"a maximum above the seats: the seats", 0, {{"普通票", "45", "N", 9}}, {}, 0, 3},
      {"a discount type's own maximum below the allowance",
       2,
       {{"学生票", "30", "Y", 1}},
       {},
       0,
       1},
      {"past the last type", 2, {student}, {}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = table(c.maxDisTkts, c.types, 3);
    for (int i : c.taken) ASSERT_TRUE(t.plus(static_cast<size_t>(i), 3));
    EXPECT_EQ(t.maxCount(c.index, 3), c.expected);
  }
}

TEST_F(TicketTypeTable, SteppersStayWithinTheSeatsAndTheAllowance) {
  auto t = table(1, {{"学生票", "30", "Y", 0}, {"普通票", "45", "N", 0}}, 2);
  EXPECT_FALSE(t.minus(0));  // none to take away
  EXPECT_TRUE(t.plus(0, 2));
  EXPECT_FALSE(t.plus(0, 2));  // the one discounted ticket is taken
  EXPECT_TRUE(t.plus(1, 2));
  EXPECT_FALSE(t.plus(1, 2));  // every seat has a ticket
  EXPECT_EQ(t.nums(), (std::vector<int64_t>{1, 1}));
  EXPECT_TRUE(t.minus(0));
  EXPECT_TRUE(t.plus(1, 2));
  EXPECT_EQ(t.nums(), (std::vector<int64_t>{0, 2}));
  EXPECT_FALSE(t.plus(5, 2));
  ASSERT_EQ(t.chosenTickets().size(), 2u);
  EXPECT_EQ(t.chosenTickets()[0]->name, "普通票");
}

TEST_F(TicketTypeTable, PriceAnswerScreenedOrderedAndPrefilled) {
  const std::vector<Type> answer = {{"贵宾票", "80", "N", 0, "N"},
                                    {"普通票", "45", "N", 0},
                                    {"学生票", "30", "Y", 0},
                                    {"儿童票", "25", "Y", 0}};
  const std::string screen =
      "<ScreenTicketType "
      "screen=\"Y\"><TicketType>学生票</TicketType><TicketType>儿童票</TicketType>"
      "<TicketType>普通票</TicketType></ScreenTicketType>";
  struct Case {
    const char* name;
    std::string settings;
    bool card;
    std::vector<std::string> offered;
    std::vector<int64_t> prefilled;
  };
  const Case cases[] = {
      {"every type, discount types first, each kind by price",
       "<MarketPriceFlg>N</MarketPriceFlg>",
       false,
       {"儿童票", "学生票", "普通票", "贵宾票"},
       {0, 0, 0, 0}},
      {"market-price types only",
       "<MarketPriceFlg>Y</MarketPriceFlg>",
       false,
       {"儿童票", "学生票", "普通票"},
       {0, 0, 0}},
      {"the screen list without its second name for a payment other than a card",
       "<MarketPriceFlg>N</MarketPriceFlg>" + screen,
       false,
       {"学生票", "普通票"},
       {0, 0}},
      {"the screen list without its first name for a card",
       "<MarketPriceFlg>N</MarketPriceFlg>" + screen,
       true,
       {"儿童票", "普通票"},
       {0, 0}},
      {"pre-filled: discount types up to the allowance, then the rest",
       "<MarketPriceFlg>Y</MarketPriceFlg><TicketTypeAutoSelect>Y</TicketTypeAutoSelect>",
       false,
       {"儿童票", "学生票", "普通票"},
       {2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.settings);
    VTTicketTypeTable t;
    t.applyPrices(*priceAnswer(2, answer), c.card, std::string("2026-12-14"), 3);
    EXPECT_EQ(names(t), c.offered);
    EXPECT_EQ(t.nums(), c.prefilled);
    EXPECT_EQ(t.maxDisTkts(), 2);
  }
}

TEST_F(TicketTypeTable, ADiscountDayKeepsTheDearestOfEachKind) {
  // 2026-12-14 is a Monday, "1" in the operator's week.
  settings(
      "<MarketPriceFlg>N</MarketPriceFlg><ScreenMBCTickeTypeForDiscount screen=\"Y\"><Date>1</Date>"
      "</ScreenMBCTickeTypeForDiscount>");
  VTTicketTypeTable t;
  t.applyPrices(*priceAnswer(2, {{"普通票", "45", "N", 0},
                                 {"学生票", "30", "Y", 0},
                                 {"贵宾票", "80", "N", 0},
                                 {"儿童票", "30", "Y", 0}}),
                false, std::string("2026-12-14"), 2);
  EXPECT_EQ(names(t), (std::vector<std::string>{"儿童票", "贵宾票"}));
  t.applyPrices(*priceAnswer(2, {{"普通票", "45", "N", 0}, {"学生票", "30", "Y", 0}}), false,
                std::string("2026-12-15"), 2);
  EXPECT_EQ(names(t), (std::vector<std::string>{"学生票", "普通票"}));
}

TEST_F(TicketTypeTable, DearestOfEachKindAndTheOperatorsWeek) {
  auto doc = priceAnswer(0, {{"a", "30", "Y", 0},
                             {"b", "20", "N", 0},
                             {"c", "30", "Y", 0},
                             {"d", "10", "N", 0},
                             {"e", "99", "", 0}});
  auto kept = VTTicketTypeTable::getMaxPricByTickeTypes(
      doc->valueForKeyPath("section.ticket[]").asList().value_or(VTXMLElementList{}));
  std::vector<std::string> keptNames;
  for (const auto& e : kept) keptNames.push_back(e->attributeForName("name").value_or(""));
  // The later of equal prices wins and moves to the end; no flag, no place.
  EXPECT_EQ(keptNames, (std::vector<std::string>{"b", "c"}));
  const std::pair<int, const char*> week[] = {{1, "7"}, {2, "1"}, {4, "3"},
                                              {7, "6"}, {0, "0"}, {8, "0"}};
  for (auto [system, operatorDay] : week)
    EXPECT_EQ(VTTicketTypeTable::getChinaWeekForSystemWeek(system), operatorDay) << system;
}

// A price is the decimal number it is, as the goods checkout reads it; one that names no amount
// payable in fen is kept as it was written and refused, never taken as 0 or cut to the fen.
TEST_F(TicketTypeTable, PricesAreReadAsDecimalNumbersAndOthersAreRefused) {
  struct Case {
    const char* price;
    std::optional<int64_t> cents;  // nothing: unreadable
  } cases[] = {
      {"45", 4500},      {"45.50", 4550},   {" 45.5 ", 4550}, {"4.5E1", 4500},
      {"4.55e+1", 4550}, {"4500E-2", 4500}, {"45.005", {}},   {"4.5005E1", {}},
      {"四十五", {}},    {"", {}},          {"45元", {}},     {"1E100", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price);
    auto t = table(0, {{"普通票", c.price, "N", 0}}, 1);
    ASSERT_EQ(t.types().size(), 1u);  // offered either way, with what it says
    const auto& type = *t.types()[0];
    ASSERT_TRUE(t.plus(0, 1));
    auto refusal = VTTicketType::unreadablePriceRefusal(t.chosenTickets());
    if (c.cents) {
      EXPECT_EQ(type.price, *c.cents);
      EXPECT_FALSE(type.unreadablePrice);
      EXPECT_FALSE(refusal);
    } else {
      EXPECT_EQ(type.unreadablePrice, std::string(c.price));
      EXPECT_EQ(refusal, "票类“普通票”的价格“" + std::string(c.price) + "”无法识别，暂不能结算！");
    }
  }
  // Types differing past the fen are not one type.
  auto t = table(0, {{"普通票", "45.00", "N", 0}, {"普通票", "45.001", "N", 0}}, 1);
  ASSERT_EQ(t.types().size(), 2u);
  EXPECT_FALSE(t.types()[0]->isEqual(*t.types()[1]));
}

// The dearest of a kind by the exact price; a price that names no amount in fen never displaces
// one that can be paid.
TEST_F(TicketTypeTable, TheDearestOfAKindIsChosenByTheExactPrice) {
  struct Case {
    const char* name;
    std::vector<Type> candidates;
    const char* kept;
  } cases[] = {
      {"an exponent above a plain price", {{"a", "4.5E1", "N", 0}, {"b", "44.99", "N", 0}}, "a"},
      {"a plain price above an exponent", {{"a", "44.99", "N", 0}, {"b", "4.5E1", "N", 0}}, "b"},
      {"a fen apart", {{"a", "45.01", "N", 0}, {"b", "45.00", "N", 0}}, "a"},
      {"past the fen, after", {{"a", "45.00", "N", 0}, {"b", "45.005", "N", 0}}, "a"},
      {"past the fen, before", {{"a", "45.005", "N", 0}, {"b", "45.00", "N", 0}}, "b"},
      {"no number", {{"a", "45", "N", 0}, {"b", "九十", "N", 0}}, "a"},
      {"none readable: the later", {{"a", "x", "N", 0}, {"b", "45.001", "N", 0}}, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = priceAnswer(0, c.candidates);
    auto kept = VTTicketTypeTable::getMaxPricByTickeTypes(
        doc->valueForKeyPath("section.ticket[]").asList().value_or(VTXMLElementList{}));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->attributeForName("name"), c.kept);
  }
}

TEST_F(TicketTypeTable, ChosenTypesFoldToTheTop) {
  auto t =
      table(0, {{"儿童票", "25", "N", 0}, {"学生票", "30", "N", 0}, {"普通票", "45", "N", 0}}, 3);
  EXPECT_EQ(t.rowCount(), 1);  // folded with nothing chosen: one row
  ASSERT_TRUE(t.plus(1, 3));
  ASSERT_TRUE(t.plus(2, 3));
  ASSERT_TRUE(t.plus(2, 3));
  t.sort();
  EXPECT_EQ(names(t), (std::vector<std::string>{"普通票", "学生票", "儿童票"}));
  EXPECT_EQ(t.nums(), (std::vector<int64_t>{2, 1, 0}));
  EXPECT_EQ(t.foldNum(), 2);
  EXPECT_EQ(t.rowCount(), 2);
  t.setExtends(true);
  EXPECT_EQ(t.rowCount(), 3);
  EXPECT_EQ(VTTicketTypeTable().rowCount(), 1);  // the reload row
}

}  // namespace
