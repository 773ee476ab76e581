/*
 * Reads which payment methods a cinema offers for buying and for reserving, picks a first choice
 * for the customer, and words a choice for display. fromCinemaConfig fills the two method lists
 * and the card flag in one pass over the settings. firstChoice takes one of those lists, as
 * methodsFor hands it out, together with the bound cards. Its result, or a choice the customer
 * makes, is what label turns into text.
 */
#include "src/ticketing/VTPaymentMethodOffer.h"

#include <algorithm>

#include "src/Utility/VTStringUtility.h"
#include "src/ticketing/VTTicketType.h"

using namespace rg;

namespace {
// A card's number is the text of its cardFacadeCd child. A null card, or one without that text,
// gives none, and none never equals a present lastCard.
std::optional<std::string> cardNumber(const VTXMLElementPtr& card) {
  return card ? card->valueForKeyPath("cardFacadeCd.text.#content").text() : std::nullopt;
}
}  // namespace

VTPaymentMethodOffer VTPaymentMethodOffer::fromCinemaConfig(
    const std::shared_ptr<VTXMLDocument>& cinemaConfig) {
  VTPaymentMethodOffer offer;
  // A null config, or one without the rows, reads as an empty list, so the offer stays empty with
  // offersCards false.
  auto rows = cinemaConfig ? cinemaConfig->valueForKeyPath("bookingTypes.bookingType[]").asList()
                           : std::nullopt;
  for (const auto& row : rows.value_or(VTXMLElementList{})) {
    const int32_t n = VTPaymentMethodFromCode(row->attributeForName("paymentMethod"));
    const int32_t b = VTBookingMethodFromText(row->attributeForName("bookingMethod"));
    // A booking method that is neither buy nor book lists nothing, but its row still counts toward
    // offersCards below.
    auto* list = b == VTBookingMethodBook  ? &offer.book_
                 : b == VTBookingMethodBuy ? &offer.buy_
                                           : nullptr;
    // Duplicates keep their first place: the rows ALI, ALI, VOU under 购票 give buy {AlipayApp,
    // Voucher}.
    if (list && std::find(list->begin(), list->end(), n) == list->end()) list->push_back(n);
    offer.offersCards_ = offer.offersCards_ || n == VTPaymentMethodMemberCard;
  }
  return offer;
}

const std::vector<int32_t>& VTPaymentMethodOffer::methodsFor(int32_t bookingMethod) const {
  return bookingMethod == VTBookingMethodBook ? book_ : buy_;
}

std::optional<Value> VTPaymentMethodOffer::firstChoice(const std::vector<int32_t>& methods,
                                                       const VTXMLElementList& cards,
                                                       const std::optional<std::string>& lastCard,
                                                       bool chosen) {
  auto offered = [&](int32_t n) {
    return std::find(methods.begin(), methods.end(), n) != methods.end();
  };
  if (offered(VTPaymentMethodMemberCard) && !cards.empty()) {
    VTXMLElementPtr pick;
    // There is no break, so when two bound cards carry the same number the later one wins.
    if (lastCard)
      for (const auto& card : cards)
        if (cardNumber(card) == lastCard) pick = card;
    return Value::object(pick ? pick : cards.front());
  }
  if (offered(VTPaymentMethodAlipayApp)) return Value(VTPaymentMethodAlipayApp);
  // Once a choice exists this is skipped and nothing is returned, so that choice stays. The
  // MemberCard number is passed over here, because a card is chosen only as a bound card element.
  if (!chosen)
    for (int32_t n : methods)
      if (n != VTPaymentMethodMemberCard) return Value(n);
  return std::nullopt;
}

std::optional<std::string> VTPaymentMethodOffer::label(const Value& choice, int32_t bookingMethod) {
  if (choice.isNull()) return std::string("请选择购票方式");
  const std::string w = VTBookingMethodText(bookingMethod);
  if (auto card = choice.asObject<VTXMLElement>()) {
    return "会员卡" + w + "-尾号" + VTString::cardTail(cardNumber(card).value_or(""));
  }
  switch (choice.asInt()) {
    case VTPaymentMethodAlipayApp:
      return "支付宝安全" + w;
    case VTPaymentMethodAlipayWeb:
      return "支付宝网页" + w;
    case VTPaymentMethodCash:
      return "现金" + w;
    case VTPaymentMethodVoucher:
      return "券" + w;
    // A MemberCard number that is not a card element, or any other number, has no words.
    default:
      return std::nullopt;
  }
}
