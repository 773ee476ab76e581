#pragma once
// A card opening and its payment: what binding the new card and its confirmation text message
// need, and those two steps, shared by the application screen and the card list. From the moment
// its payment is created, before the wallet is handed the order, the opening is kept on the
// device for the account that pays, until its card is bound or the payment service reports the
// payment not paid, failed or refunded; an opening still kept is finished by that account's card
// list on its next visit. Its card password is kept in the credential store only, never in
// preferences, a file or a log line.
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
  // Kept as the wallet was handed the order, whose answer has not come: the customer may have
  // left the wallet without paying, so a payment found closed with nothing taken ends it quietly.
  bool awaitsWallet = false;

  // The confirmation text message of the new card; a failed one is sent once more when
  // `repeat` allows it. The customer is never told its outcome.
  void sendMessage(const std::string& cardNum, std::function<bool()> repeat) const;
  // Binds the new card to `account`; posts "kVTNotificationMemberCardChange" on every answer.
  // Bound, the opening is no longer kept; not bound, it stays kept with the card's number, so
  // that the card list binds it later without a second text message.
  void bind(const std::string& cardNum, std::function<void(bool bound)> handler) const;
  // The result screen's parameters, with the opening's payment id ("paymentId") beside the
  // screen's own, so that a binding made there ends it.
  rg::ValueDict resultParameters(const std::string& cardNum, bool bound) const;

  // Keeps a pending opening for its account; false when any part could not be stored.
  static bool keep(const VTMemberCardOpening& opening);
  // The openings kept for an account, oldest first; none that has ended. `busy` tells that the
  // credential store was only busy: their card passwords could not be read, nor any opening it
  // alone keeps, though they may all be there; none of them is to be finished or told as lost.
  static std::vector<VTMemberCardOpening> kept(const std::string& account, bool* busy = nullptr);
  // The opening needs nothing more: its card is bound, or its payment is known not paid, failed
  // or refunded. Its record is marked ended in each copy that can be written, and dropped once
  // both are: a copy left behind (a keyring unreachable, preferences not written) is never told
  // or finished again, and is dropped when it is next read.
  static void end(const std::string& account, int64_t paymentId);
  // The card `cardNum` was bound to `account` by hand: the kept opening of that payment (when
  // known, else 0), or whose card that is, ends as a binding after the payment ends it.
  static void boundByHand(const std::string& account, int64_t paymentId,
                          const std::string& cardNum);
  // What the payment service says of a payment the wallet reported not made (cancelled or
  // failed), asked once and at once: not paid (still open, or closed with nothing taken), paid, or
  // not known (no answer, a refusal, a refund under way).
  enum class Payment { NotPaid, Paid, Unknown };
  static void askWhetherPaid(int64_t paymentId, std::function<void(Payment)> handler);
  // Whether the poller's report (paid, ask the user, refund) ends the opening without a card:
  // the payment failed or was refunded, and the poller has told the customer.
  static bool endsWithoutCard(bool paid, bool ask, bool refund) { return !paid && !ask && refund; }
};
