/*
 * Implements the goods order: renders its lines as "|"-joined service parameters, sends a
 * member-card hold and records its outcome, and maps the order to and from a `GoodsOrderEntity`
 * record. checkoutWithCardPass ends in persistence(), which picks the record to write and fills it
 * through settingEntity before saving. storedOrder and storedOrders read records back through
 * orderWithEntity and bind each order to its record and store, so a later persistence() writes
 * into that same record. The store used is the one given to setStore, else the shared one.
 */
#include "src/goods/VTGoodsOrder.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "src/account/VTUser.h"
#include "src/goods/VTGoodsService.h"

namespace store = rg::store;

namespace {

// The one entity name used by the description, every fetch and every insert.
constexpr const char* kEntity = "GoodsOrderEntity";

// A function-local static, so the override exists on first use; it stays null until setStore gives
// one.
std::shared_ptr<store::ObjectStore>& storeOverride() {
  static std::shared_ptr<store::ObjectStore> s;
  return s;
}

// An absent value is written as an empty StoreValue rather than skipped, so each setValue in
// settingEntity overwrites its field.
store::StoreValue textValue(const std::optional<std::string>& t) {
  return t ? store::StoreValue(*t) : store::StoreValue();
}
store::StoreValue dateValue(const std::optional<rg::dates::Date>& d) {
  return d ? store::StoreValue(*d) : store::StoreValue();
}

}  // namespace

// Works on the magnitude, prefixes "-", and drops trailing zeros: 850 gives "8", then frac 50 adds
// ".5", and 50 % 10 is 0 so no second digit; 5 gives "0" + ".0" + "5"; 1200 has frac 0 and stays
// "12".
std::string VTShortestYuanText(int64_t cents) {
  const bool negative = cents < 0;
  const int64_t c = negative ? -cents : cents;
  std::string out = (negative ? "-" : "") + std::to_string(c / 100);
  const int64_t frac = c % 100;
  if (frac == 0) return out;
  out += "." + std::to_string(frac / 10);
  if (frac % 10) out += std::to_string(frac % 10);
  return out;
}

// "count", "credit" and "amount" are tested before the null check, so they still yield an item for
// a null goods entry; a line past the end of purchaseNums counts as 0; an unknown key yields empty
// items, so two lines give "|".
std::string VTGoodsOrder::makeUpGoodsInfoString(const std::string& key) const {
  std::string out;
  for (size_t i = 0; i < purchases.size(); ++i) {
    const auto& g = purchases[i];
    std::string item;
    if (key == "count")
      item = std::to_string(i < purchaseNums.size() ? purchaseNums[i] : 0);
    else if (key == "credit" || key == "amount")
      item = "0";
    else if (!g)
      item = "";
    else if (key == "identifier")
      item = g->identifier.value_or("");
    else if (key == "name")
      item = g->name.value_or("");
    else if (key == "compound")
      item = g->compound.value_or("");
    else if (key == "sellPrice")
      item = VTShortestYuanText(g->sellPrice);
    else if (key == "discountPrice")
      item = VTShortestYuanText(g->discountPrice);
    else if (key == "stock")
      item = std::to_string(g->stock);
    // The separator goes only before items after the first, so an order with no lines renders as
    // "".
    out += (i ? "|" : "") + item;
  }
  return out;
}

void VTGoodsOrder::checkoutWithCardPass(const std::string& cardPass, bool repeat,
                                        VTWebService::CompletionHandler handler) {
  // Set before the method check, so even an order that sends nothing takes the current user name.
  phoneUserName = VTUser::sharedUser()->userName();
  if (paymentMethod != 3) return;
  // The callback holds this shared pointer, keeping the order alive until the answer arrives even
  // if the caller drops it.
  auto self = shared_from_this();
  // The same sell-price list is passed in two parameter positions.
  const std::string prices = makeUpGoodsInfoString("sellPrice");
  VTGoodsService::fixPosMemberCardHoldWithCinemaId(
      cinemaId, cinemaLinkId, makeUpGoodsInfoString("identifier"), makeUpGoodsInfoString("count"),
      prices, makeUpGoodsInfoString("credit"), prices, memberCardFacadeCd, cardPass, token,
      [self, handler, repeat](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> doc,
                              rg::OptError error) {
        // An error with a document on a first send gives 8; an error with no document read, or any
        // error on a repeat, gives 7.
        if (error) {
          self->status =
              doc && !repeat ? VTGoodsOrderStatusHoldLetGo : VTGoodsOrderStatusHoldUnknown;
        } else {
          self->status = VTGoodsOrderStatusPaid;
          // On success without a document, identifier and pass keep whatever values they had.
          if (doc) {
            self->identifier = doc->valueForKeyPath("holdDetail.^id").text();
            self->pass = doc->valueForKeyPath("holdDetail.^pass").text();
          }
          self->orderPaidAt = rg::dates::now();
        }
        // Stored before the handler runs, so the handler sees the stored outcome; the result of
        // persistence() is not checked here, and lastStoreSucceeded() reports it.
        self->persistence();
        if (handler) handler(op, doc, error);
      });
}

// ---- storage -----------------------------------------------------------------------------------

store::EntityDescription VTGoodsOrder::goodsOrderEntityDescription() {
  using T = store::AttributeType;
  // These attribute names are the keys settingEntity and orderWithEntity use, so a new field has
  // to be added in all three places.
  return {kEntity,
          {{"createAt", T::Date},
           {"cinemaId", T::Text},
           {"cinemaLinkId", T::Text},
           {"cinemaName", T::Text},
           {"memberCardFacadeCd", T::Text},
           {"phoneNo", T::Text},
           {"phoneUserName", T::Text},
           {"purchases", T::Binary},
           {"purchaseNums", T::Binary},
           {"status", T::Integer},
           {"paymentMethod", T::Integer},
           {"totalPrice", T::Integer},  // cents
           {"orderPaidAt", T::Date},
           {"token", T::Text},
           {"identifier", T::Text},
           {"pass", T::Text},
           {"paymentId", T::Integer}}};
}

// One request per status, each matching records whose status equals it exactly.
std::vector<store::FetchRequest> VTGoodsOrder::carriedOnSetAside() {
  std::vector<store::FetchRequest> out;
  for (const int32_t status : {VTGoodsOrderStatusHoldUnknown, VTGoodsOrderStatusFailed})
    out.push_back({kEntity, {{"status", static_cast<long long>(status)}}, {}});
  return out;
}

void VTGoodsOrder::setStore(std::shared_ptr<store::ObjectStore> s) {
  storeOverride() = std::move(s);
}

// The override wins while set; a null result is treated by callers as having no store.
std::shared_ptr<store::ObjectStore> VTGoodsOrder::store() {
  return storeOverride() ? storeOverride() : store::ObjectStore::shared();
}

void VTGoodsOrder::settingEntity(store::ManagedObject& e, const VTGoodsOrder& o) {
  e.setValue("createAt", dateValue(o.createAt));
  e.setValue("cinemaId", textValue(o.cinemaId));
  e.setValue("cinemaLinkId", textValue(o.cinemaLinkId));
  e.setValue("cinemaName", textValue(o.cinemaName));
  e.setValue("memberCardFacadeCd", textValue(o.memberCardFacadeCd));
  e.setValue("phoneNo", textValue(o.phoneNo));
  e.setValue("phoneUserName", textValue(o.phoneUserName));
  e.setValue("purchases", store::archiveObjects(o.purchases));
  // Counts become a Value array of long long, since archiveValue takes a Value.
  rg::ValueArray nums;
  for (auto n : o.purchaseNums) nums.emplace_back(static_cast<long long>(n));
  e.setValue("purchaseNums", store::archiveValue(rg::Value(nums)));
  e.setValue("status", static_cast<long long>(o.status));
  e.setValue("paymentMethod", static_cast<long long>(o.paymentMethod));
  e.setValue("totalPrice", static_cast<long long>(o.totalPrice));
  e.setValue("orderPaidAt", dateValue(o.orderPaidAt));
  // The single-use token is spent by the hold it was fetched for; the record never keeps it.
  e.setValue("token", store::StoreValue());
  e.setValue("identifier", textValue(o.identifier));
  e.setValue("pass", textValue(o.pass));
  e.setValue("paymentId", o.paymentId ? store::StoreValue(static_cast<long long>(*o.paymentId))
                                      : store::StoreValue());
}

// The lambda gives none when the stored value holds no text.
std::shared_ptr<VTGoodsOrder> VTGoodsOrder::orderWithEntity(const store::ManagedObject& e) {
  auto o = std::make_shared<VTGoodsOrder>();
  auto text = [&e](const char* key) -> Text {
    if (const auto* t = e.value(key).text()) return *t;
    return std::nullopt;
  };
  o->createAt = e.date("createAt");
  o->cinemaId = text("cinemaId");
  o->cinemaLinkId = text("cinemaLinkId");
  o->cinemaName = text("cinemaName");
  o->memberCardFacadeCd = text("memberCardFacadeCd");
  o->phoneNo = text("phoneNo");
  o->phoneUserName = text("phoneUserName");
  // If unarchiving fails, purchases stays empty; a count list that is not an array leaves
  // purchaseNums empty, so the two lists may differ in length.
  if (auto list = store::unarchiveObjects<VTGoods>(e.bytes("purchases"))) o->purchases = *list;
  if (auto nums = store::unarchiveValue(e.bytes("purchaseNums")); nums && nums->isArray())
    for (const auto& n : nums->asArray()) o->purchaseNums.push_back(n.asInt());
  o->status = static_cast<int32_t>(e.integer("status"));
  o->paymentMethod = static_cast<int32_t>(e.integer("paymentMethod"));
  o->totalPrice = e.integer("totalPrice");
  o->orderPaidAt = e.date("orderPaidAt");
  // Always none when the record was written by settingEntity, which stores an empty token.
  o->token = text("token");
  o->identifier = text("identifier");
  o->pass = text("pass");
  if (auto id = e.value("paymentId").integer()) o->paymentId = *id;
  return o;
}

std::optional<int64_t> VTGoodsOrder::recordID() const {
  // A deleted record counts as no record.
  if (!record_ || record_->isDeleted()) return std::nullopt;
  return record_->objectID();
}

std::string VTGoodsOrder::fingerprint() const {
  rg::ValueArray lines;
  // Each line is [identifier or null, count or 0, sell price or 0].
  for (size_t i = 0; i < purchases.size(); ++i) {
    const auto& g = purchases[i];
    lines.emplace_back(rg::ValueArray{g ? rg::Value(g->identifier.value_or("")) : rg::Value(),
                                      rg::Value(i < purchaseNums.size() ? purchaseNums[i] : 0),
                                      g ? rg::Value(g->sellPrice) : 0});
  }
  // createAt enters as nanoseconds since the epoch, or null when absent.
  const auto made =
      createAt
          ? rg::Value(static_cast<long long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(createAt->time_since_epoch())
                    .count()))
          : rg::Value();
  auto text = [](const Text& t) { return t ? rg::Value(*t) : rg::Value(); };
  // Status, token, identifier, pass, paymentId, orderPaidAt and phoneNo are left out, so paying
  // does not change the digest; changing any included field or the order of this array changes
  // every fingerprint, and callers' kept fingerprints then stop matching.
  const rg::Value what(rg::ValueArray{text(phoneUserName), made, text(cinemaId), text(cinemaLinkId),
                                      text(cinemaName), text(memberCardFacadeCd),
                                      rg::Value(paymentMethod), rg::Value(totalPrice),
                                      rg::Value(std::move(lines))});
  return rg::text::md5Hex(rg::json::write(what), false);
}

namespace {

std::shared_ptr<store::ObjectStore> readableStore(rg::Error* error) {
  auto s = VTGoodsOrder::store();
  // The error is filled only when there is no store and the caller passed a pointer.
  if (!s && error)
    *error = rg::Error(store::kStoreErrorDomain, store::kStoreErrorOpen, "没有数据存储");
  return s;
}

}  // namespace

std::shared_ptr<VTGoodsOrder> VTGoodsOrder::storedOrder(int64_t recordID,
                                                        const std::string& fingerprint,
                                                        rg::Error* error) {
  auto s = readableStore(error);
  if (!s) return nullptr;
  // Scans every record for the id; if fetchAll fails, the loop is empty and the result is null.
  for (const auto& entity : s->fetchAll(kEntity, {}, error)) {
    if (entity->objectID() != recordID) continue;
    auto order = orderWithEntity(*entity);
    // A record with that id holding another order gives none at once; the scan does not continue.
    if (order->fingerprint() != fingerprint) return nullptr;
    // Binding the record makes the next persistence() write back into it.
    order->record_ = entity;
    order->recordStore_ = s;
    return order;
  }
  return nullptr;
}

std::vector<std::shared_ptr<VTGoodsOrder>> VTGoodsOrder::storedOrders(const std::string& account,
                                                                      int32_t status,
                                                                      rg::Error* error) {
  std::vector<std::shared_ptr<VTGoodsOrder>> out;
  auto s = readableStore(error);
  if (!s) return out;
  // Matches account and status exactly; each order is bound to its record as in storedOrder.
  for (const auto& entity : s->fetch(
           {kEntity, {{"phoneUserName", account}, {"status", static_cast<long long>(status)}}, {}},
           error)) {
    auto order = orderWithEntity(*entity);
    order->record_ = entity;
    order->recordStore_ = s;
    out.push_back(std::move(order));
  }
  return out;
}

bool VTGoodsOrder::persistence() {
  // Reset first, so every early return leaves it false.
  lastStoreSucceeded_ = false;
  auto s = store();
  if (!s) {
    rg::log("WARN", "goods order: no local store");
    return false;
  }
  rg::Error error;
  std::vector<store::ObjectPtr> found;
  // The payment id is tried only when no record carries the number.
  if (identifier) found = s->fetch({kEntity, {{"identifier", *identifier}}, {}}, &error);
  if (found.empty() && paymentId)
    found = s->fetch({kEntity, {{"paymentId", static_cast<long long>(*paymentId)}}, {}}, &error);
  store::ObjectPtr entity;
  if (!found.empty()) {
    entity = found.front();
    // The first match is kept and any further matches are removed.
    for (size_t i = 1; i < found.size(); ++i) s->remove(found[i]);
  } else if (record_ && !record_->isDeleted() && recordStore_.lock() == s) {
    entity = record_;
  } else {
    entity = s->insert(kEntity, {}, &error);
  }
  // Reached when the insert gives no record; the log line carries its error.
  if (!entity) {
    rg::log("WARN", "goods order not stored: " + error.description);
    return false;
  }
  record_ = entity;
  recordStore_ = s;
  settingEntity(*entity, *this);
  // The assignment sets the flag and returns true in one step.
  if (s->save(&error)) return lastStoreSucceeded_ = true;
  rg::log("WARN", "goods order not saved: " + error.description);
  return false;
}
