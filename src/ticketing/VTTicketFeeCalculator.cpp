/*
 * Picks the booking fee for a payment method in three exclusive branches, writes it into the
 * order's fee fields and returns the line to show. Each branch sets isFixedFee, so a later call
 * undoes a fixed fee an earlier one set.
 */
#include "src/ticketing/VTTicketFeeCalculator.h"

VTTicketFeeCalculator::Line VTTicketFeeCalculator::apply(
    VTTicketOrder& order, int64_t method, int64_t fixedFee, const VTTicketFee& cinemaFee,
    const std::optional<std::string>& cinemaFeeType) {
  if ((method == VTPaymentMethodAlipayApp || method == VTPaymentMethodAlipayWeb) && fixedFee > 0) {
    order.isFixedFee = true;
    order.fixedFee = fixedFee;
    order.unreadableTicketFee.reset();  // the cinema's fee is not charged
    order.ticketFeeType = "T";
    return {"每张影票" + VTYuanText(fixedFee) + "元  （手续费）", true};
  }
  if (method == VTPaymentMethodVoucher) {
    order.isFixedFee = false;
    order.fixedFee = 0;
    order.setTicketFee({});
    return {"无手续费", false};
  }
  order.isFixedFee = false;
  order.setTicketFee(cinemaFee);
  // The cinema's own fee type again, after a fixed-fee method had set "T".
  order.ticketFeeType = cinemaFeeType;
  // Checked before the zero test, since an unreadable fee may carry zero cents and would otherwise
  // read as no fee.
  if (cinemaFee.unreadable) return {"价格有误", true};
  if (cinemaFee.cents == 0) return {"无手续费", false};
  return {order.ticketFeeType == "T" ? "每张影票" + VTYuanText(order.ticketFee) + "元 （手续费）"
                                     : VTYuanText(order.ticketFee) + "元  （手续费）",
          true};
}
