// The payment-status poller's decision table on the manual clock, with the query answered by
// the test.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/ui/Alert.h"
#include "src/payment/VTAlipay.h"

namespace {

// One entry of the answer's internal operation list, which the poller matches by name.
struct Op {
  const char* name;
  const char* result;  // nullptr: no OpResult
};

// Builds a query reply with the given result code, a fixed message and the trade, operations and
// refund statuses. Each Op becomes an internal operation in list order. Order matters because the
// first test shows the poller reading the last operation with the matching name.
std::shared_ptr<tns1_ResultDataOfPaymentInfo> answer(const char* result, int trade, int operations,
                                                     int refund, std::vector<Op> ops = {}) {
  auto data = std::make_shared<tns1_ResultDataOfPaymentInfo>();
  data->setResult(std::string(result));
  data->setMessage(std::string("查询被拒绝"));
  auto info = std::make_shared<tns1_PaymentInfo>();
  info->setTradeStatus(trade);
  info->setOperationsStatus(operations);
  info->setRefundStatus(refund);
  auto list = std::make_shared<tns1_InternalOpeartionInfos>();
  for (const auto& op : ops) {
    auto item = std::make_shared<tns1_InternalOpeartionInfo>();
    item->setOpName(std::string(op.name));
    if (op.result) item->setOpResult(std::string(op.result));
    list->addInternalOpeartionInfo(item);
  }
  info->setInternalOrderInfo(list);
  data->setDetail(info);
  return data;
}

// What the poll handler last reported; calls counts every handler call, so a second report would
// show as two.
struct Outcome {
  int calls = 0;
  bool paid = false, ask = false, pending = false, refund = false;
  std::shared_ptr<VTXMLDocument> doc;
  VTAlipayReply reply;
};

class VTAlipayTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // A manual clock on the main run loop makes timers fire only inside advance(), so query times
    // can be checked exactly.
    clock_ = std::make_shared<rg::ManualClock>();
    rg::RunLoop::main().setClock(clock_);
    // The poller is shared, so it is reset before each test as well as after.
    VTAlipay::sharedAlipay().reset();
    // Each query is answered (on the main queue, as the service road does) with the next answer.
    VTAlipay::sharedAlipay().setQuery([this](int64_t id, auto handler) {
      queries.push_back({clock_->now(), id});
      std::shared_ptr<tns1_ResultDataOfPaymentInfo> data;
      rg::OptError error;
      // Answers are used first in, first out. With none left the query fails with code 500, which
      // the error test relies on.
      if (!answers.empty()) {
        data = answers.front();
        answers.erase(answers.begin());
      } else {
        error = rg::Error("basicHttpEndpointBindingResponseHTTP", 500, "Internal Server Error");
      }
      // Because the answer goes through the main queue, it reaches the handler only when the run
      // loop drains.
      rg::dispatchMain([handler, data, error] { handler(data, error); });
    });
  }
  void TearDown() override {
    // Alerts left visible would be read by the next test's alertTitle().
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    VTAlipay::sharedAlipay().reset();
    rg::RunLoop::main().setClock(std::make_shared<rg::RealClock>());
    DataFolderTest::TearDown();
  }
  // Starts a poll on the shared poller with the given control, id and query bound, recording each
  // report into outcome.
  void start(int32_t control, int64_t id = 2015123012345678901,
             int64_t bound = VTAlipay::kMaxQueries) {
    VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
        id, control,
        [this](bool paid, bool ask, bool pending, bool refund, auto doc, VTAlipayReply reply) {
          ++outcome.calls;
          // Rebuilding outcome keeps the count just incremented; the other fields take this
          // report's values.
          outcome = {outcome.calls, paid, ask, pending, refund, doc, reply};
          // Records the top alert's message at the moment the handler runs, so a test can tell an
          // alert shown before the report from one shown after.
          alertAtHandler = rg::Alert::visibleAlerts().empty()
                               ? ""
                               : rg::Alert::visibleAlerts().back()->message();
        },
        bound);
  }
  // Moves the manual clock and then drains, so both due timers and answers dispatched to the main
  // queue run.
  void advance(double s) {
    clock_->advance(s);
    rg::RunLoop::main().drain();
  }
  std::string alertTitle() const {
    auto v = rg::Alert::visibleAlerts();
    return v.empty() ? "" : v.back()->title();
  }

  std::shared_ptr<rg::ManualClock> clock_;
  std::vector<std::shared_ptr<tns1_ResultDataOfPaymentInfo>> answers;
  std::vector<std::pair<double, int64_t>> queries;
  Outcome outcome;
  std::string alertAtHandler;
};

TEST_F(VTAlipayTest, PaidOnTheFirstQueryThreeSecondsAfterTheStartWithTheLastNamedOperation) {
  answers = {answer("0", 3, 2, 1,
                    {{"fixOrder", "<r result=\"0\" message=\"first\"/>"},
                     {"other", "<r result=\"0\" message=\"other\"/>"},
                     {"fixOrder", "<r result=\"0\" message=\"second\"/>"}})};
  const double t0 = clock_->now();
  start(VTPaymentQueryControlFixOrder);
  // Draining without moving the clock shows the first query waits for its timer.
  rg::RunLoop::main().drain();
  EXPECT_TRUE(queries.empty());
  advance(2.9);
  EXPECT_TRUE(queries.empty());
  advance(0.1);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_DOUBLE_EQ(queries[0].first - t0, 3.0);
  EXPECT_EQ(queries[0].second, 2015123012345678901);  // 19 digits, exact
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.paid);
  EXPECT_FALSE(outcome.ask || outcome.pending || outcome.refund);
  ASSERT_TRUE(outcome.doc);
  // Of the two fixOrder operations, the later one supplies the document.
  EXPECT_EQ(outcome.doc->rootElement()->attributeForName("message"),
            std::optional<std::string>("second"));
  EXPECT_FALSE(VTAlipay::sharedAlipay().pamentStatusTimer());
  // After a paid report no timer remains, so thirty more seconds bring no query.
  advance(30);
  EXPECT_EQ(queries.size(), 1u);
  EXPECT_EQ(outcome.calls, 1);
}

TEST_F(VTAlipayTest, PendingThreeTimesThenAskTheUser) {
  struct Case {
    const char* name;
    int trade, operations, refund;
    bool refundFlag;
  };
  const Case cases[] = {
      {"trade pending", 2, 1, 1, false},
      {"paid, operations pending", 3, 1, 1, false},
      {"closed, refund pending", 1, 0, 2, true},
      {"operations failed, refund pending", 3, 3, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queries.clear();
    outcome = {};
    // Three identical pending answers: queries go out at 3, 6 and 9 seconds, and only the third
    // leads to a report.
    answers = {answer("0", c.trade, c.operations, c.refund),
               answer("0", c.trade, c.operations, c.refund),
               answer("0", c.trade, c.operations, c.refund)};
    const double t0 = clock_->now();
    start(VTPaymentQueryControlFixOrder);
    advance(3);
    advance(3);
    EXPECT_EQ(outcome.calls, 0);
    advance(3);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_DOUBLE_EQ(queries[2].first - t0, 9.0);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.paid);
    EXPECT_TRUE(outcome.ask);
    EXPECT_TRUE(outcome.pending);
    // In these cases the refund flag follows a refund status of 2.
    EXPECT_EQ(outcome.refund, c.refundFlag);
    // For a pending report the poller shows no alert and leaves the question to the caller.
    EXPECT_TRUE(rg::Alert::visibleAlerts().empty());
    advance(10);
    EXPECT_EQ(queries.size(), 3u);
  }
}

// A poll bounded to one query reports a pending payment as the third query would, and stops.
TEST_F(VTAlipayTest, APollBoundToOneQueryAsksTheUserAfterIt) {
  // The second answer stays unused: with a bound of one, the poll stops after its single query.
  answers = {answer("0", 1, 0, 2), answer("0", 1, 0, 2)};
  const double t0 = clock_->now();
  start(VTPaymentQueryControlCreateMemberCard, 7, 1);
  advance(3);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_DOUBLE_EQ(queries[0].first - t0, 3.0);
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.paid);
  EXPECT_TRUE(outcome.ask && outcome.pending && outcome.refund);
  EXPECT_FALSE(VTAlipay::sharedAlipay().pamentStatusTimer());
  advance(10);
  EXPECT_EQ(queries.size(), 1u);
  EXPECT_EQ(outcome.calls, 1);
}

TEST_F(VTAlipayTest, FinalOutcomesAndTheirAlerts) {
  const char* failed = "<r result=\"1\" message=\"座位已售出\"/>";
  const char* zeroResult = "<r result=\"0\" message=\"不该显示\"/>";
  struct Case {
    const char* name;
    int32_t control;
    std::shared_ptr<tns1_ResultDataOfPaymentInfo> data;
    const char* title;  // "" when the poller shows no alert
    const char* message;
    bool paid, ask, refund;
  };
  // Each case gets one answer and one query, and an empty title expects no alert. The cases pair
  // each control with an operation name; the top-up case, whose name does not match, gets the
  // generic message.
  const Case cases[] = {
      {"closed, no refund", 2, answer("0", 1, 0, 1), "出错", "操作出现异常！", false, false, true},
      {"closed, refunded", 2, answer("0", 1, 0, 3), "出错", "订单失败，交易金额退还成功！", false,
       false, true},
      {"closed, refund failed", 2, answer("0", 1, 0, 4), "出错", "订单失败，交易金额退还失败！",
       false, false, true},
      {"unset", 2, answer("0", 0, 0, 0), "", "", false, false, true},
      {"operation failed, refund failed", 2, answer("0", 3, 3, 4, {{"fixOrder", failed}}), "出错",
       "提示信息:座位已售出，交易金额退还失败！", false, false, true},
      {"card opening with result 0", 0,
       answer("0", 3, 3, 4, {{"createMemberCardWithBalance", zeroResult}}), "出错",
       "操作出错，交易金额退还失败！", false, false, true},
      {"top-up without its operation", 1, answer("0", 3, 3, 4, {{"fixOrder", failed}}), "出错",
       "操作出错，交易金额退还失败！", false, false, true},
      {"operation failed, no refund", 3, answer("0", 3, 3, 1, {{"fixPosHold", failed}}), "提示",
       "提示信息:座位已售出", false, false, true},
      {"operation failed, refunded", 2, answer("0", 3, 3, 3, {{"fixOrder", failed}}), "出错",
       "提示信息:座位已售出，交易金额退还成功！", false, false, true},
      {"refused query", 2, answer("1", 0, 0, 0), "", "", false, true, false},
      {"paid without a readable result", 1,
       answer("0", 3, 2, 1, {{"modifyMemberCardBalance_Beta", "not xml"}}), "", "", true, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Dismissing the previous case's alert keeps alertTitle() reading this case's alert.
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    queries.clear();
    outcome = {};
    answers = {c.data};
    start(c.control);
    advance(3);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(queries.size(), 1u);
    EXPECT_EQ(outcome.paid, c.paid);
    EXPECT_EQ(outcome.ask, c.ask);
    EXPECT_FALSE(outcome.pending);
    EXPECT_EQ(outcome.refund, c.refund);
    // None of these outcomes carries a document, not even the paid case whose operation result is
    // not XML.
    EXPECT_FALSE(outcome.doc);
    EXPECT_EQ(alertTitle(), c.title);
    EXPECT_EQ(alertAtHandler, c.message);  // shown before the handler runs
    // A refused query (result "1") asks the user and hands the service's message back through
    // reply.data.
    if (std::string(c.name) == "refused query") {
      ASSERT_TRUE(outcome.reply.data);
      EXPECT_EQ(outcome.reply.data->Message(), std::optional<std::string>("查询被拒绝"));
    }
    if (!rg::Alert::visibleAlerts().empty()) {
      EXPECT_EQ(rg::Alert::visibleAlerts().back()->buttonTitles(),
                std::vector<std::string>{"确认"});
    }
    // No outcome here leaves a timer, so ten more seconds bring no second query.
    advance(10);
    EXPECT_EQ(queries.size(), 1u);
  }
}

TEST_F(VTAlipayTest, AQueryErrorEndsThePollWithNoTimerLeft) {
  start(VTPaymentQueryControlFixOrder);  // no answers queued: the query fails
  advance(3);
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.paid || outcome.ask || outcome.pending || outcome.refund);
  ASSERT_TRUE(outcome.reply.error);
  // The query hook's error reaches the handler unchanged, code included.
  EXPECT_EQ(outcome.reply.error->code, 500);
  EXPECT_FALSE(VTAlipay::sharedAlipay().pamentStatusTimer());
  // The poller shows no alert for a query error, leaving the message to the caller.
  EXPECT_TRUE(rg::Alert::visibleAlerts().empty());
}

TEST_F(VTAlipayTest, ANewPollReplacesTheWaitingOneWhoseHandlerIsNeverCalled) {
  // The first poll's handler only counts its calls, and the count must stay at zero.
  int firstCalls = 0;
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      11, 2, [&](bool, bool, bool, bool, auto, auto) { ++firstCalls; });
  answers = {answer("0", 3, 2, 1, {{"fixOrder", "<r result=\"0\"/>"}})};
  // One second in, the first poll is still waiting for its three-second timer.
  advance(1);
  start(VTPaymentQueryControlFixOrder,
        12);  // the waiting timer is cancelled, 12 is queried at once
  rg::RunLoop::main().drain();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].second, 12);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.paid);
  advance(10);
  // Long after its timer would have fired, the replaced poll neither queries 11 nor reports.
  EXPECT_EQ(firstCalls, 0);
  EXPECT_EQ(queries.size(), 1u);
}

TEST_F(VTAlipayTest, AnAnswerOfAReplacedPollIsDropped) {
  // The first poll's query is under way when a second poll starts: its late answer is not used.
  std::function<void(std::shared_ptr<tns1_ResultDataOfPaymentInfo>, rg::OptError)> late;
  // This hook holds back the answer for id 21 and answers any other id with a pending status.
  VTAlipay::sharedAlipay().setQuery([&](int64_t id, auto handler) {
    queries.push_back({clock_->now(), id});
    if (id == 21) {
      late = handler;
    } else {
      rg::dispatchMain([handler] { handler(answer("0", 2, 1, 1), std::nullopt); });
    }
  });
  int firstCalls = 0;
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      21, 2, [&](bool, bool, bool, bool, auto, auto) { ++firstCalls; });
  advance(3);
  ASSERT_TRUE(late);
  start(VTPaymentQueryControlFixOrder, 22);
  // The held answer says paid, so if it were used, one of the two handlers would be called.
  late(answer("0", 3, 2, 1, {{"fixOrder", "<r result=\"0\"/>"}}), std::nullopt);
  rg::RunLoop::main().drain();
  EXPECT_EQ(firstCalls, 0);
  EXPECT_EQ(outcome.calls, 0);
  advance(3);
  // Only two queries are recorded, and the second is for 22.
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[1].second, 22);
}

}  // namespace
