#pragma once
// A card opening whose payment is made: what binding the new card and its confirmation text
// message need, and those two steps, shared by the application screen and the card list. From
// the moment the wallet reports the payment made (or cannot tell) the opening is kept on the
// device for the account that paid, until its card is bound or the payment service reports the
// payment failed or refunded; an opening still kept is finished by that account's card list on
// its next visit. Its card password is kept in the credential store only, never in preferences,
// a file or a log line.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "src/Utility/VTXMLDocument.h"

struct VTMemberCardOpening {
  int64_t paymentId = 0;
  std::string account;        // the signed-in account that paid; the card is bound to it
  VTXMLElementPtr cinema;     // the chosen cinema (`id`, `linkId`, `name`)
  std::string gradeDesc;      // the chosen grade's description
  std::string cardUserId;     // the holder's name as typed
  std::string mobile;         // the mobile number as typed
  bool sendsMessage = false;  // the cinema's configuration sends a text message on opening
  std::string cardPass;       // the card password as typed
  std::string cardNum;        // the new card's number once a binding of it failed; else empty

  // The confirmation text message of the new card; a failed one is sent once more when
  // `repeat` allows it. The customer is never told its outcome.
  void sendMessage(const std::string& cardNum, std::function<bool()> repeat) const;
  // Binds the new card to `account`; posts "kVTNotificationMemberCardChange" on every answer.
  // Bound, the opening is no longer kept; not bound, it stays kept with the card's number, so
  // that the card list binds it later without a second text message.
  void bind(const std::string& cardNum, std::function<void(bool bound)> handler) const;
  // The result screen's parameters.
  rg::ValueDict resultParameters(const std::string& cardNum, bool bound) const;

  // Keeps a pending opening for its account; false when any part could not be stored.
  static bool keep(const VTMemberCardOpening& opening);
  // The openings kept for an account, oldest first.
  static std::vector<VTMemberCardOpening> kept(const std::string& account);
  static void forget(const std::string& account, int64_t paymentId);
  // Whether the poller's report (paid, ask the user, refund) ends the opening without a card:
  // the payment failed or was refunded, and the poller has told the customer.
  static bool endsWithoutCard(bool paid, bool ask, bool refund) { return !paid && !ask && refund; }
};
