#pragma once
// Paying a goods order through the wallet at the goods checkout: a wallet payment created with
// the payment service for the lines' total, the wallet's hand-over, then its result. A payment the
// wallet reports paid, or cannot tell about, is asked of the payment service ("fixPosHold"),
// which decides; a settled order goes to the paid-goods screen with its hold, an open one lets
// the customer ask again or leave for the screen that opened the catalogue.
//
// The order's status follows each step (payment created, wallet paid or failed, paid with the
// hold's number and password) and is stored at each. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "src/goods/VTGoodsCheckoutHost.h"
#include "src/payment/VTAlipayPayReslut.h"

class VTGoodsWalletPath : public std::enable_shared_from_this<VTGoodsWalletPath> {
 public:
  explicit VTGoodsWalletPath(std::weak_ptr<VTGoodsCheckoutHost> host) : host_(std::move(host)) {}
  ~VTGoodsWalletPath();

  void payingByAlipay();
  void alipayResult(const rg::Notification& notification);
  void alipayPaymentWithResult(const VTAlipayPayReslut& result);
  void queryPayment();
  // The wallet's result is no longer awaited (the screen has gone from view).
  void stopObserving();

  const std::optional<int64_t>& paymentId() const { return paymentId_; }

 private:
  void leaveToCatalogueOpener();

  std::weak_ptr<VTGoodsCheckoutHost> host_;
  std::optional<int64_t> paymentId_;
};
