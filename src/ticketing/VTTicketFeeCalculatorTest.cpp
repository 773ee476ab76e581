// The booking fee per payment method: the operator's fixed fee for the wallet, none for vouchers,
// the cinema's own fee and fee type otherwise, and the line that shows it.
#include "src/ticketing/VTTicketFeeCalculator.h"

#include <gtest/gtest.h>

namespace {

// A cinema fee with an amount and no unreadable text, as every case of the first two tests uses.
VTTicketFee cinemaFee(int64_t cents) { return {cents, std::nullopt}; }

TEST(TicketFeeCalculator, FeePerPaymentMethod) {
  struct Case {
    const char* name;
    int64_t method;
    int64_t fixedFee, cinemaFee;
    std::optional<std::string> cinemaFeeType;
    // Expected.
    bool isFixedFee;
    int64_t orderFixedFee, ticketFee;
    std::optional<std::string> feeType;
    std::string text;
    bool charged;
  };
  const std::optional<std::string> perTicket("T"), perOrder("O");
  // In the voucher case the fee type stays "T" from the starting order although the cinema's type
  // is "O", since that branch writes no fee type.
  const Case cases[] = {
      {"the wallet app with the operator's fixed fee", VTPaymentMethodAlipayApp, 250, 300, perOrder,
       true, 250, 99, perTicket, "每张影票2.50元  （手续费）", true},
      {"the wallet's web page likewise", VTPaymentMethodAlipayWeb, 250, 300, perOrder, true, 250,
       99, perTicket, "每张影票2.50元  （手续费）", true},
      {"the wallet without a fixed fee: the cinema's fee per order", VTPaymentMethodAlipayApp, 0,
       300, perOrder, false, 7, 300, perOrder, "3.00元  （手续费）", true},
      {"vouchers: no fee, the fee type left", VTPaymentMethodVoucher, 250, 300, perOrder, false, 0,
       0, perTicket, "无手续费", false},
      {"cash: the cinema's fee per ticket", VTPaymentMethodCash, 250, 300, perTicket, false, 7, 300,
       perTicket, "每张影票3.00元 （手续费）", true},
      {"a member card: the cinema's type again after a fixed fee", -1, 250, 300, perOrder, false, 7,
       300, perOrder, "3.00元  （手续费）", true},
      {"no fee at the cinema", VTPaymentMethodCash, 250, 0, perTicket, false, 7, 0, perTicket,
       "无手续费", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VTTicketOrder order;  // as a fixed-fee method left it
    // The starting values 7, 99 and "T" are markers: an expected fixedFee of 7 shows a branch left
    // fixedFee alone, and a ticketFee of 99 shows the fixed-fee branch did not touch the cinema
    // fee.
    order.isFixedFee = true;
    order.fixedFee = 7;
    order.ticketFee = 99;
    order.ticketFeeType = perTicket;
    const auto line = VTTicketFeeCalculator::apply(order, c.method, c.fixedFee,
                                                   cinemaFee(c.cinemaFee), c.cinemaFeeType);
    EXPECT_EQ(order.isFixedFee, c.isFixedFee);
    EXPECT_EQ(order.fixedFee, c.orderFixedFee);
    EXPECT_EQ(order.ticketFee, c.ticketFee);
    EXPECT_EQ(order.ticketFeeType, c.feeType);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.charged, c.charged);
  }
}

TEST(TicketFeeCalculator, TheFeeEntersTheTotal) {
  VTTicketOrder order;
  for (int i = 0; i < 2; ++i) {
    auto t = std::make_shared<VTTicketType>();
    t->price = 4500;
    order.ticketTypes.push_back(t);
  }
  // Two tickets at 4500 cents make 9000; the totals add 2 × 250 for the wallet's fixed fee, 300
  // once for cash with type "O", 2 × 300 with "T", and nothing for vouchers.
  VTTicketFeeCalculator::apply(order, VTPaymentMethodAlipayApp, 250, cinemaFee(300),
                               std::string("O"));
  EXPECT_EQ(order.totalPrice(), 9500);
  VTTicketFeeCalculator::apply(order, VTPaymentMethodCash, 250, cinemaFee(300), std::string("O"));
  EXPECT_EQ(order.totalPrice(), 9300);
  VTTicketFeeCalculator::apply(order, VTPaymentMethodCash, 250, cinemaFee(300), std::string("T"));
  EXPECT_EQ(order.totalPrice(), 9600);
  VTTicketFeeCalculator::apply(order, VTPaymentMethodVoucher, 250, cinemaFee(300),
                               std::string("T"));
  EXPECT_EQ(order.totalPrice(), 9000);
}

// A cinema fee that names no amount is shown as such and makes the order refused while it is the
// fee charged; a fixed fee or vouchers charge no cinema fee, so nothing is refused then.
TEST(TicketFeeCalculator, AnUnreadableCinemaFeeIsShownAndRefusedWhileItIsCharged) {
  // One order runs through all four cases in turn, so each case starts from the fees the previous
  // one wrote; the fixed-fee case thus checks that the unreadable fee earlier cases set is
  // cleared.
  VTTicketOrder order;
  auto t = std::make_shared<VTTicketType>();
  t->price = 4500;
  order.ticketTypes = {t};
  const VTTicketFee unreadable{0, std::string("3.505")};
  const std::string refusal = "影院手续费“3.505”无法识别，暂不能结算！";
  struct Case {
    const char* name;
    int64_t method, fixedFee;
    const char* text;
    std::optional<std::string> refused;
    std::optional<int64_t> total;
  } cases[] = {
      {"cash", VTPaymentMethodCash, 250, "价格有误", refusal, 4500},
      {"the wallet without a fixed fee", VTPaymentMethodAlipayApp, 0, "价格有误", refusal, 4500},
      {"the wallet with the fixed fee", VTPaymentMethodAlipayApp, 250, "每张影票2.50元  （手续费）",
       std::nullopt, 4750},
      {"vouchers", VTPaymentMethodVoucher, 250, "无手续费", std::nullopt, 4500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line =
        VTTicketFeeCalculator::apply(order, c.method, c.fixedFee, unreadable, std::string("O"));
    EXPECT_EQ(line.text, c.text);
    // ticketFee stays 0 throughout: the cinema fee written carries 0 cents, and the fixed-fee
    // branch leaves the value an earlier case wrote.
    EXPECT_EQ(order.ticketFee, 0);
    EXPECT_EQ(order.amountRefusal(), c.refused);
    // With one 4500-cent ticket the total is 4500 when no fee is charged, and 4500 plus one 250
    // fixed fee in the wallet case.
    EXPECT_EQ(order.totalPrice(), c.total);
  }
}

}  // namespace
