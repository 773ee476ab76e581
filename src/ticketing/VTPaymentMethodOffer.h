#pragma once
// The payment methods a cinema offers at the order confirmation, for buying and for reserving,
// the method chosen for the customer before they choose, and the words that show a choice.
// A choice is nothing, a method number (VTPaymentMethod) or the card-relation element of a member
// card (Value::object of VTXMLElement).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "src/Utility/VTXMLDocument.h"

class VTPaymentMethodOffer {
 public:
  // The rows "bookingTypes.bookingType[]" of the cinema's settings: each method ("^paymentMethod")
  // under its booking method ("^bookingMethod", "购票" or "订票"), once each, in the order met.
  static VTPaymentMethodOffer fromCinemaConfig(const std::shared_ptr<VTXMLDocument>& cinemaConfig);

  const std::vector<int32_t>& book() const { return book_; }
  const std::vector<int32_t>& buy() const { return buy_; }
  // The reservation's methods for VTBookingMethodBook, the purchase's for anything else.
  const std::vector<int32_t>& methodsFor(int32_t bookingMethod) const;
  // Some row, of either booking method, offers member cards.
  bool offersCards() const { return offersCards_; }

  // The choice made for the customer among `methods`: with member cards offered and bound, the
  // last card used when it is bound (the last such relation), else the first; otherwise the
  // wallet when offered; otherwise, while nothing is chosen yet (`chosen` false), the first method
  // that is not a card. Nothing when the choice stays as it is.
  static std::optional<rg::Value> firstChoice(const std::vector<int32_t>& methods,
                                              const VTXMLElementList& cards,
                                              const std::optional<std::string>& lastCard,
                                              bool chosen);

  // How the choice reads with the booking method's word ("购票", "订票"): "请选择购票方式" for
  // nothing, "会员卡购票-尾号123" for a card (the number's last three digits once it has four),
  // "支付宝安全购票", "支付宝网页购票", "现金购票", "券购票"; nothing for another number.
  static std::optional<std::string> label(const rg::Value& choice, int32_t bookingMethod);

 private:
  std::vector<int32_t> book_, buy_;
  bool offersCards_ = false;
};
