#pragma once
// What the payment screens pay: an order with its number, its tickets and their amounts, the
// show it is for, and the operations that settle it (a voucher checkout, a wallet payment). The
// ticket order implements it, so nothing of payment knows ticketing.
//
// Openers hand the order over as a Value ("order") wrapped as its own type; fromValue reads it
// back through the types registered with registerObjectType (the implementing order registers
// itself). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "src/service/VTWebService.h"

class tns1_ResultDataOfPaymentRequestInfo;

// Identical tickets of an order, counted together.
struct VTPayableItems {
  std::string name;
  int64_t price = 0;  // cents
  int count = 0;
};

// The stages of a payment the order records (as its status).
enum class VTPaymentStage {
  WalletPaymentCreated,
  WalletPaid,    // the wallet says paid, or cannot tell: the payment service decides
  WalletFailed,  // failed or cancelled in the wallet
  Paid,          // settled; also notes the time
};

class VTPayableOrder {
 public:
  using Text = std::optional<std::string>;
  using Handler = VTWebService::CompletionHandler;
  using WalletHandler =
      std::function<void(std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo>, rg::OptError)>;

  // The show and the receipt, as the screens show them and the text message sends them.
  struct Facts {
    Text cinemaName, cinemaLinkId, showDate, showTime, confirmationId, bookingId;
  };

  virtual ~VTPayableOrder() = default;

  // ---- what is paid
  // The number the payment service knows the order by (made by the order; see its contract).
  virtual std::string orderNo() = 0;
  virtual int64_t ticketCount() const = 0;
  // Each ticket's price and fee in yuan, "|"-joined, as a checkout sends them.
  virtual Text priceList() const = 0;
  virtual std::string feeList() const = 0;
  // The tickets, identical ones together, in the order first met.
  virtual std::vector<VTPayableItems> itemGroups() const = 0;
  virtual Facts facts() const = 0;
  // The order's own parameters of a wallet payment request, in the order they are sent:
  // "orderNo", "ticketCount", the cinema, hall, film and show, and the type, price and fee lists.
  virtual VTParameters walletOrderParameters() = 0;

  // ---- the operations that settle it
  // Pays with one voucher code per ticket; the answer as the phone service gives it.
  virtual void checkoutWithVouchers(const std::vector<std::string>& codes, Handler handler) = 0;
  // Creates a wallet payment of `amount` cents with the payment service.
  virtual void requestWalletPayment(const VTParameters& parameters, const std::string& subject,
                                    const std::string& description, int64_t amount,
                                    WalletHandler handler) = 0;

  // ---- what became of it
  virtual bool isPaid() const = 0;
  virtual void setPaymentStage(VTPaymentStage stage) = 0;
  virtual void setPaymentId(int64_t paymentId) = 0;
  // The payment service's receipt of a settled order.
  virtual void setReceipt(const Text& confirmationId, const Text& bookingId) = 0;
  // Stores the order as it stands.
  virtual void persistence() = 0;

  // ---- a checkout sent whose answer did not come (lost, cut off, unreadable, a server error)
  // It may have been paid: the customer is told so (checkoutOutcomeUnknownText: what may have
  // been paid, how much, and where to look), and only the same checkout sent again
  // (retryCheckout, answered as checkoutWithVouchers is) or the service's order list tells.
  virtual bool checkoutOutcomeUnknown() const = 0;
  virtual std::string checkoutOutcomeUnknownText() const = 0;
  virtual void retryCheckout(Handler handler) = 0;
  // Tells the customer of it: "错误", what the transport said of the lost answer (when `error`
  // says anything) above checkoutOutcomeUnknownText, "返回" (nothing more is done) and "重试".
  static void showCheckoutOutcomeUnknown(const VTPayableOrder& order, const rg::Error* error,
                                         std::function<void()> retry);

  // The order a Value holds: one wrapped as VTPayableOrder, or as a registered type; else null.
  static std::shared_ptr<VTPayableOrder> fromValue(const rg::Value& value);
  template <class T>
  static bool registerObjectType() {
    addReader(
        [](const rg::Value& v) -> std::shared_ptr<VTPayableOrder> { return v.asObject<T>(); });
    return true;
  }

 private:
  static void addReader(std::function<std::shared_ptr<VTPayableOrder>(const rg::Value&)> reader);
};
using VTPayableOrderPtr = std::shared_ptr<VTPayableOrder>;
