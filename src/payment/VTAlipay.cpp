/*
 * Polls the payment service through one shared instance. queryPaymentWithPaymentId stores the
 * poll's settings and bumps poll_. queryPayment first arms a three-second timer and sends query_
 * when it fires. handleAnswer drops answers whose poll number is stale; otherwise it either ends
 * the poll through finish or re-arms the timer through pendingOrFinish, until count_ reaches
 * maxQueries_. Alerts are shown for refund states before the handler is called, and reset returns
 * the instance to idle with the service query restored.
 */
#include "src/payment/VTAlipay.h"

#include <algorithm>

#include "platform/foundation/SharedInstances.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTStringUtility.h"
#include "src/payment/VTMemberCardService.h"

namespace {

constexpr double kInterval = 3.0;

void alert(const std::string& title, const std::string& message) {
  VTAlertView::showVTAlertViewWithTitleButton(title, message, "确认", nullptr);
}

}  // namespace

VTAlipay& VTAlipay::sharedAlipay() {
  // The instance is never destroyed. The registered hook below lets a shared reset return it to
  // idle.
  static VTAlipay* shared = new VTAlipay();
  // The registration runs once, when the function is first called.
  static const bool registered =
      (rg::registerSharedReset("VTAlipay", [] { shared->reset(); }), true);
  (void)registered;
  return *shared;
}

// Built through reset, so query_ starts out as the payment-service query.
VTAlipay::VTAlipay() { reset(); }

void VTAlipay::reset() {
  cancelTimer();
  // Any answer still under way from before the reset no longer matches poll_ and is dropped in
  // handleAnswer.
  ++poll_;
  querying_ = false;
  completionBlock_ = nullptr;
  query_ = [](int64_t id, auto handler) {
    VTMemberCardService::queryPaymentWithPaymentId(id, std::move(handler));
  };
}

// Any value outside the four controls gives nullptr, and then handleAnswer reads no result
// document.
const char* VTAlipay::operationNameForControl(int32_t control) {
  switch (control) {
    case VTPaymentQueryControlCreateMemberCard:
      return "createMemberCardWithBalance";
    case VTPaymentQueryControlChargeMemberCard:
      return "modifyMemberCardBalance_Beta";
    case VTPaymentQueryControlFixOrder:
      return "fixOrder";
    case VTPaymentQueryControlFixPosHold:
      return "fixPosHold";
    default:
      return nullptr;
  }
}

void VTAlipay::queryPaymentWithPaymentId(int64_t paymentId, int32_t queryByControl, Handler handler,
                                         int64_t queries, bool tellsClosed) {
  paymentId_ = paymentId;
  completionBlock_ = std::move(handler);
  queryPaymentByControl_ = queryByControl;
  count_ = 1;
  // A request for 0 or fewer queries becomes 1, and a request for 10 becomes 3.
  maxQueries_ = std::clamp<int64_t>(queries, 1, kMaxQueries);
  tellsClosed_ = tellsClosed;
  ++poll_;  // an earlier poll's answer still under way is dropped
  querying_ = false;
  queryPayment();
}

void VTAlipay::armTimer() {
  pamentStatusTimer_ =
      rg::RunLoop::main().scheduleTimer(kInterval, false, [this](rg::Timer&) { queryPayment(); });
}

void VTAlipay::cancelTimer() {
  // Invalidated before it is released, so a timer that has not fired yet never runs queryPayment.
  if (pamentStatusTimer_) pamentStatusTimer_->invalidate();
  pamentStatusTimer_.reset();
}

void VTAlipay::queryPayment() {
  if (!pamentStatusTimer_) {
    armTimer();  // so the first query goes out three seconds after the start
    return;
  }
  // The timer has fired, or a new poll began while one was waiting: query now.
  cancelTimer();
  querying_ = true;
  // Captured so that handleAnswer can tell whether this answer still belongs to the current poll.
  const uint64_t poll = poll_;
  query_(paymentId_,
         [this, poll](std::shared_ptr<tns1_ResultDataOfPaymentInfo> data, rg::OptError error) {
           handleAnswer(poll, std::move(data), std::move(error));
         });
}

void VTAlipay::finish(bool paid, bool ask, bool pending, bool refund,
                      std::shared_ptr<VTXMLDocument> doc, VTAlipayReply reply) {
  // Called at most once per poll.
  auto handler = std::move(completionBlock_);
  completionBlock_ = nullptr;
  ++poll_;
  if (handler) handler(paid, ask, pending, refund, std::move(doc), std::move(reply));
}

void VTAlipay::pendingOrFinish(bool refund) {
  // count_ starts at 1. With three queries allowed, a payment still pending at the third answer
  // gives count_ 3 >= 3, which ends the poll as pending and asks the user.
  if (count_ >= maxQueries_) {
    finish(false, true, true, refund, nullptr, {});
    return;
  }
  ++count_;
  armTimer();
}

void VTAlipay::handleAnswer(uint64_t poll, std::shared_ptr<tns1_ResultDataOfPaymentInfo> data,
                            rg::OptError error) {
  // Answers from a replaced, reset or finished poll are ignored.
  if (poll != poll_) return;
  querying_ = false;
  cancelTimer();
  // An empty answer without an error is given a missing-element error, so the reply always carries
  // a cause.
  if (error || !data) {
    if (!error) error = soap::missingElementError();
    finish(false, false, false, false, nullptr, {error, nullptr});
    return;
  }
  // Any result other than "0" asks the user and passes the answer data along.
  if (data->Result().value_or("") != "0") {
    finish(false, true, false, false, nullptr, {std::nullopt, data});
    return;
  }
  auto status = data->Detail();
  // Without Detail all three statuses read 0, which leads to the closed branch: no alert, and the
  // poll ends with the refund flag set.
  const int32_t trade = status ? status->TradeStatus() : 0;
  const int32_t operations = status ? status->OperationsStatus() : 0;
  const int32_t refund = status ? status->RefundStatus() : 0;

  // Trade 2, or trade 3 with operations still at 1, counts as pending and queries again if
  // allowed.
  if (trade == 2 || (trade == 3 && operations == 1)) {
    pendingOrFinish(false);
    return;
  }
  // Trade states other than 2 and 3 are read by refund status: 2 keeps polling, and 1 alerts only
  // when tellsClosed_ is set.
  if (trade != 3) {
    switch (refund) {
      case 2:
        pendingOrFinish(true);
        return;
      case 1:
        if (tellsClosed_) alert("出错", "操作出现异常！");
        break;
      case 3:
        alert("出错", "订单失败，交易金额退还成功！");
        break;
      case 4:
        alert("出错", "订单失败，交易金额退还失败！");
        break;
      default:
        break;
    }
    finish(false, false, false, true, nullptr, {});
    return;
  }

  // Paid: the result of the last operation named as the control says.
  std::shared_ptr<VTXMLDocument> document;
  if (const char* name = operationNameForControl(queryPaymentByControl_);
      name && status->InternalOrderInfo()) {
    // All operations are scanned and the last one with the matching name wins. An operation with
    // no result gives a null document.
    for (const auto& op : status->InternalOrderInfo()->InternalOpeartionInfo()) {
      if (op->OpName().value_or("") != name) continue;
      document = op->OpResult() ? VTXMLDocument::documentWithXMLString(*op->OpResult()) : nullptr;
    }
  }
  // Operations 2 reports paid, with the document, which may be null.
  if (operations == 2) {
    if (operationNameForControl(queryPaymentByControl_))
      finish(true, false, false, false, document, {});
    return;
  }
  // The operations failed.
  auto root = document ? document->rootElement() : nullptr;
  auto attribute = [&](const char* name) {
    return root ? root->attributeForName(name).value_or("") : std::string();
  };
  std::string message;
  // For card creation, a "result" of "0" leaves the message empty, so the text becomes "操作出错".
  if (queryPaymentByControl_ == VTPaymentQueryControlCreateMemberCard)
    message = attribute("result") == "0" ? std::string() : attribute("message");
  else
    message = attribute("message");
  const std::string text =
      VTString::validateStringEqualToValid(message) ? "提示信息:" + message : "操作出错";
  // Refund 2 keeps polling as pending. Every other case ends the poll below with the refund flag
  // set.
  switch (refund) {
    case 1:
      alert("提示", text);
      break;
    case 2:
      pendingOrFinish(true);
      return;
    case 3:
      alert("出错", text + "，交易金额退还成功！");
      break;
    case 4:
      alert("出错", text + "，交易金额退还失败！");
      break;
    default:
      break;
  }
  finish(false, false, false, true, nullptr, {});
}
