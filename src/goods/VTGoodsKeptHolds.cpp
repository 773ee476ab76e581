#include "src/goods/VTGoodsKeptHolds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/store/ObjectStore.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTPendingPerAccount.h"
#include "src/Utility/VTStringUtility.h"

using namespace rg;

namespace {

// Per account: "record" the order's fingerprint (in what an earlier version kept, the store's
// record id alone, which names no order for certain), "recordID" where the order is stored, the
// facts told, "refused" once sending it again was refused, and "ended" (2 or 8) once it ended
// while a copy could not take that. The secret: password and token.
const VTPendingPerAccount& keptHolds() {
  static const VTPendingPerAccount kept("VTGoodsOpenCardHolds", "VTGoodsOpenCardHold", "record");
  return kept;
}

// Preferences: account → the account's last ended holds, oldest first, each {"record": its
// order's fingerprint, "status": 2 or 8}. Enough to outlast what can bring a copy of one back.
constexpr const char* kEndedKey = "VTGoodsEndedCardHolds";
constexpr size_t kEndsNoted = 20;

// Paid or let go: the hold needs nothing more, and no copy of it may be sent or told again.
bool ended(int32_t status) {
  return status == VTGoodsOrderStatusPaid || status == VTGoodsOrderStatusHoldLetGo;
}

// The room of a kept hold's end: a file of fixed size per hold, named by its order's fingerprint,
// made when the hold is kept and written over in place when it ends. The end then needs no room
// that a disk filled meanwhile no longer has, and whatever else of the hold is found later takes
// it. It holds one of three texts of one length: kept (7), paid (2) or let go (8). Only a regular
// file of the folder itself is one, never a link: what else lies there (a link to a file
// elsewhere saying "paid", a FIFO, a folder, a file of other bytes) says nothing of the hold and
// is set aside, logged, as is anything in the folder's place that is no folder.
namespace endSlot {

constexpr const char* kWhat = "end of a goods card hold";

std::string text(int32_t status) {
  char line[32];
  std::snprintf(line, sizeof line, "VTGoodsCardHoldEnd %04d\n", int(status));
  return line;
}

int64_t size() { return int64_t(text(0).size()); }

std::string folder() { return rg::paths::join(rg::paths::documentsDir(), "GoodsCardHoldEnds"); }

// None for a name that is no fingerprint (a record kept by an earlier version, or one altered).
std::optional<std::string> path(const std::string& name) {
  if (name.size() != 32 || !std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      }))
    return std::nullopt;
  return rg::paths::join(folder(), name);
}

// Whether `file` is there as a slot can be: a regular file of a slot's size. What is there and
// cannot be one is set aside.
bool serves(const std::string& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && st.st_size == size()) return true;
  rg::paths::setAsideUnserving(file, kWhat,
                               rg::paths::whyKeptFileCannotServe(file, size())
                                   .value_or("it holds " + std::to_string(st.st_size) +
                                             " bytes, not " + std::to_string(size())));
  return false;
}

// Written over in place: only a slot that serves, never one made or grown here.
bool write(const std::string& name, int32_t status) {
  const auto file = path(name);
  if (!file || !serves(*file)) return false;
  const std::string line = text(status);
  const int fd = ::open(file->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) == line.size() &&
            ::pwrite(fd, line.data(), line.size(), 0) == ssize_t(line.size()) &&
            ::fdatasync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// The folder of the slots, made when missing; what is in its place and is no folder (a file, a
// FIFO, a link even to a folder) is set aside first. False when there is none to write into.
bool ensureFolder() {
  const std::string dir = folder();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    if (!rg::paths::setAsideUnserving(dir, "folder of goods card hold ends",
                                      S_ISLNK(st.st_mode) ? "it is a link" : "it is no folder"))
      return false;
  }
  return rg::paths::createDirectories(dir);
}

// Made (kept, 7) when the hold is kept, or written back to kept when it is kept again.
bool make(const std::string& name) {
  const auto file = path(name);
  return file && ensureFolder() &&
         (write(name, VTGoodsOrderStatusHoldUnknown) ||
          rg::paths::writeFileAtomically(*file, text(VTGoodsOrderStatusHoldUnknown)));
}

// What it says; 0 when there is none, or it is no slot (then set aside).
int32_t read(const std::string& name) {
  const auto file = path(name);
  if (!file) return 0;
  const auto line = rg::paths::readKeptFile(*file, size(), kWhat, false, rg::paths::Links::Refuse);
  if (!line) return 0;
  for (const int32_t status :
       {VTGoodsOrderStatusHoldUnknown, VTGoodsOrderStatusPaid, VTGoodsOrderStatusHoldLetGo})
    if (*line == text(status)) return status;
  rg::paths::setAsideUnserving(*file, kWhat, "it holds no end");
  return 0;
}

void remove(const std::string& name) {
  if (const auto file = path(name)) ::unlink(file->c_str());
}

}  // namespace endSlot

// How the account's hold of that name ended, as noted; 0 when it is not.
int32_t notedEnd(const std::string& account, const std::string& name) {
  const Value all = Preferences::standard().objectForKey(kEndedKey);
  const Value& list = all[account];
  if (list.isArray())
    for (const Value& v : list.asArray())
      if (v["record"].asString() == name && ended(int32_t(v["status"].asInt())))
        return int32_t(v["status"].asInt());
  return 0;
}

// The account's notes rewritten: that name's note out, and, with a `status`, noted anew as the
// latest end. False when the preferences could not be written.
bool rewriteNote(const std::string& account, const std::string& name,
                 std::optional<int32_t> status) {
  auto& prefs = Preferences::standard();
  Value all = prefs.objectForKey(kEndedKey);
  auto& dict = all.mutableDict();
  ValueArray list = dict[account].isArray() ? dict[account].asArray() : ValueArray{};
  std::erase_if(list, [&](const Value& v) { return v["record"].asString() == name; });
  if (status) list.push_back(Value(ValueDict{{"record", Value(name)}, {"status", Value(*status)}}));
  if (list.size() > kEndsNoted) list.erase(list.begin(), list.end() - kEndsNoted);
  dict[account] = Value(std::move(list));
  prefs.setObject(kEndedKey, all);
  return prefs.synchronize();
}

// A hold kept (again) under that name has not ended: its note goes.
void unnoteEnd(const std::string& account, const std::string& name) {
  if (notedEnd(account, name)) rewriteNote(account, name, std::nullopt);
}

// How a kept record's copies say it ended; 0 when neither does.
int32_t markedEnd(const VTPendingPerAccount::Record& record) {
  for (const Value& v :
       {Value(record.fields), record.entryFields ? Value(*record.entryFields) : Value()}) {
    const auto status = int32_t(v["ended"].asInt());
    if (ended(status)) return status;
  }
  return 0;
}

// How the hold of that name ended as its note or the room of its end says; 0 when neither does.
int32_t endOf(const std::string& account, const std::string& name) {
  if (const int32_t noted = notedEnd(account, name)) return noted;
  const int32_t slot = endSlot::read(name);
  return ended(slot) ? slot : 0;
}

// The hold of `account` named `name` has ended at `status` (or its stored order's end, when that
// order holds one): written to every copy that can take it, the room of its end first. `order`:
// its stored order as this run holds it; none when the store gives none, `storeRead` saying
// whether it could be asked. The room of its end goes once its order and its note hold the end.
void endEverywhere(const std::string& account, const std::string& name, int32_t status,
                   VTGoodsOrder* order, bool storeRead) {
  bool storeTook = storeRead;  // nothing of it there to tell of it
  std::optional<int64_t> recordID;
  if (order && ended(order->status)) status = order->status;
  const bool slotTook = endSlot::write(name, status);
  if (order) {
    order->status = status;
    storeTook = order->persistence();
    recordID = order->recordID();
  }
  const bool noted = rewriteNote(account, name, status);
  if (noted) keptHolds().forgetRecord(account, Value(name));
  if (storeTook && noted) {
    if (!keptHolds().forgetEntry(account, Value(name)))
      log("WARN", "goods card hold ended: its credential entry is dropped when found again");
    endSlot::remove(name);
    return;
  }
  // Its secret goes; what it says of the end outweighs an older copy found with it.
  ValueDict mark{{"record", Value(name)}, {"ended", Value(status)}};
  if (recordID) mark["recordID"] = Value(*recordID);
  const bool marked = keptHolds().keepEntry(account, mark, "");
  const std::string missing = !storeTook && !noted ? "its order nor the preferences"
                              : !storeTook         ? "its order"
                                                   : "the preferences";
  log("WARN", "goods card hold ended, but not in " + missing +
                  (marked ? "; its credential entry says so" : " nor its credential entry") +
                  (slotTook ? "; the room of its end holds it" : ""));
}

// The account's stored order of the hold named `name`: by its record, or among the account's
// orders of unknown outcome. `readable` false when the store could not be asked.
VTGoodsOrderPtr orderOf(const std::string& account, const std::string& name, const Value& recordID,
                        bool& readable) {
  Error error;
  VTGoodsOrderPtr found;
  if (!recordID.isNull()) {
    found = VTGoodsOrder::storedOrder(recordID.asInt(), name, &error);
  } else {
    for (const int32_t status : {VTGoodsOrderStatusHoldUnknown, VTGoodsOrderStatusFailed})
      for (const auto& order : VTGoodsOrder::storedOrders(account, status, &error))
        if (order->fingerprint() == name) found = order;
  }
  readable = error.domain.empty();
  return found;
}

}  // namespace

VTGoodsHoldFacts VTGoodsHoldFacts::of(const VTGoodsOrder& order) {
  return {order.cinemaName.value_or(""), VTString::cardTail(order.memberCardFacadeCd.value_or("")),
          order.totalPrice};
}

std::string VTGoodsHoldFacts::said() const {
  std::string parts;
  auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : "，") + part; };
  if (!cinemaName.empty()) add(cinemaName);
  if (!cardTail.empty()) add("会员卡尾号" + cardTail);
  if (totalCents) add("共￥" + VTMoney::fromCents(*totalCents).decimalText());
  return parts.empty() ? "" : "（" + parts + "）";
}

bool VTGoodsKeptHolds::keep(VTGoodsOrder& order, const std::string& cardPass,
                            const std::optional<std::string>& refusal) {
  order.status = VTGoodsOrderStatusHoldUnknown;
  const auto record = order.persistence() ? order.recordID() : std::nullopt;
  if (!record) {
    log("WARN", "goods card hold not kept: its order is not stored");
    return false;
  }
  if (!endSlot::make(order.fingerprint())) {
    log("WARN", "goods card hold not kept: no room for its end");
    return false;
  }
  const VTGoodsHoldFacts facts = VTGoodsHoldFacts::of(order);
  ValueDict fields{{"record", Value(order.fingerprint())},
                   {"recordID", Value(*record)},
                   {"cinemaName", Value(facts.cinemaName)},
                   {"cardTail", Value(facts.cardTail)},
                   {"total", Value(order.totalPrice)}};
  if (refusal) fields["refused"] = Value(*refusal);
  const std::string secret = json::write(
      Value(ValueDict{{"cardPass", Value(cardPass)}, {"token", Value(order.token.value_or(""))}}));
  unnoteEnd(order.phoneUserName.value_or(""), order.fingerprint());
  if (keptHolds().keep(order.phoneUserName.value_or(""), fields, secret)) return true;
  log("WARN", "goods card hold of unknown outcome not fully kept");
  return false;
}

void VTGoodsKeptHolds::abandon(VTGoodsOrder& order) {
  // Never sent, so nothing of it can have been charged: it ends let go, and a copy of it that
  // stays (its order not stored so) says that, never to be sent.
  order.status = VTGoodsOrderStatusHoldLetGo;
  endEverywhere(order.phoneUserName.value_or(""), order.fingerprint(), order.status,
                order.recordID() ? &order : nullptr, true);
}

void VTGoodsKeptHolds::forget(VTGoodsOrder& order) {
  if (!ended(order.status)) {
    // Its entries alone make the next checkout send it again, with its token, and learn it.
    log("WARN", "goods card hold stays kept: its outcome is not known");
    return;
  }
  endEverywhere(order.phoneUserName.value_or(""), order.fingerprint(), order.status,
                order.recordID() ? &order : nullptr, true);
}

bool VTGoodsKeptHolds::forget(const std::string& account, const Value& id) {
  // Its order, out of reach without a store, may come back with it: nothing is let go unseen.
  if (!VTGoodsOrder::store()) {
    log("WARN", "goods card hold not let go: there is no store to find its order in");
    return false;
  }
  // Let go only once the room of its end or its stored order, if the store has it, says so: a
  // copy of it found later is then silenced by that. One kept at 3 by an earlier version may
  // still be of unknown outcome: let go the same way.
  const std::string name = id.asString();
  const bool slotTook = endSlot::write(name, VTGoodsOrderStatusHoldLetGo);
  bool readable = false;
  const auto order = orderOf(account, name, Value(), readable);
  if (!readable && !slotTook) {
    log("WARN", "goods card hold not let go: the store cannot be read");
    return false;
  }
  if (order) {
    const int32_t before = order->status;
    order->status = VTGoodsOrderStatusHoldLetGo;
    if (!order->persistence() && !slotTook) {
      // What the store holds of it in this run stays as it was.
      order->status = before;
      order->persistence();
      log("WARN", "goods card hold not let go: its order cannot be stored as let go");
      return false;
    }
  }
  endEverywhere(account, name, VTGoodsOrderStatusHoldLetGo, order.get(), readable);
  return true;
}

std::vector<VTGoodsKeptHolds::Kept> VTGoodsKeptHolds::kept(const std::string& account) {
  std::vector<Kept> out;
  std::set<std::string> named;
  bool busy = false;
  const auto records = keptHolds().kept(account, &busy);
  // A store the start could not open (no room, a carry owed) may open now: room freed since lets
  // the hold be settled in this run.
  if ((!records.empty() || busy) && !VTGoodsOrder::store()) store::ObjectStore::openSharedAgain();
  // Without a store its order cannot be looked for, and with the credential store only busy its
  // secret cannot be read, nor any entry found there alone: none of it is gone, all of it waits.
  const bool storeAway = !VTGoodsOrder::store();
  const auto waiting = [&](Kept k, const char* why) {
    log("WARN", std::string("goods card hold of unknown outcome waits: ") + why);
    k.waits = true;
    out.push_back(std::move(k));
  };
  const char* away = storeAway ? "the store could not be opened" : "the credential store is busy";
  for (const auto& record : records) {
    const Value fields(record.fields);
    const std::string name = fields["record"].asString();
    named.insert(name);
    const Value& recordID = fields["recordID"];
    // Ended, as a copy of it says: the rest take that end, and nothing is told.
    const int32_t marked = markedEnd(record);
    if (const int32_t end = marked ? marked : endOf(account, name)) {
      bool readable = false;
      const auto order = orderOf(account, name, recordID, readable);
      log("INFO", "goods card hold found again after it ended: dropped");
      endEverywhere(account, name, end, order.get(), readable);
      continue;
    }
    Kept k;
    k.id = fields["record"];
    if (!recordID.isNull())
      k.facts = {fields["cinemaName"].asString(), fields["cardTail"].asString(),
                 fields["total"].isNull() ? std::nullopt
                                          : std::optional<int64_t>(fields["total"].asInt())};
    if (storeAway) {
      waiting(std::move(k), away);
      continue;
    }
    if (recordID.isNull()) {  // kept by an earlier version: its order cannot be told for certain
      if (busy) {
        waiting(std::move(k), away);
        continue;
      }
      log("WARN", "goods card hold of unknown outcome kept without its order's name");
      out.push_back(std::move(k));
      continue;
    }
    auto order = VTGoodsOrder::storedOrder(recordID.asInt(), name);
    // Paid or let go as its order says, though this copy of it could not be dropped then.
    if (order && ended(order->status)) {
      log("INFO", "goods card hold found again after it ended: dropped");
      endEverywhere(account, name, order->status, order.get(), true);
      continue;
    }
    if (busy) {
      waiting(std::move(k), away);
      continue;
    }
    if (fields.contains("refused")) {
      k.refusal = fields["refused"].asString();
      out.push_back(std::move(k));
      continue;
    }
    const Value secret = json::parse(record.secret).value_or(Value());
    if (!order || order->phoneUserName != account) {
      log("WARN", "goods card hold of unknown outcome cannot be sent again: its order is gone");
    } else if (!secret["cardPass"].isText() || !secret["token"].isText()) {
      log("WARN", "goods card hold of unknown outcome cannot be sent again: its secret is unread");
    } else {
      order->token = secret["token"].asString();
      k.order = order;
      k.cardPass = secret["cardPass"].asString();
    }
    out.push_back(std::move(k));
  }
  // Its order alone survived: told of, never sent (its secret is gone), unless it has ended.
  for (const auto& order : VTGoodsOrder::storedOrders(account, VTGoodsOrderStatusHoldUnknown)) {
    const std::string name = order->fingerprint();
    if (named.count(name)) continue;
    if (const int32_t end = endOf(account, name)) {
      log("INFO", "goods card hold's order found again after it ended: stored so");
      endEverywhere(account, name, end, order.get(), true);
      continue;
    }
    Kept k;
    k.id = Value(name);
    k.facts = VTGoodsHoldFacts::of(*order);
    // Its secret may be in the credential store, busy now.
    if (busy) {
      waiting(std::move(k), away);
      continue;
    }
    log("WARN", "goods card hold of unknown outcome found only as its stored order");
    out.push_back(std::move(k));
  }
  return out;
}
