// Our proxies against an independent SOAP 1.1 stack: a spyne service on loopback that validates
// every request against its own schema.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/foundation/RunLoop.h"
#include "src/soap/SoapServices.h"
#include "src/soap/testing/SoapTestSupport.h"

extern char** environ;

namespace {

using soaptest::Outcome;

// The peer as a child process: started without a shell, its port read from its first line.
class SoapPeer {
 public:
  SoapPeer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string script = std::string(SOAP_TESTDATA_DIR) + "/soap_peer.py";
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), nullptr};
    if (posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // Bounded wait for the port line (spyne needs a moment to import).
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~SoapPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class SoapInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rg::RunLoop::main();
    rg::net::HttpClient::shared().setTransport(nullptr);
    peer = new SoapPeer();
  }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }
  void SetUp() override { ASSERT_GT(peer->port(), 0) << "the spyne peer did not start"; }
  static SoapPeer* peer;
};
SoapPeer* SoapInterop::peer = nullptr;

std::shared_ptr<AuthenticationServiceSvc_Authenticate> authenticate(
    std::shared_ptr<tns1_UserCredential> cred, int32_t type) {
  auto req = std::make_shared<AuthenticationServiceSvc_Authenticate>();
  req->setCredentialType(type);
  req->setCredential(std::move(cred));
  return req;
}

}  // namespace

TEST_F(SoapInterop, Authenticate) {
  auto cred = std::make_shared<tns1_PasswordCredential>();
  cred->setIdentifier("13800138000");
  cred->setPassword("pw");
  Outcome<tns1_ResultDataOfAuthenticationResult> ok;
  AuthenticationServiceSvc::callAuthenticate(
      peer->address(), authenticate(cred, CredentialType_PHONE), ok.handler());
  ok.wait();
  ASSERT_FALSE(ok.error) << ok.error->domain << " " << ok.error->code;
  EXPECT_EQ(ok.data->Result(), "0");
  EXPECT_EQ(ok.data->Message(), "PHONE/PasswordCredential");  // the peer saw our xsi:type
  EXPECT_EQ(ok.data->Detail()->AuthId(), "auth-13800138000");

  // A member card: the derived type with its own fields, validated by the peer's schema.
  auto card = std::make_shared<tns1_MemberCardCredential>();
  card->setIdentifier("8800123");
  card->setPassword("pw");
  card->setCinemaLinkId("31");
  card->setUserId("patron");
  card->setUserPass("service-pass");
  Outcome<tns1_ResultDataOfAuthenticationResult> member;
  AuthenticationServiceSvc::callAuthenticate(
      peer->address(), authenticate(card, CredentialType_MEMBERCARD), member.handler());
  member.wait();
  ASSERT_FALSE(member.error);
  EXPECT_EQ(member.data->Message(), "MEMBERCARD/MemberCardCredential");

  // A refusal is an answer, not an error.
  cred->setPassword("wrong");
  Outcome<tns1_ResultDataOfAuthenticationResult> refused;
  AuthenticationServiceSvc::callAuthenticate(
      peer->address(), authenticate(cred, CredentialType_PHONE), refused.handler());
  refused.wait();
  ASSERT_FALSE(refused.error);
  EXPECT_EQ(refused.data->Result(), "1");
  EXPECT_EQ(refused.data->Message(), "密码错误");
  EXPECT_FALSE(refused.data->Detail());
}

TEST_F(SoapInterop, FaultsOfThePeerBecomeErrors) {
  // The peer's own fault: spyne qualifies the code ("soap11env:1001"), which is not a number.
  auto cred = std::make_shared<tns1_PasswordCredential>();
  cred->setIdentifier("fault");
  cred->setPassword("pw");
  Outcome<tns1_ResultDataOfAuthenticationResult> fault;
  AuthenticationServiceSvc::callAuthenticate(
      peer->address(), authenticate(cred, CredentialType_PHONE), fault.handler());
  fault.wait();
  ASSERT_TRUE(fault.error);
  EXPECT_EQ(fault.error->domain, "账户已冻结");
  EXPECT_EQ(fault.error->code, 0);

  // A request its schema refuses (a kind number without a name is written empty).
  Outcome<tns1_ResultDataOfAuthenticationResult> invalid;
  AuthenticationServiceSvc::callAuthenticate(peer->address(), authenticate(cred, 42),
                                             invalid.handler());
  invalid.wait();
  ASSERT_TRUE(invalid.error);
  EXPECT_NE(invalid.error->domain.find("CredentialType"), std::string::npos)
      << invalid.error->domain;
  EXPECT_EQ(invalid.error->code, 0);
  EXPECT_FALSE(invalid.data);
}

TEST_F(SoapInterop, RequestTokenCreatePaymentQueryPayment) {
  auto ops = std::make_shared<tns1_PaymentOperations>();
  auto op = std::make_shared<tns1_PaymentOperation>();
  op->setName("fixOrder");
  op->setParameters("userId=patron&userPass=x&orderNo=A1&checkValue=00");
  ops->addPaymentOperation(op);
  auto tokenRequest = std::make_shared<PaymentServiceSvc_RequestToken>();
  tokenRequest->setOperationsType(OperationsType_FIX_CASH_ORDER);
  tokenRequest->setOperationsOnPayDone(ops);
  Outcome<tns1_DataOfstring> token;
  PaymentServiceSvc::callRequestToken(peer->address(), tokenRequest, token.handler());
  token.wait();
  ASSERT_FALSE(token.error) << token.error->domain;
  ASSERT_EQ(token.data->Result(), "0");
  ASSERT_TRUE(token.data->Detail());

  auto trade = std::make_shared<tns1_AlipayTradeInfo>();
  trade->setSubject("影票");
  trade->setDescription("2张 & 爆米花");
  trade->setTotal(XsDecimal::fromText("71.5"));
  trade->setBelongPatron("patron");
  trade->setBelongCinema("31");
  trade->setBelongUser("bob");
  trade->setAlipayType(AlipayType_INTERGRATION);
  auto create = std::make_shared<PaymentServiceSvc_CreatePayment>();
  create->setToken(*token.data->Detail());
  create->setType(PayType_ALIPAY);
  create->setTradeInfo(trade);
  Outcome<tns1_ResultDataOfPaymentRequestInfo> created;
  PaymentServiceSvc::callCreatePayment(peer->address(), create, created.handler());
  created.wait();
  ASSERT_FALSE(created.error) << created.error->domain;
  ASSERT_EQ(created.data->Result(), "0");
  auto detail = created.data->Detail();
  ASSERT_TRUE(detail && detail->ExternalOrderInfo() && detail->ExternalOrderInfo()->Id_());
  EXPECT_EQ(*detail->ExternalOrderInfo()->Id_(), 2026121400017);
  EXPECT_EQ(detail->RequestString(), "subject=影票&total_fee=71.5&user=bob");

  auto query = std::make_shared<PaymentServiceSvc_QueryPayment>();
  query->setPaymentId(detail->ExternalOrderInfo()->Id_());
  query->setRequestResult(XsBoolean(true));
  Outcome<tns1_ResultDataOfPaymentInfo> status;
  PaymentServiceSvc::callQueryPayment(peer->address(), query, status.handler());
  status.wait();
  ASSERT_FALSE(status.error) << status.error->domain;
  ASSERT_EQ(status.data->Result(), "0");
  auto info = status.data->Detail();
  EXPECT_EQ(info->TradeStatus(), TradeStatus_TRADE_SUCCESS_OR_FINISHED);
  EXPECT_EQ(info->OperationsStatus(), OperationsStatus_OPERATIONS_SUCCESS);
  EXPECT_EQ(info->RefundStatus(), RefundStatus_REFUND_NOT_EXIST);
  ASSERT_EQ(info->InternalOrderInfo()->InternalOpeartionInfo().size(), 1u);
  auto done = info->InternalOrderInfo()->InternalOpeartionInfo()[0];
  EXPECT_EQ(done->OpName(), "fixOrder");
  EXPECT_EQ(done->OpResult(), "<?xml version=\"1.0\"?><r result=\"0\" message=\"成功\"/>");
  EXPECT_EQ(done->Status(), InternalOperationStatus_OPERATION_SUCCESS);

  // A token the peer never issued: its fault arrives as an error.
  create->setToken("tok-unknown");
  Outcome<tns1_ResultDataOfPaymentRequestInfo> bad;
  PaymentServiceSvc::callCreatePayment(peer->address(), create, bad.handler());
  bad.wait();
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->domain, "无效的令牌");
}
