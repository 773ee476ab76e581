#pragma once
// Goods card holds whose outcome the device has yet to learn, kept per account until an answer
// tells it or the customer lets them go. A hold is kept before it is sent: its order stored at
// status 7, the order's name and what the customer is told of it (cinema, card tail, amount) in
// the preferences and, with its card password and token, in the credential store.
//
// Whatever survives of a kept hold finds it: the preferences entry, the credential entry, or the
// stored order of unknown outcome. It is sent again only when its order and its secret are both
// found and match; the rest are told of. A hold ends by its order's final state: paid (2), or let
// go (8: refused on its first send, never sent, or let go by the customer). Its entries are
// dropped only once that state is stored, and an entry that could not be dropped then (a keyring
// out of reach, refusing deletes) is dropped when it is found again, never sent or told of: its
// order, found in a final state, silences it. An entry whose order is not found is still told of.
//
// A kept hold names its order by the order's fingerprint, not by the store's record id alone: a
// store made anew (its file deleted or unreadable) numbers its records from 1 again, and another
// account's order must never answer for it. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "src/goods/VTGoodsOrder.h"

// What the customer is told of a kept hold, from what the device still knows of it.
struct VTGoodsHoldFacts {
  std::string cinemaName, cardTail;
  std::optional<int64_t> totalCents;

  static VTGoodsHoldFacts of(const VTGoodsOrder& order);
  // "（银幕港天河影城，会员卡尾号001，共￥32.00）", leaving out what is not known; empty when
  // nothing is.
  std::string said() const;
};

class VTGoodsKeptHolds {
 public:
  // Keeps `order`'s hold for its account (`phoneUserName`), replacing what was kept of it, with
  // the password and the order's token it is sent with. `refusal`: the service refused it when
  // it was sent again, so it is not sent again (the customer decides). False when any part could
  // not be kept; the order is stored first, and nothing else is kept when that fails.
  static bool keep(VTGoodsOrder& order, const std::string& cardPass,
                   const std::optional<std::string>& refusal = std::nullopt);
  // A hold that could not be kept and was never sent: its order is stored as let go, and
  // whatever part of it was kept goes, even when that store fails.
  static void abandon(VTGoodsOrder& order);
  // Once an answer has told what the hold made: kept no more, if its order's last store put it in
  // its final state (paid, let go); otherwise every part of it stays kept.
  static void forget(const VTGoodsOrder& order);

  struct Kept {
    rg::Value id;  // what forget(account, id) takes
    VTGoodsHoldFacts facts;
    // Set when it can be sent again as it was: its stored order (checked to be the one kept,
    // of this account) with its token, and the password.
    VTGoodsOrderPtr order;
    std::string cardPass;
    // Why it cannot, otherwise: the service's refusal of it sent again; none when its order or
    // its secret is gone or unreadable, or its order is another.
    std::optional<std::string> refusal;
  };
  // The account's kept holds, oldest first; those found only as stored orders last.
  static std::vector<Kept> kept(const std::string& account);
  // The customer lets a kept hold go: its stored order, if found, is stored as let go, then it is
  // kept no more. False, with all of it still kept, when that order could not be stored.
  static bool forget(const std::string& account, const rg::Value& id);
};
