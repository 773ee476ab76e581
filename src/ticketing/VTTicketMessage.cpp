/*
 * Builds the text message that confirms a ticket order and sends it through the global service.
 * `parameters` picks the wording and invoke type from the booking method, checks the cinema
 * configuration and the typed number, and assembles the request map. `send` posts the map, and
 * sends it once more when the first reply shows a failure, guarded by `sendingMsgTimes_`.
 */
#include "src/ticketing/VTTicketMessage.h"

#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTStringUtility.h"
#include "src/service/VTGlobalService.h"

using namespace rg;

std::optional<VTParameters> VTTicketMessage::parameters(
    const VTTicketOrder& order, int32_t bookingMethod,
    const std::shared_ptr<VTXMLDocument>& cinemaConfig, const std::string& typed,
    const std::string& showText) {
  std::string word, invocation;
  int kind = 0;
  // Booking maps to kind 2 and invoke type "resTicket", buying to kind 1 and "fixTicket"; the kind
  // is what allowSendingMessage checks against the cinema's configuration.
  if (bookingMethod == VTBookingMethodBook) {
    word = "预订";
    invocation = "resTicket";
    kind = 2;
  } else if (bookingMethod == VTBookingMethodBuy) {
    word = "购买";
    invocation = "fixTicket";
    kind = 1;
  }
  // Without a booking method there is no message of this kind to send.
  if (kind == 0) return std::nullopt;
  std::string phone = typed;
  if (!VTGlobal::allowSendingMessage(cinemaConfig, kind) ||
      !VTString::validateStringEqualToValid(phone))
    return std::nullopt;
  // Only a leading "+86" is cut, so "+8613800138000" becomes "13800138000"; a number without it is
  // sent as it stands.
  if (phone.rfind("+86", 0) == 0) phone = phone.substr(3);
  const std::string content = "您已成功" + word + std::to_string(order.ticketCount()) + "张" +
                              order.cinemaName.value_or("") + "的影票，开映时间：" + showText +
                              "，取票号：" + order.confirmationId.value_or("") +
                              "，请提前到场取票观看!";
  return VTParameters{{"cinemaLinkId", order.cinemaLinkId.value_or("")},
                      {"phoneNo", phone},
                      {"content", content},
                      {"invokeType", invocation},
                      {"specialIdentity", order.bookingId.value_or("")},
                      {"system", "手机调用"}};
}

void VTTicketMessage::send(const VTParameters& parameters, std::shared_ptr<const void> holder) {
  // The callback keeps `self` and `holder`, so this object and whatever `holder` owns live until
  // the reply arrives, even when the caller lets go of them.
  auto self = shared_from_this();
  VTGlobalService::sendMessageWithParameters(
      parameters, [self, parameters, holder](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                                             OptError error) {
        const bool ok = !error && doc && doc->valueForKeyPath("^result").text() == "0";
        // A reply counts as success only with no error, a document and a `^result` of "0". The
        // counter goes from 0 to 1 before the repeat, so the repeat's own failure returns here:
        // two sendings at most.
        if (ok || self->sendingMsgTimes_ != 0) return;
        self->sendingMsgTimes_ = 1;
        self->send(parameters, holder);
      });
}
