#include "src/Utility/VTPendingPerAccount.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Preferences.h"
#include "platform/store/CredentialStore.h"

using namespace rg;

VTPendingPerAccount::VTPendingPerAccount(std::string preferencesKey, std::string itemPrefix,
                                         std::string idKey)
    : preferencesKey_(std::move(preferencesKey)),
      itemPrefix_(std::move(itemPrefix)),
      idKey_(std::move(idKey)) {}

ValueArray VTPendingPerAccount::records(const std::string& account) const {
  const Value all = Preferences::standard().objectForKey(preferencesKey_);
  const Value& list = all[account];
  return list.isArray() ? list.asArray() : ValueArray{};
}

bool VTPendingPerAccount::storeRecords(const std::string& account, ValueArray list) const {
  auto& prefs = Preferences::standard();
  Value all = prefs.objectForKey(preferencesKey_);
  auto& dict = all.mutableDict();
  if (list.empty())
    dict.erase(account);
  else
    dict[account] = Value(std::move(list));
  if (dict.empty())
    prefs.removeObject(preferencesKey_);
  else
    prefs.setObject(preferencesKey_, all);
  return prefs.synchronize();
}

bool VTPendingPerAccount::keep(const std::string& account, const ValueDict& fields,
                               const std::string& secret) const {
  const auto found = fields.find(idKey_);
  const std::string id = found == fields.end() ? "" : found->second.asString();
  if (account.empty() || id.empty()) return false;
  bool stored = false;
  if (auto secrets = store::CredentialStore::shared()) {
    Error error;
    auto items = secrets->readDictionary(item(account), &error).value_or(store::CredentialDict{});
    items[id] = secret;
    // An item that could not be read is not overwritten: it holds the account's other secrets.
    stored = error.domain.empty() && secrets->write(item(account), items, &error);
  }
  ValueArray list = records(account);
  std::erase_if(list, [&](const Value& v) { return v[idKey_].asString() == id; });
  list.push_back(Value(fields));
  return storeRecords(account, std::move(list)) && stored;
}

std::vector<VTPendingPerAccount::Record> VTPendingPerAccount::kept(
    const std::string& account) const {
  std::vector<Record> out;
  if (account.empty()) return out;
  const ValueArray list = records(account);
  if (list.empty()) return out;
  store::CredentialDict secrets;
  if (auto credentials = store::CredentialStore::shared())
    secrets = credentials->readDictionary(item(account)).value_or(secrets);
  for (const Value& v : list) {
    Record r{v.asDict(), ""};
    if (auto s = secrets.find(v[idKey_].asString()); s != secrets.end()) r.secret = s->second;
    out.push_back(std::move(r));
  }
  return out;
}

void VTPendingPerAccount::forget(const std::string& account, const Value& id) const {
  const std::string key = id.asString();
  if (account.empty() || key.empty()) return;
  ValueArray list = records(account);
  const auto before = list.size();
  std::erase_if(list, [&](const Value& v) { return v[idKey_].asString() == key; });
  // Nothing kept under that id (the usual case once an answer came): the credential store, a
  // round trip to its service, is not asked.
  if (list.size() == before) return;
  storeRecords(account, std::move(list));
  auto secrets = store::CredentialStore::shared();
  if (!secrets) return;
  auto items = secrets->readDictionary(item(account));
  if (!items || !items->erase(key)) return;
  if (items->empty())
    secrets->remove(item(account));
  else
    secrets->write(item(account), *items);
}
