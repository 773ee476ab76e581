#pragma once
// Goods card holds whose outcome the device has yet to learn, kept per account until an answer
// tells it or the customer lets them go. A hold is kept before it is sent: its order stored at
// status 7, the room of its end taken (a file of fixed size in the documents folder, written over
// in place when it ends, so that a disk filled meanwhile still takes the end; only a regular file
// of that folder itself is one, what else lies there is set aside), the order's name
// and what the customer is told of it (cinema, card tail, amount) in the preferences and, with
// its card password and token, in the credential store.
//
// Whatever survives of a kept hold finds it: the preferences entry, the credential entry, or the
// stored order of unknown outcome. It is sent again only when its order and its secret are both
// found and match; the rest are told of. One whose order or secret is only out of reach (the
// store could not be opened, or the credential store is only busy) waits: it is neither told as
// one that cannot be sent again nor let go, until the device can keep records again.
//
// A hold ends paid (2) or let go (8: refused on its first send, never sent, or let go by the
// customer). Its end is written to every copy that can take it: the room of its end; its stored
// order; a note in the preferences, among the account's last ends, in place of its entry there;
// and its credential entry. The entry and the room of its end are dropped once the stored order
// and the note hold the end; otherwise the entry keeps the end without the secret. A copy found
// after any copy holds its end takes the end, and is dropped or silenced without a word: an entry
// or a keyring item coming back, a stored order of unknown outcome brought back by an older copy of
// the store or carried from one set aside. So nothing of an ended hold is sent or told again, and a
// hold whose paid screen was shown is never told as of unknown outcome. An entry whose order is not
// found, and that no copy says has ended, is still told of.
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
  // not be kept; the order is stored first, then the room of its end is taken, and nothing more
  // is kept when either fails.
  static bool keep(VTGoodsOrder& order, const std::string& cardPass,
                   const std::optional<std::string>& refusal = std::nullopt);
  // A hold that could not be kept and was never sent: it ends let go, in every copy that can
  // take that, whether or not its order can be stored so.
  static void abandon(VTGoodsOrder& order);
  // Once an answer has told what the hold made: when its order is in a final state (paid, let
  // go), the hold ends so in every copy that can take it; otherwise every part of it stays kept.
  static void forget(VTGoodsOrder& order);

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
    // Set when what it needs is only out of reach for now: the store could not be opened (no
    // room, a carry owed) or the credential store is only busy. Its order and secret may well be
    // there: it is neither sent nor let go until the device can keep records again.
    bool waits = false;
  };
  // The account's kept holds, oldest first; those found only as stored orders last. A copy of a
  // hold that has ended is not among them: it takes the end (see above). When the account keeps
  // any and the store could not be opened at the start, it is tried once more first.
  static std::vector<Kept> kept(const std::string& account);
  // The customer lets a kept hold go: the room of its end and its stored order, if found, take
  // that, then it ends so in every copy that can take it. False, with all of it still kept, when
  // there is no store to look for its order in, or when the room of its end could not take it
  // (none was taken: kept by an earlier version) and the store cannot be read or that order
  // could not be stored so.
  static bool forget(const std::string& account, const rg::Value& id);
};
