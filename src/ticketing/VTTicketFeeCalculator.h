#pragma once
// The booking fee of a ticket order for the payment method chosen at the confirmation screen, and
// the line that shows it.
//
// - Either wallet method with the operator's fixed fee: that fee per ticket, fee type "T".
// - Vouchers: no fee.
// - Anything else (a member card, cash, no method, a wallet without a fixed fee): the cinema's
//   own fee and fee type again, "T" per ticket, any other type once per order. A cinema fee that
//   names no amount shows "价格有误", and the order carries it so that it is refused at payment.
//
// Amounts are whole cents.
#include <cstdint>
#include <optional>
#include <string>

#include "src/ticketing/VTTicketOrder.h"

class VTTicketFeeCalculator {
 public:
  // The fee line: its text, and whether it is a charge (shown in red) or "无手续费".
  struct Line {
    std::string text;
    bool charged = false;
  };

  // Writes the fee of `method` (a payment method number; -1 for a member card or none) into the
  // order's `isFixedFee`, `fixedFee`, `ticketFee`, `unreadableTicketFee` and `ticketFeeType`.
  // `fixedFee` is the operator's, `cinemaFee` and `cinemaFeeType` the cinema's own.
  static Line apply(VTTicketOrder& order, int64_t method, int64_t fixedFee,
                    const VTTicketFee& cinemaFee, const std::optional<std::string>& cinemaFeeType);
};
