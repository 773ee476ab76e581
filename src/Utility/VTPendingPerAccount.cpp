/*
 * Keeps each account's pending records in two places: the preferences hold a dictionary of account
 * to a list of field dictionaries, and the credential store holds one item per account mapping a
 * record's id text to a JSON entry with its fields and secret. keep writes the credential entry
 * first and then the preferences record. kept reads the entries, pairs them with the preferences
 * records by id, and appends the entries that have no record. forget drops the record and then
 * always asks the credential store too. records and storeRecords read and rewrite the whole
 * preferences dictionary on every change.
 */
#include "src/Utility/VTPendingPerAccount.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Preferences.h"
#include "platform/store/CredentialStore.h"

using namespace rg;

namespace {

// A credential entry: {"fields": {...}, "secret": "..."}. Anything else is an earlier version's
// entry, the secret as it stands.
struct Entry {
  // Null when the text was not a JSON dictionary with a dictionary "fields" and a text "secret";
  // secret then holds the whole text.
  std::optional<ValueDict> fields;
  std::string secret;
};

std::string writeEntry(const ValueDict& fields, const std::string& secret) {
  return json::write(Value(ValueDict{{"fields", Value(fields)}, {"secret", Value(secret)}}));
}

// Any text that fails the shape check comes back whole as the secret: "{\"cardPass\":\"258369\"}"
// parses as a dictionary but has no "fields", so that whole text is the secret.
Entry readEntry(const std::string& text) {
  if (auto v = json::parse(text); v && v->isDict()) {
    const Value& fields = (*v)["fields"];
    const Value& secret = (*v)["secret"];
    if (fields.isDict() && secret.isText()) return {fields.asDict(), secret.asString()};
  }
  return {std::nullopt, text};
}

}  // namespace

VTPendingPerAccount::VTPendingPerAccount(std::string preferencesKey, std::string itemPrefix,
                                         std::string idKey)
    : preferencesKey_(std::move(preferencesKey)),
      itemPrefix_(std::move(itemPrefix)),
      idKey_(std::move(idKey)) {}

ValueArray VTPendingPerAccount::records(const std::string& account) const {
  const Value all = Preferences::standard().objectForKey(preferencesKey_);
  // A missing key or a missing account reads as a non-array value, which gives an empty list.
  const Value& list = all[account];
  return list.isArray() ? list.asArray() : ValueArray{};
}

bool VTPendingPerAccount::storeRecords(const std::string& account, ValueArray list) const {
  auto& prefs = Preferences::standard();
  Value all = prefs.objectForKey(preferencesKey_);
  // Every account's list is written back, with only this account's list changed.
  auto& dict = all.mutableDict();
  if (list.empty())
    dict.erase(account);
  else
    dict[account] = Value(std::move(list));
  // Emptying the last account removes the key itself, so no empty dictionary is left in the
  // preferences.
  if (dict.empty())
    prefs.removeObject(preferencesKey_);
  else
    prefs.setObject(preferencesKey_, all);
  // The result is whether the preferences could be written out.
  return prefs.synchronize();
}

bool VTPendingPerAccount::keep(const std::string& account, const ValueDict& fields,
                               const std::string& secret) const {
  const auto found = fields.find(idKey_);
  if (account.empty() || found == fields.end() || found->second.asString().empty()) return false;
  // The entry is written before the preferences record, so a record whose preferences write fails
  // can still be found through the entry.
  const bool stored = keepEntry(account, fields, secret);
  if (!stored) log("WARN", "pending record of " + preferencesKey_ + " not in the credential store");
  // keepRecord runs even when the entry failed, because it is evaluated first; the result is false
  // if either write failed.
  return keepRecord(account, fields) && stored;
}

bool VTPendingPerAccount::keepEntry(const std::string& account, const ValueDict& fields,
                                    const std::string& secret) const {
  const auto found = fields.find(idKey_);
  // A missing id field gives "", which is refused just below.
  const std::string id = found == fields.end() ? "" : found->second.asString();
  if (account.empty() || id.empty()) return false;
  auto secrets = store::CredentialStore::shared();
  if (!secrets) return false;
  Error error;
  // A failed read sets error and leaves items empty, and the check below then stops the write.
  auto items = secrets->readDictionary(item(account), &error).value_or(store::CredentialDict{});
  // An entry with the same id text is replaced.
  items[id] = writeEntry(fields, secret);
  // An item that could not be read is not overwritten: it holds the account's other records.
  return error.domain.empty() && secrets->write(item(account), items, &error);
}

bool VTPendingPerAccount::keepRecord(const std::string& account, const ValueDict& fields) const {
  const auto found = fields.find(idKey_);
  const std::string id = found == fields.end() ? "" : found->second.asString();
  if (account.empty() || id.empty()) return false;
  ValueArray list = records(account);
  // Replacing moves the record to the end: ids [7, 42, 9] kept again with 42 become [7, 9, 42].
  std::erase_if(list, [&](const Value& v) { return v[idKey_].asString() == id; });
  list.push_back(Value(fields));
  return storeRecords(account, std::move(list));
}

std::vector<VTPendingPerAccount::Record> VTPendingPerAccount::kept(const std::string& account,
                                                                   bool* busy) const {
  std::vector<Record> out;
  // Stays false unless a read actually reports a busy store.
  if (busy) *busy = false;
  if (account.empty()) return out;
  store::CredentialDict entries;
  if (auto credentials = store::CredentialStore::shared()) {
    Error error;
    // On a failed read, entries stays empty, so preferences records come back with empty secrets
    // and no entry-only records.
    entries = credentials->readDictionary(item(account), &error).value_or(entries);
    if (busy) *busy = store::isCredentialStoreBusy(error);
  }
  for (const Value& v : records(account)) {
    if (!v.isDict()) continue;
    Record r{v.asDict(), "", std::nullopt};
    // Records and entries are matched by the text of the id field, so a record whose paymentId is
    // the number 42 finds the entry under "42".
    if (auto e = entries.find(v[idKey_].asString()); e != entries.end()) {
      Entry entry = readEntry(e->second);
      r.secret = std::move(entry.secret);
      r.entryFields = std::move(entry.fields);
      // Erased, so the loop below sees only entries that have no preferences record.
      entries.erase(e);
    }
    out.push_back(std::move(r));
  }
  // Left only in the credential store: its preferences were lost.
  for (const auto& [id, text] : entries) {
    Entry e = readEntry(text);
    ValueDict fields = e.fields.value_or(ValueDict{});
    // emplace leaves an id already in the entry's fields as it is; an earlier version's entry gets
    // only this id.
    fields.emplace(idKey_, Value(id));
    // entryFields stays null for an earlier version's entry.
    out.push_back({std::move(fields), std::move(e.secret), std::move(e.fields)});
  }
  return out;
}

bool VTPendingPerAccount::forget(const std::string& account, const Value& id) const {
  // Both removals always run, so a record whose preferences were lost is still dropped from the
  // credential store.
  const bool dropped = forgetRecord(account, id);
  // Asked even when the preferences had none: they may have been lost while it stayed here.
  return forgetEntry(account, id) && dropped;
}

bool VTPendingPerAccount::forgetRecord(const std::string& account, const Value& id) const {
  const std::string key = id.asString();
  // With no account or id, there is nothing to drop, so this counts as success.
  if (account.empty() || key.empty()) return true;
  ValueArray list = records(account);
  const auto before = list.size();
  std::erase_if(list, [&](const Value& v) { return v[idKey_].asString() == key; });
  // The preferences are rewritten only when a record was actually removed.
  return list.size() == before || storeRecords(account, std::move(list));
}

bool VTPendingPerAccount::forgetEntry(const std::string& account, const Value& id) const {
  const std::string key = id.asString();
  if (account.empty() || key.empty()) return true;
  auto secrets = store::CredentialStore::shared();
  if (!secrets) return true;
  Error error;
  auto items = secrets->readDictionary(item(account), &error);
  // A read that reports an error fails, and the item is left as it stands.
  if (!error.domain.empty()) return false;
  // With no item, or no entry of that id, there is nothing to drop.
  if (!items || !items->erase(key)) return true;
  // Dropping the last entry removes the whole item instead of writing an empty one.
  return items->empty() ? secrets->remove(item(account)) : secrets->write(item(account), *items);
}
