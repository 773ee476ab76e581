#pragma once
// Paying a ticket order through the wallet at the confirmation screen: a wallet payment created
// with the payment service for the order's total, the wallet's hand-over, then its result. A
// payment the wallet reports paid, or cannot tell about, is asked of the payment service, which
// decides; the count-down ends then. A settled order goes to the paid-ticket screen; an open one
// lets the customer ask again or leave for the user centre.
//
// The order's status follows each step (payment created, wallet paid or failed, paid) and is
// stored at each. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "src/ticketing/VTCheckoutHost.h"

class VTWalletPaymentPath : public std::enable_shared_from_this<VTWalletPaymentPath> {
 public:
  explicit VTWalletPaymentPath(std::weak_ptr<VTCheckoutHost> host) : host_(std::move(host)) {}
  ~VTWalletPaymentPath();

  // Creates the payment and hands it to the wallet.
  void alipayPayMethod();
  // The wallet's result notification.
  void alipayResult(const rg::Notification& notification);
  // The wallet's result ("alipayResult"); none when it brought nothing back.
  void alipayPaymentWithResult(const std::optional<rg::ValueDict>& result);
  // Asks the payment service how the payment stands.
  void queryPayment();

  int64_t paymentId() const { return paymentId_; }

 private:
  void leaveToUserCentre();

  std::weak_ptr<VTCheckoutHost> host_;
  int64_t paymentId_ = 0;
  bool observingWallet_ = false;
};
