#pragma once
// The text message that confirms a bought or reserved ticket order to the number typed at the
// confirmation screen ("您已成功购买2张…的影票，开映时间：…，取票号：…，请提前到场取票观看!"). It
// goes through the phone service when the cinema allows messages of its kind (buying "fixTicket",
// reserving "resTicket") and a number is given, and once more when the first sending fails.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/Utility/VTXMLDocument.h"
#include "src/service/VTWebServiceRequest.h"
#include "src/ticketing/VTTicketOrder.h"

class VTTicketMessage : public std::enable_shared_from_this<VTTicketMessage> {
 public:
  // The message's parameters for `order` and its booking method, with the show as the screen
  // shows it and the number as typed ("+86" dropped); nothing without a booking method, when the
  // cinema does not allow the message or when the number is blank.
  static std::optional<VTParameters> parameters(const VTTicketOrder& order, int32_t bookingMethod,
                                                const std::shared_ptr<VTXMLDocument>& cinemaConfig,
                                                const std::string& phone,
                                                const std::string& showText);

  // Sends them, and once more after a failure; `holder` is kept until the last answer.
  void send(const VTParameters& parameters, std::shared_ptr<const void> holder);
  // 1 once the repeat has gone.
  int64_t sendingMsgTimes() const { return sendingMsgTimes_; }

 private:
  int64_t sendingMsgTimes_ = 0;
};
