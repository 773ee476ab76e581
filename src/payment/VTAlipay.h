#pragma once
// The payment-status poller: confirms a wallet payment with the payment service, at most three
// queries three seconds apart, and reports one outcome to the paying screen. Main thread only;
// each query is sent in the background and its answer handled on the main thread, and the next
// timer is armed only after an answer has been handled.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/soap/SoapServices.h"

// Which pay-done operation's result the payer reads.
enum VTPaymentQueryControl : int32_t {
  VTPaymentQueryControlCreateMemberCard = 0,  // "createMemberCardWithBalance"
  VTPaymentQueryControlChargeMemberCard = 1,  // "modifyMemberCardBalance_Beta"
  VTPaymentQueryControlFixOrder = 2,          // "fixOrder"
  VTPaymentQueryControlFixPosHold = 3,        // "fixPosHold"
};

// The sixth value: the error of a failed query, or the answer data of a refused one.
struct VTAlipayReply {
  rg::OptError error;
  std::shared_ptr<tns1_ResultDataOfPaymentInfo> data;
};

class VTAlipay {
 public:
  // (paid, ask the user, still pending, refund, result document, error or answer).
  using Handler =
      std::function<void(bool, bool, bool, bool, std::shared_ptr<VTXMLDocument>, VTAlipayReply)>;
  // The query itself; tests and tools may replace it (the default asks the payment service).
  using Query = std::function<void(
      int64_t, std::function<void(std::shared_ptr<tns1_ResultDataOfPaymentInfo>, rg::OptError)>)>;

  static constexpr int64_t kMaxQueries = 3;

  static VTAlipay& sharedAlipay();
  // The pay-done operation name of a control, or nothing outside 0 to 3.
  static const char* operationNameForControl(int32_t control);

  // `queries` bounds the poll's queries (three unless a caller asks for fewer); a payment still
  // pending at the last one is reported as on the third. Without `tellsClosed`, a payment found
  // closed with nothing taken (never paid) is reported without the poller's alert.
  void queryPaymentWithPaymentId(int64_t paymentId, int32_t queryByControl, Handler handler,
                                 int64_t queries = kMaxQueries, bool tellsClosed = true);
  // The timer's action, also the first step of a poll.
  void queryPayment();

  const std::shared_ptr<rg::Timer>& pamentStatusTimer() const { return pamentStatusTimer_; }
  int64_t paymentId() const { return paymentId_; }
  int32_t queryPaymentByControl() const { return queryPaymentByControl_; }
  int64_t count() const { return count_; }
  // The handler of the poll under way (none once it has been called).
  const Handler& completionBlock() const { return completionBlock_; }
  bool isQuerying() const { return querying_; }

  void setQuery(Query query) { query_ = std::move(query); }
  // Idle again, the service query restored (for tests).
  void reset();

 private:
  VTAlipay();
  void armTimer();
  void cancelTimer();
  void handleAnswer(uint64_t poll, std::shared_ptr<tns1_ResultDataOfPaymentInfo> data,
                    rg::OptError error);
  void finish(bool paid, bool ask, bool pending, bool refund, std::shared_ptr<VTXMLDocument> doc,
              VTAlipayReply reply);
  void pendingOrFinish(bool refund);

  std::shared_ptr<rg::Timer> pamentStatusTimer_;
  int64_t paymentId_ = 0;
  int32_t queryPaymentByControl_ = 0;
  int64_t count_ = 0;
  int64_t maxQueries_ = kMaxQueries;
  bool tellsClosed_ = true;
  Handler completionBlock_;
  Query query_;
  uint64_t poll_ = 0;  // answers of a replaced poll are dropped
  bool querying_ = false;
};
