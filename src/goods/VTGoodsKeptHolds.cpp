#include "src/goods/VTGoodsKeptHolds.h"

#include <set>

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTPendingPerAccount.h"
#include "src/Utility/VTStringUtility.h"

using namespace rg;

namespace {

// Per account: "record" the order's fingerprint (in what an earlier version kept, the store's
// record id alone, which names no order for certain), "recordID" where the order is stored, the
// facts told, and "refused" once sending it again was refused. The secret: password and token.
const VTPendingPerAccount& keptHolds() {
  static const VTPendingPerAccount kept("VTGoodsOpenCardHolds", "VTGoodsOpenCardHold", "record");
  return kept;
}

// Paid or let go: the hold needs nothing more, and no copy of it may be sent or told again.
bool ended(const VTGoodsOrder& order) {
  return order.status == VTGoodsOrderStatusPaid || order.status == VTGoodsOrderStatusHoldLetGo;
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
  const VTGoodsHoldFacts facts = VTGoodsHoldFacts::of(order);
  ValueDict fields{{"record", Value(order.fingerprint())},
                   {"recordID", Value(*record)},
                   {"cinemaName", Value(facts.cinemaName)},
                   {"cardTail", Value(facts.cardTail)},
                   {"total", Value(order.totalPrice)}};
  if (refusal) fields["refused"] = Value(*refusal);
  const std::string secret = json::write(
      Value(ValueDict{{"cardPass", Value(cardPass)}, {"token", Value(order.token.value_or(""))}}));
  if (keptHolds().keep(order.phoneUserName.value_or(""), fields, secret)) return true;
  log("WARN", "goods card hold of unknown outcome not fully kept");
  return false;
}

void VTGoodsKeptHolds::abandon(VTGoodsOrder& order) {
  order.status = VTGoodsOrderStatusHoldLetGo;
  if (order.recordID() && !order.persistence())
    log("WARN", "goods card hold never sent: its order cannot be stored as let go");
  // Never sent, so nothing of it can have been charged: no entry of it may make a later checkout
  // send it, even while its order cannot say it was let go.
  keptHolds().forget(order.phoneUserName.value_or(""), Value(order.fingerprint()));
}

void VTGoodsKeptHolds::forget(const VTGoodsOrder& order) {
  if (!ended(order) || !order.lastStoreSucceeded()) {
    // Its entries alone make the next checkout send it again, with its token, and learn it.
    log("WARN", "goods card hold stays kept: its order's outcome is not stored");
    return;
  }
  keptHolds().forget(order.phoneUserName.value_or(""), Value(order.fingerprint()));
}

bool VTGoodsKeptHolds::forget(const std::string& account, const Value& id) {
  // Its stored order, let go, silences whatever entry of it cannot be dropped now. One kept at 3
  // by an earlier version may still be of unknown outcome: let go the same way.
  for (const int32_t status : {VTGoodsOrderStatusHoldUnknown, VTGoodsOrderStatusFailed}) {
    for (const auto& order : VTGoodsOrder::storedOrders(account, status)) {
      if (order->fingerprint() != id.asString()) continue;
      order->status = VTGoodsOrderStatusHoldLetGo;
      if (!order->persistence()) {
        log("WARN", "goods card hold not let go: its order cannot be stored as let go");
        return false;
      }
    }
  }
  keptHolds().forget(account, id);
  return true;
}

std::vector<VTGoodsKeptHolds::Kept> VTGoodsKeptHolds::kept(const std::string& account) {
  std::vector<Kept> out;
  std::set<std::string> named;
  for (const auto& record : keptHolds().kept(account)) {
    const Value fields(record.fields);
    Kept k;
    k.id = fields["record"];
    named.insert(k.id.asString());
    const Value& recordID = fields["recordID"];
    if (recordID.isNull()) {  // kept by an earlier version: its order cannot be told for certain
      log("WARN", "goods card hold of unknown outcome kept without its order's name");
      out.push_back(std::move(k));
      continue;
    }
    k.facts = {
        fields["cinemaName"].asString(), fields["cardTail"].asString(),
        fields["total"].isNull() ? std::nullopt : std::optional<int64_t>(fields["total"].asInt())};
    auto order = VTGoodsOrder::storedOrder(recordID.asInt(), k.id.asString());
    // Paid or let go, but this copy of it could not be dropped then.
    if (order && ended(*order)) {
      log("INFO", "goods card hold found again after it ended: dropped");
      keptHolds().forget(account, k.id);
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
  // Its order alone survived: told of, never sent (its secret is gone).
  for (const auto& order : VTGoodsOrder::storedOrders(account, VTGoodsOrderStatusHoldUnknown)) {
    const std::string name = order->fingerprint();
    if (named.count(name)) continue;
    log("WARN", "goods card hold of unknown outcome found only as its stored order");
    Kept k;
    k.id = Value(name);
    k.facts = VTGoodsHoldFacts::of(*order);
    out.push_back(std::move(k));
  }
  return out;
}
