#pragma once
// What a payment path of the goods checkout asks of the screen it runs in: the order made at
// confirm, the chosen card, the cinema and the total, the wait shown while a request runs, and
// the way back in after a failure. The screen owns its paths; a path holds the screen weakly and
// checks it in every answer. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/goods/VTGoodsOrder.h"

class VTGoodsCheckoutHost {
 public:
  virtual ~VTGoodsCheckoutHost() = default;

  // The screen pop-ups are presented on and segues ("push_paid") performed by.
  virtual VTBaseViewController& checkoutScreen() = 0;
  virtual const VTGoodsOrderPtr& goodsOrder() const = 0;
  // The chosen member card's relation element; none for the wallet.
  virtual const VTXMLElementPtr& paymentMethodCard() const = 0;
  virtual const std::optional<std::string>& cinemaId() const = 0;
  virtual const std::optional<std::string>& cinemaLinkId() const = 0;
  virtual const std::optional<std::string>& cinemaName() const = 0;
  // The number of goods classes of the catalogue, for the wallet's description.
  virtual size_t goodsClassCount() const = 0;
  // The lines' total in cents, at the card's prices when a card pays.
  virtual int64_t calTotal() const = 0;

  // A request runs: the wait (with its text) and no way back; off again after.
  virtual void checkoutBusy(bool on, const std::optional<std::string>& text = std::nullopt) = 0;
  // Confirm again: a new token and a new order (a card hold of the account whose outcome is open
  // is retried instead).
  virtual void onConfirm() = 0;
  // Tells the customer of the card path's kept hold that cannot be sent again: it may have been
  // charged; buying anew, which lets it go, only if they go on.
  virtual void confirmUnsendableHold() = 0;
};
