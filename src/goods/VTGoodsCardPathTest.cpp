// The figures of the goods card confirmation: the card's balance against the lines' total within
// a cent, as the card shows amounts; a short balance cannot pay (no top-up from the goods).
#include "src/goods/VTGoodsCardPath.h"

#include <gtest/gtest.h>

namespace {

TEST(GoodsCardPath, ConfirmationFigures) {
  const auto card =
      VTXMLDocument::documentWithXMLString(
          "<cardRelation><cardFacadeCd>6001000011112222</cardFacadeCd></cardRelation>")
          ->rootElement();
  struct Case {
    const char* name;
    std::string detail;
    int64_t total;
    bool covers;
    std::string balanceText, totalText;
  };
  const Case cases[] = {
      {"a balance that covers the total", "<balance>30.00</balance>", 3000, true, "￥30.00",
       "￥30.00"},
      {"a balance short by less than a cent", "<balance>29.996</balance>", 3000, true, "￥30.00",
       "￥30.00"},
      {"a balance short by a cent", "<balance>29.99</balance>", 3000, false, "￥29.99", "￥30.00"},
      {"no balance at all", "", 1, false, "￥0.00", "￥0.01"},
      {"a discount card shows points",
       "<balance>40</balance><upgradePolicyCd>5</upgradePolicyCd><gradeDiscount>80</gradeDiscount>",
       3000, true, "50.00点", "￥30.00 (37.50点)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto detail =
        VTXMLDocument::documentWithXMLString("<data><card>" + c.detail + "</card></data>");
    auto fill = VTGoodsCardPath::confirmation(card, detail, c.total);
    EXPECT_EQ(fill.cardNumber, "6001000011112222");
    EXPECT_EQ(fill.covers, c.covers);
    EXPECT_FALSE(fill.countCard);
    EXPECT_EQ(fill.balanceText, c.balanceText);
    EXPECT_EQ(fill.totalText, c.totalText);
    EXPECT_EQ(fill.whenShort, VTMemberConfirmViewController::WhenShort::Disable);
  }
}

}  // namespace
