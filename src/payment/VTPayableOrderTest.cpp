// Reading the order a payment screen is handed: wrapped as the interface, or as a type its
// subsystem registered; anything else is no order.
#include "src/payment/VTPayableOrder.h"

#include <gtest/gtest.h>

namespace {

// A minimal order with fixed answers; only its concrete type matters to fromValue.
class Payable : public VTPayableOrder {
 public:
  std::string orderNo() override { return "1"; }
  int64_t ticketCount() const override { return 1; }
  Text priceList() const override { return "1.00"; }
  std::string feeList() const override { return "0.00"; }
  std::vector<VTPayableItems> itemGroups() const override { return {{"票", 100, 1}}; }
  Facts facts() const override { return {}; }
  VTParameters walletOrderParameters() override { return {}; }
  void checkoutWithVouchers(const std::vector<std::string>&, Handler) override {}
  void requestWalletPayment(const VTParameters&, const std::string&, const std::string&, int64_t,
                            WalletHandler) override {}
  bool isPaid() const override { return false; }
  void setPaymentStage(VTPaymentStage) override {}
  void setPaymentId(int64_t) override {}
  void setReceipt(const Text&, const Text&) override {}
  void persistence() override {}
  bool checkoutOutcomeUnknown() const override { return false; }
  std::string checkoutOutcomeUnknownText() const override { return ""; }
  void retryCheckout(Handler) override {}
};
// The two subclasses differ only in that the test registers the first and never the second.
class RegisteredPayable : public Payable {};
class UnknownPayable : public Payable {};

TEST(PayableOrder, ReadFromTheValueItIsHandedOverIn) {
  // Registration adds to a process-wide list that stays in place for later tests.
  VTPayableOrder::registerObjectType<RegisteredPayable>();
  auto registered = std::make_shared<RegisteredPayable>();
  auto plain = std::make_shared<Payable>();
  // Wrapped as its own registered type, the order is found through its reader.
  EXPECT_EQ(VTPayableOrder::fromValue(rg::Value::object(registered)), registered);
  // Wrapped as the interface, the order is found by the direct unwrap, with no registration.
  EXPECT_EQ(VTPayableOrder::fromValue(rg::Value::object<VTPayableOrder>(plain)), plain);
  // A VTPayableOrder wrapped as an unregistered type is not found.
  EXPECT_FALSE(VTPayableOrder::fromValue(rg::Value::object(std::make_shared<UnknownPayable>())));
  // Values that hold no object give null.
  EXPECT_FALSE(VTPayableOrder::fromValue(rg::Value(std::string("1"))));
  EXPECT_FALSE(VTPayableOrder::fromValue(rg::Value()));
}

}  // namespace
