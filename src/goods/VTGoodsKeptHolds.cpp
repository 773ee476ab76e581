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
  keptHolds().forget(order.phoneUserName.value_or(""), Value(order.fingerprint()));
  order.status = VTGoodsOrderStatusFailed;
  if (order.recordID()) order.persistence();
}

void VTGoodsKeptHolds::forget(const VTGoodsOrder& order) {
  keptHolds().forget(order.phoneUserName.value_or(""), Value(order.fingerprint()));
}

void VTGoodsKeptHolds::forget(const std::string& account, const Value& id) {
  keptHolds().forget(account, id);
  // Its stored order would tell of it again.
  for (const auto& order : VTGoodsOrder::storedOrders(account, VTGoodsOrderStatusHoldUnknown)) {
    if (order->fingerprint() != id.asString()) continue;
    order->status = VTGoodsOrderStatusFailed;
    order->persistence();
  }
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
    if (fields.contains("refused")) {
      k.refusal = fields["refused"].asString();
      out.push_back(std::move(k));
      continue;
    }
    auto order = VTGoodsOrder::storedOrder(recordID.asInt(), k.id.asString());
    if (order && order->status == VTGoodsOrderStatusPaid) {
      // Settled, but one copy of it could not be let go then.
      keptHolds().forget(account, k.id);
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
