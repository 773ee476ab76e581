/*
 * Implements the ticket order: the order number, totals and "|"-joined lists that a checkout or
 * wallet payment sends, the seat lock and the checkouts through the ticketing service, and the
 * writing of each answer back into the order before it stores itself. A checkout goes from
 * checkoutWithCardPass to send. An answer of unknown outcome keeps a SentCheckout holding a copy
 * of the order, so that retryCheckout can restore that copy and send the identical request again.
 * persistence maps the stored fields through settingEntity into one TicketOrderEntity record per
 * order number.
 */
#include "src/ticketing/VTTicketOrder.h"

#include <random>

#include "platform/foundation/Log.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/ticketing/VTTicketingService.h"

namespace store = rg::store;

namespace {

constexpr const char* kEntity = "TicketOrderEntity";

// Empty until setStore is called; persistence then falls back to the shared store.
std::shared_ptr<store::ObjectStore>& storeOverride() {
  static std::shared_ptr<store::ObjectStore> s;
  return s;
}

// No separator before the first part or after the last: {"a","b"} gives "a|b", and an empty vector
// gives "".
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
  return out;
}

// An absent text or date becomes a default StoreValue instead of a value.
store::StoreValue textValue(const std::optional<std::string>& t) {
  return t ? store::StoreValue(*t) : store::StoreValue();
}
store::StoreValue dateValue(const std::optional<rg::dates::Date>& d) {
  return d ? store::StoreValue(*d) : store::StoreValue();
}

}  // namespace

void VTTicketOrder::setHallId(const Text& hallId) {
  hallId_ = hallId;
  // Cleared on every call, even when the same hall is set again.
  sectionId.reset();
  sectionName.reset();
}

std::string VTTicketOrder::getOrderNo() {
  // Example: 1765712345 seconds keeps "65712345". A random 3000000000 % 90000 is 30000, plus 10000
  // gives 40000, so the number is "6571234540000". The range 10000 to 99999 keeps the tail at five
  // digits.
  auto seconds = static_cast<long long>(rg::dates::toUnix(rg::dates::now()));
  std::string clock = std::to_string(seconds);
  if (clock.size() > 8) clock = clock.substr(clock.size() - 8);
  static std::random_device device;
  uint32_t random = static_cast<uint32_t>(device());
  return clock + std::to_string(random % 90000 + 10000);
}

VTTicketOrder::VTTicketOrder() {
  // The payment screens read an order handed over as a Value through the payable interface.
  static const bool payable = VTPayableOrder::registerObjectType<VTTicketOrder>();
  (void)payable;
}

std::string VTTicketOrder::orderNo() {
  // The first read also stamps status New. While the status stays New, every read makes a new
  // number. The number is fixed only after a later step changes the status: lockSeatWithSeats sets
  // status 1 before it calls persistence, and persistence reads the number.
  if (!orderNo_) {
    orderNo_ = getOrderNo();
    status = VTTicketOrderStatusNew;
  } else if (status == VTTicketOrderStatusNew) {
    orderNo_ = getOrderNo();
  }
  return *orderNo_;
}

void VTTicketOrder::setTicketFee(const VTTicketFee& fee) {
  ticketFee = fee.cents;
  unreadableTicketFee = fee.unreadable;
}

std::optional<int64_t> VTTicketOrder::totalOfFeePrice() {
  const auto n = static_cast<int64_t>(ticketTypes.size());
  if (isFixedFee) {
    // With a fixed fee, `fixedFee` is charged per ticket and `ticketFee` is zeroed as a side
    // effect: a fixedFee of 300 with two types gives 600.
    ticketFee = 0;
    return VTCheckedProduct(fixedFee, n);
  }
  if (n == 0) return 0;
  // Type "T" charges `ticketFee` per ticket (300 × 2 = 600). Any other type, or none, charges it
  // once for the whole order (300). A product that cannot be held gives nothing.
  return ticketFeeType == "T" ? VTCheckedProduct(ticketFee, n) : ticketFee;
}

std::optional<int64_t> VTTicketOrder::totalOfTicketPrice() const {
  std::optional<int64_t> sum = 0;
  for (auto& t : ticketTypes)
    if (t && sum) sum = VTCheckedSum(*sum, t->price);
  return sum;
}

std::optional<int64_t> VTTicketOrder::totalPrice() {
  const auto fees = totalOfFeePrice();
  const auto tickets = totalOfTicketPrice();
  // Reading the fee total first may zero `ticketFee` (fixed fee). Either part being empty empties
  // the whole total.
  return fees && tickets ? VTCheckedSum(*fees, *tickets) : std::nullopt;
}

std::optional<int64_t> VTTicketOrder::totalConsumTimes() const {
  std::optional<int64_t> sum = 0;
  for (auto& t : ticketTypes)
    if (t && t->isAllowPayCountCard == "Y" && sum) sum = VTCheckedSum(*sum, t->consumeTimes);
  return sum;
}

std::optional<std::string> VTTicketOrder::amountRefusal() {
  // Checked in order: an unreadable ticket price, then an unreadable cinema fee (ignored when a
  // fixed fee replaces it), then a total that cannot be held. The first refusal found is returned.
  if (auto refused = VTTicketType::unreadablePriceRefusal(ticketTypes)) return refused;
  if (!isFixedFee && unreadableTicketFee)
    return VTTicketFee{ticketFee, unreadableTicketFee}.refusal();
  if (!totalPrice()) return kVTTotalTooLargeRefusal;
  return std::nullopt;
}

VTTicketOrder::Text VTTicketOrder::ticketTypeList() const {
  if (ticketTypes.empty()) return std::nullopt;
  std::vector<std::string> names;
  // A null or unnamed type keeps its place as an empty name, so positions stay aligned with
  // priceList and feeList.
  for (auto& t : ticketTypes) names.push_back(t && t->name ? *t->name : "");
  return join(names);
}

VTTicketOrder::Text VTTicketOrder::priceList() const {
  if (ticketTypes.empty()) return std::nullopt;
  std::vector<std::string> prices;
  // A null type is listed at a price of 0, keeping its position.
  for (auto& t : ticketTypes) prices.push_back(VTYuanText(t ? t->price : 0));
  return join(prices);
}

std::string VTTicketOrder::feeList() const {
  const auto n = static_cast<int64_t>(ticketTypes.size());
  if (n == 0) return "";
  const int64_t fee = isFixedFee ? fixedFee : ticketFee;
  std::vector<std::string> fees;
  // With "T", every ticket gets the whole fee. Example: 300 over three tickets gives
  // "3.00|3.00|3.00"-style entries, one per ticket.
  if (ticketFeeType == "T") {
    for (int64_t i = 0; i < n; ++i) fees.push_back(VTYuanText(fee));
  } else {
    // An order fee split into equal whole-cent shares; the last ticket carries the remainder.
    const int64_t share = fee / n;
    // Example: an order fee of 1000 cents over 3 tickets gives a share of 333; the first two get
    // 333 and the last 1000 − 666 = 334, so the shares add back up to the fee.
    for (int64_t i = 0; i + 1 < n; ++i) fees.push_back(VTYuanText(share));
    fees.push_back(VTYuanText(fee - share * (n - 1)));
  }
  return join(fees);
}

VTTicketOrder::Text VTTicketOrder::voucherMarkIdList() const {
  if (vouchers.empty()) return std::nullopt;
  return join(vouchers);
}

int64_t VTTicketOrder::disTicketCount() const {
  int64_t n = 0;
  for (auto& t : ticketTypes)
    if (t && t->favorableFlg == "Y") ++n;
  return n;
}

void VTTicketOrder::lockSeatWithSeats(const std::shared_ptr<std::vector<VTSeatPtr>>& seats,
                                      Handler handler) {
  auto self = shared_from_this();
  // A null `seats` is sent to the service as an empty list.
  std::vector<VTSeatPtr> list = seats ? *seats : std::vector<VTSeatPtr>{};
  VTTicketingService::phoneLockSeatWithTicketOrder(
      *this, list,
      [self, seats, handler](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> doc,
                             rg::OptError error) {
        // A transport error is passed on as it came and leaves the order unchanged.
        if (error) {
          if (handler) handler(op, doc, error);
          return;
        }
        auto resultText =
            doc ? doc->valueForKeyPath("seatLock.result.text.#content").text() : std::nullopt;
        // A result of 0 means locked: the time, the seats and status 1 are recorded before
        // persistence, so the stored record and the now-fixed order number agree.
        if (VTIntegerValue(resultText) == 0) {
          self->lockSeatAt = rg::dates::now();
          // Keeps the caller's own vector, so the screens holding it see the same seats; a null
          // pointer becomes an empty vector.
          self->lockSeats = seats ? seats : std::make_shared<std::vector<VTSeatPtr>>();
          self->status = VTTicketOrderStatusSeatsLocked;
          self->persistence();
          if (handler) handler(op, doc, std::nullopt);
          return;
        }
        // Any other result is a refusal. The service's message becomes the visible text, the
        // request and raw reply become the detail, and the order is left unchanged.
        auto message =
            doc->valueForKeyPath("seatLock.messages.message.text.#content").text().value_or("");
        rg::Error refused(kRGWebServiceErrorDomain, -1, "提示信息：" + message,
                          "请求 " + (op ? op->description() : std::string("(null)")) +
                              " 时发生错误，原始响应数据:\n" + doc->XMLData());
        if (handler) handler(op, doc, refused);
      });
}

void VTTicketOrder::checkoutWithCardPass(const Text& cardPass, Handler handler) {
  // Set before the parameters are built from the order, so they carry the signed-in user's name.
  phoneUserName = VTUser::sharedUser()->userName();
  const bool buy = bookingMethod == VTBookingMethodBuy, book = bookingMethod == VTBookingMethodBook;
  const char* action = nullptr;
  // Five combinations have an action: member card or cash for buying or booking, and a voucher
  // purchase. A voucher reservation and any other payment method have none.
  if (paymentMethod == VTPaymentMethodMemberCard && buy)
    action = "fixMemberCardOrder";
  else if (paymentMethod == VTPaymentMethodMemberCard && book)
    action = "resMemberCardOrder";
  else if (paymentMethod == VTPaymentMethodCash && buy)
    action = "fixCashOrder";
  else if (paymentMethod == VTPaymentMethodCash && book)
    action = "resCashOrder";
  else if (paymentMethod == VTPaymentMethodVoucher && buy)
    action = "fixVoucherOrder";
  if (!action) {
    // Nothing to send: the caller hears so instead of waiting for ever; the order stays as it is.
    if (handler)
      handler(nullptr, nullptr,
              rg::Error(kRGWebServiceErrorDomain, -1, "该支付方式不能直接下单",
                        "no checkout action for payment method " + std::to_string(paymentMethod) +
                            " and booking method " + std::to_string(bookingMethod)));
    return;
  }
  // The notice is composed now, from the order as it is sent.
  SentCheckout checkout{action, VTTicketingService::checkoutParameters(*this, action, cardPass),
                        nullptr, unknownOutcomeNotice(action)};
  checkout.order = std::make_shared<VTTicketOrder>(*this);
  // The copy would otherwise carry this order's previous pending checkout inside the new one.
  checkout.order->sent_.reset();
  send(std::move(checkout), std::move(handler));
}

void VTTicketOrder::send(SentCheckout checkout, Handler handler) {
  auto self = shared_from_this();
  // Copied out before `checkout` is moved into the callback. The order in which the call's
  // arguments are evaluated is unspecified, so reading `checkout` directly could see it already
  // moved from.
  const std::string action = checkout.action;
  const VTParameters parameters = checkout.parameters;
  VTTicketingService::sendCheckout(
      action, parameters,
      [self, checkout = std::move(checkout), handler](
          VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
        // Done records status 2, the ids from the reply and the paid time. Unknown keeps the
        // checkout for a retry. Refused and NotSent record status 3 and drop any kept checkout.
        switch (VTWebService::outcomeOf(op, doc, error)) {
          case VTCallOutcome::Done:
            self->status = VTTicketOrderStatusPaid;
            if (doc) {
              self->bookingId = doc->valueForKeyPath("bookingId.text.#content").text();
              self->confirmationId = doc->valueForKeyPath("confirmationId.text.#content").text();
            }
            self->orderPaidAt = rg::dates::now();
            self->sent_.reset();
            break;
          case VTCallOutcome::Unknown:
            // It may have been carried out: only the same request sent again tells.
            self->status = VTTicketOrderStatusOutcomeUnknown;
            self->sent_ = checkout;
            break;
          case VTCallOutcome::Refused:
          case VTCallOutcome::NotSent:
            self->status = VTTicketOrderStatusFailed;
            self->sent_.reset();
            break;
        }
        // Every outcome is stored before the handler runs.
        self->persistence();
        if (handler) handler(op, doc, error);
      });
}

bool VTTicketOrder::checkoutOutcomeUnknown() const {
  // Both conditions are needed: a kept checkout alone does not count once the status has moved on.
  return sent_ && status == VTTicketOrderStatusOutcomeUnknown;
}

void VTTicketOrder::retryCheckout(Handler handler) {
  // Without a pending checkout, the caller gets an error at once instead of a request.
  if (!checkoutOutcomeUnknown()) {
    if (handler)
      handler(nullptr, nullptr,
              rg::Error(kRGWebServiceErrorDomain, -1, "没有待确认的订单", "no checkout to retry"));
    return;
  }
  // Copied out first, because assigning the copy over `*this` replaces `sent_` with the copy's
  // empty one. The status and `sent_` are then put back, so the order stays pending until the new
  // answer.
  SentCheckout checkout = *sent_;
  *this = *checkout.order;
  status = VTTicketOrderStatusOutcomeUnknown;
  sent_ = checkout;
  send(std::move(checkout), std::move(handler));
}

bool VTTicketOrder::keepsSeatsLocked() const {
  // Wallet payment created (4), wallet paid (5), or checkout outcome unknown (7).
  return status == VTTicketOrderStatusPaymentCreated || status == VTTicketOrderStatusAlipayPaid ||
         status == VTTicketOrderStatusOutcomeUnknown;
}

// One sentence: what may have happened, the facts in brackets joined by "，", and the retry hint
// naming what will not be repeated. Example: a cash purchase of row 5 seats 6 and 7 lists
// "5排6号、5排7号" and then the amount.
std::string VTTicketOrder::unknownOutcomeNotice(const std::string& action) {
  std::string facts;
  auto add = [&facts](const std::string& part) { facts += (facts.empty() ? "" : "，") + part; };
  std::string seatsText;
  if (lockSeats)
    for (const auto& seat : *lockSeats)
      if (seat)
        seatsText += (seatsText.empty() ? "" : "、") + seat->rowId.value_or("") + "排" +
                     seat->columnId.value_or("") + "号";
  const auto total = totalPrice();
  const std::string amount = total ? "共￥" + VTYuanText(*total) : "";
  const std::string card = "会员卡尾号" + VTString::cardTail(memberCardFacadeCd.value_or(""));
  std::string what, maybe, twice;
  if (action == "fixMemberCardOrder") {
    add(card);
    if (isCountPayCard) {
      // A count card lists its units instead of money; when they cannot be held, the count is left
      // out.
      if (auto uses = totalConsumTimes())
        add("共" + VTMemberConfirmViewController::countText(*uses) + "次");
      what = "支付结果未知，会员卡可能已扣次";
      twice = "扣次";
    } else {
      if (!amount.empty()) add(amount);
      what = "支付结果未知，会员卡可能已扣款";
      twice = "扣款";
    }
  } else if (action == "fixVoucherOrder") {
    std::string codes;
    for (const auto& code : vouchers) codes += (codes.empty() ? "" : "、") + code;
    if (!codes.empty()) add(codes);
    // The count is always added, so "共0张" appears when no voucher is set.
    add("共" + std::to_string(vouchers.size()) + "张");
    what = "支付结果未知，电子券可能已使用";
    twice = "使用";
  } else {
    if (action == "resMemberCardOrder") add(card);
    if (!seatsText.empty()) add(seatsText);
    if (!amount.empty()) add(amount);
    // Every action reaching here other than fixCashOrder uses the reservation wording:
    // resCashOrder, resMemberCardOrder or any other string.
    const bool reserve = action != "fixCashOrder";
    what = reserve ? "预订结果未知，座位可能已预订" : "购票结果未知，影票可能已购买";
    twice = reserve ? "预订" : "购买";
  }
  return what + (facts.empty() ? "" : "（" + facts + "）") + "。请点“重试”确认结果，不会重复" +
         twice + "；也可到“我的订单”中查看。";
}

void VTTicketOrder::queryTicketBalanceWitHandler(Handler handler) {
  VTTicketingService::qryVoucherTicketBalanceWithTicketOrder(*this, std::move(handler));
}

// ---- paid through the payment screens ------------------------------------------------------

std::vector<VTPayableItems> VTTicketOrder::itemGroups() const {
  // Equal types are grouped in the order they first appear, each group keeping the first type's
  // name and price; null types are skipped.
  std::vector<VTTicketTypePtr> types;
  std::vector<VTPayableItems> groups;
  for (const auto& type : ticketTypes) {
    if (!type) continue;
    bool found = false;
    for (size_t i = 0; i < types.size() && !found; ++i)
      if (types[i]->isEqual(*type)) {
        ++groups[i].count;
        found = true;
      }
    if (!found) {
      types.push_back(type);
      groups.push_back({type->name.value_or(""), type->price, 1});
    }
  }
  return groups;
}

VTPayableOrder::Facts VTTicketOrder::facts() const {
  return {cinemaName, cinemaLinkId, showDate, showTime, confirmationId, bookingId};
}

VTParameters VTTicketOrder::walletOrderParameters() {
  // orderNo() makes a new number while the status is still New, so two calls at that stage may
  // send different numbers.
  return {{"orderNo", orderNo()},
          {"ticketCount", std::to_string(ticketCount())},
          {"cinemaId", cinemaId.value_or("")},
          {"cinemaLinkId", cinemaLinkId.value_or("")},
          {"hallId", hallId().value_or("")},
          {"filmId", filmId.value_or("")},
          {"showSeqNo", showSeqNo.value_or("")},
          {"showDate", showDate.value_or("")},
          {"showTime", showTime.value_or("")},
          {"ticketTypeList", ticketTypeList().value_or("")},
          {"priceList", priceList().value_or("")},
          {"feeList", feeList()}};
}

void VTTicketOrder::checkoutWithVouchers(const std::vector<std::string>& codes, Handler handler) {
  // Set before the checkout, so the voucher action's parameters and unknown-outcome notice see the
  // codes.
  vouchers = codes;
  checkoutWithHandler(std::move(handler));
}

void VTTicketOrder::requestWalletPayment(const VTParameters& parameters, const std::string& subject,
                                         const std::string& description, int64_t amount,
                                         WalletHandler handler) {
  // Always sent as a cash purchase, whatever `bookingMethod` holds.
  VTTicketingService::requestAlipayPaymentForFixTicketsOrderWithParameters(
      parameters, VTOperationsTypeFixCashOrder, kVTAlipayTypeIntegration, subject, description,
      amount, std::move(handler));
}

void VTTicketOrder::setPaymentStage(VTPaymentStage stage) {
  // Only the fields change here; nothing is stored until persistence is called.
  switch (stage) {
    case VTPaymentStage::WalletPaymentCreated:
      status = VTTicketOrderStatusPaymentCreated;
      break;
    case VTPaymentStage::WalletPaid:
      status = VTTicketOrderStatusAlipayPaid;
      break;
    case VTPaymentStage::WalletFailed:
      status = VTTicketOrderStatusAlipayFailed;
      break;
    case VTPaymentStage::Paid:
      status = VTTicketOrderStatusPaid;
      orderPaidAt = rg::dates::now();
      break;
  }
}

void VTTicketOrder::setReceipt(const Text& confirmation, const Text& booking) {
  confirmationId = confirmation;
  bookingId = booking;
}

// ---- storage -----------------------------------------------------------------------------------

store::EntityDescription VTTicketOrder::ticketOrderEntityDescription() {
  using T = store::AttributeType;
  // Every name here is written by settingEntity. Fields such as unreadableTicketFee, isFixedFee,
  // fixedFee, isCountPayCard and lockSeatStatus have no attribute.
  return {kEntity,
          {{"bookingId", T::Text},
           {"bookingMethod", T::Integer},
           {"cinemaId", T::Text},
           {"cinemaLinkId", T::Text},
           {"cinemaName", T::Text},
           {"confirmationId", T::Text},
           {"createAt", T::Date},
           {"filmId", T::Text},
           {"filmName", T::Text},
           {"filmUId", T::Text},
           {"hallId", T::Text},
           {"hallName", T::Text},
           {"lockSeatAt", T::Date},
           {"lockSeats", T::Binary},
           {"memberCardFacadeCd", T::Text},
           {"orderNo", T::Text},
           {"orderPaidAt", T::Date},
           {"paymentMethod", T::Integer},
           {"phoneNo", T::Text},
           {"phoneUserName", T::Text},
           {"sectionId", T::Text},
           {"sectionName", T::Text},
           {"seqNo", T::Text},
           {"showDate", T::Text},
           {"showSeqNo", T::Text},
           {"showTime", T::Text},
           {"status", T::Integer},
           {"throughFlag", T::Text},
           {"ticketFee", T::Integer},
           {"ticketFeeType", T::Text},
           {"ticketTypes", T::Binary},
           {"totalPrice", T::Integer},
           {"vouchers", T::Binary},
           {"paymentId", T::Integer}}};
}

std::vector<store::FetchRequest> VTTicketOrder::carriedOnSetAside() {
  std::vector<store::FetchRequest> out;
  // One request per status, each matching records whose status equals it.
  for (const int32_t status :
       {VTTicketOrderStatusPaymentCreated, VTTicketOrderStatusAlipayPaid, VTTicketOrderStatusPaid})
    out.push_back({kEntity, {{"status", store::StoreValue(status)}}, {}});
  return out;
}

void VTTicketOrder::setStore(std::shared_ptr<store::ObjectStore> s) {
  storeOverride() = std::move(s);
}

void VTTicketOrder::settingEntity(store::ManagedObject& e, VTTicketOrder& o) {
  // Each attribute name is paired with a pointer to its field, so one loop writes them all; the
  // hall comes from `hallId_` and the number from `orderNo_` as stored.
  const std::pair<const char*, const Text*> texts[] = {
      {"bookingId", &o.bookingId},
      {"cinemaId", &o.cinemaId},
      {"cinemaLinkId", &o.cinemaLinkId},
      {"cinemaName", &o.cinemaName},
      {"confirmationId", &o.confirmationId},
      {"filmId", &o.filmId},
      {"filmName", &o.filmName},
      {"filmUId", &o.filmUId},
      {"hallId", &o.hallId_},
      {"hallName", &o.hallName},
      {"memberCardFacadeCd", &o.memberCardFacadeCd},
      {"orderNo", &o.orderNo_},
      {"phoneNo", &o.phoneNo},
      {"phoneUserName", &o.phoneUserName},
      {"sectionId", &o.sectionId},
      {"sectionName", &o.sectionName},
      {"seqNo", &o.seqNo},
      {"showDate", &o.showDate},
      {"showSeqNo", &o.showSeqNo},
      {"showTime", &o.showTime},
      {"throughFlag", &o.throughFlag},
      {"ticketFeeType", &o.ticketFeeType}};
  // The total is read first: with a fixed fee, reading it sets `ticketFee` to 0, and the record
  // keeps the fee the order then holds.
  const auto total = o.totalPrice();
  for (auto& [name, value] : texts) e.setValue(name, textValue(*value));
  e.setValue("createAt", dateValue(o.createAt));
  e.setValue("lockSeatAt", dateValue(o.lockSeatAt));
  e.setValue("orderPaidAt", dateValue(o.orderPaidAt));
  e.setValue("ticketFee", store::StoreValue(static_cast<long long>(o.ticketFee)));
  // Ticket types and seats are archived as binary; a null seat list is archived as empty.
  e.setValue("ticketTypes", store::archiveObjects(o.ticketTypes));
  e.setValue("lockSeats",
             store::archiveObjects(o.lockSeats ? *o.lockSeats : std::vector<VTSeatPtr>{}));
  rg::ValueArray vouchers;
  for (auto& v : o.vouchers) vouchers.emplace_back(v);
  // The voucher codes are wrapped as a Value array before archiving.
  e.setValue("vouchers", store::archiveValue(rg::Value(vouchers)));
  e.setValue("status", store::StoreValue(o.status));
  e.setValue("bookingMethod", store::StoreValue(o.bookingMethod));
  e.setValue("paymentMethod", store::StoreValue(o.paymentMethod));
  // A total that cannot be held is stored as an empty value, not as 0.
  e.setValue("totalPrice",
             total ? store::StoreValue(static_cast<long long>(*total)) : store::StoreValue());
  e.setValue("paymentId", store::StoreValue(static_cast<long long>(o.paymentId)));
}

void VTTicketOrder::persistence() {
  auto s = storeOverride() ? storeOverride() : store::ObjectStore::shared();
  // Read before the store check: the number is the record's key, and the read itself may make a
  // new number while the status is New.
  const std::string number = orderNo();
  if (!s) {
    rg::log("WARN", "ticket order " + number + ": no local store");
    return;
  }
  rg::Error error;
  auto records = s->fetch({kEntity, {{"orderNo", number}}, {}}, &error);
  store::ObjectPtr record;
  if (!records.empty()) {
    record = records.front();
    // Extra records for the same number are removed, leaving one record per order.
    for (size_t i = 1; i < records.size(); ++i) s->remove(records[i]);
  } else {
    record = s->insert(kEntity, {}, &error);
  }
  if (!record) {
    rg::log("WARN", "ticket order " + number + " not stored: " + error.description);
    return;
  }
  settingEntity(*record, *this);
  // A failed save is only logged; the order in memory keeps its state.
  if (!s->save(&error))
    rg::log("WARN", "ticket order " + number + " not saved: " + error.description);
}
