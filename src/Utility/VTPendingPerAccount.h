#pragma once
// What an account left pending on the device (a payment whose outcome it has yet to learn), kept
// until that account settles it. A record's fields live in the preferences under one key
// (account → list of dictionaries, oldest first); the credential store holds, in one item per
// account ("<item prefix>.<account>": record id → entry), each record's secret (a card password)
// together with a copy of its fields. The secret never reaches preferences, a file or a log line.
// A record is known by the text of its field `idKey`.
//
// Either copy alone finds a record: preferences lost (removed, or a data folder wiped while the
// keyring kept its items) or a credential item lost leave it pending, with what survived of it.
// An entry written by an earlier version holds the secret alone; its record still reads, with
// only its id when its preferences are gone. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class VTPendingPerAccount {
 public:
  VTPendingPerAccount(std::string preferencesKey, std::string itemPrefix, std::string idKey);

  struct Record {
    rg::ValueDict fields;  // holds `idKey`
    std::string secret;    // empty when none could be read
    // The credential entry's own copy of the fields, when it holds one: it may say more than the
    // preferences' copy when only the entry could be written last.
    std::optional<rg::ValueDict> entryFields;
  };

  // Keeps `fields` (replacing the account's record of the same id) and its secret; false when
  // any part could not be stored, or for no account or no id. The credential entry goes first,
  // so a stored record whose entry failed is still found.
  bool keep(const std::string& account, const rg::ValueDict& fields,
            const std::string& secret) const;
  // The account's records: those of the preferences oldest first, then those only the credential
  // store still holds. `busy` tells that the credential store was only busy: no secret and no
  // entry could be read, nor any record it alone holds, though they may all be there.
  std::vector<Record> kept(const std::string& account, bool* busy = nullptr) const;
  // Drops the account's record of that id from both places; false when it could not be dropped
  // from one that holds it.
  bool forget(const std::string& account, const rg::Value& id) const;

  // One copy alone: the credential entry (with the secret), or the preferences' record. Each is
  // false when that copy could not be written; dropping one that is not there succeeds.
  bool keepEntry(const std::string& account, const rg::ValueDict& fields,
                 const std::string& secret) const;
  bool keepRecord(const std::string& account, const rg::ValueDict& fields) const;
  bool forgetEntry(const std::string& account, const rg::Value& id) const;
  bool forgetRecord(const std::string& account, const rg::Value& id) const;

 private:
  rg::ValueArray records(const std::string& account) const;
  bool storeRecords(const std::string& account, rg::ValueArray list) const;
  std::string item(const std::string& account) const { return itemPrefix_ + "." + account; }

  std::string preferencesKey_, itemPrefix_, idKey_;
};
