// The sandbox's protocol: envelopes, refusals, check values, the JSON routes, outside clients and
// settings.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

// Faults are off by default; once set, a request is served (its change applied) and then answered
// late, with HTTP 500, broken off, or not at all, until cleared.
TEST_F(SandboxTest, FaultsAnswerWith500OrDropTheAnswerAfterApplyingTheChange) {
  using rg::sandbox::Fault;
  sandbox_->setFault("phoneLockSeatV1", {.kind = Fault::Kind::DropAnswer});
  Inner dropped = lock("testuser", "ORD41", "3:7", 1);
  EXPECT_EQ(dropped.result, "");  // no answer reaches the client
  EXPECT_EQ(dropped.doc, "");
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 1);  // yet the lock was taken

  sandbox_->setFault("phoneLockSeatV1", {.kind = Fault::Kind::Http500});
  client_ = std::make_unique<httplib::Client>("127.0.0.1", sandbox_->port());
  EXPECT_EQ(lock("zhangsan", "ORD42", "3:8", 1).http, 500);
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 2);

  // Other actions are untouched; a short delay still answers.
  sandbox_->setFault("qryLocation", {.kind = Fault::Kind::Delay, .delayMs = 1});
  EXPECT_EQ(phone("qryLocation", withAccount({})).result, "0");

  sandbox_->clearFault("phoneLockSeatV1");
  EXPECT_EQ(lock("zhangsan", "ORD43", "3:7", 1).result, "3");  // the dropped lock holds the seat
  EXPECT_EQ(lock("zhangsan", "ORD43", "3:9", 1).result, "0");

  // Or the connection closes without a byte of the answer.
  sandbox_->setFault("phoneLockSeatV1", {.kind = Fault::Kind::CloseUnanswered});
  client_ = std::make_unique<httplib::Client>("127.0.0.1", sandbox_->port());
  Inner closed = lock("testuser", "ORD44", "3:10", 1);
  EXPECT_EQ(closed.http, 0);
  EXPECT_EQ(closed.doc, "");
  sandbox_->clearFault("phoneLockSeatV1");
  client_ = std::make_unique<httplib::Client>("127.0.0.1", sandbox_->port());
  EXPECT_EQ(lock("zhangsan", "ORD45", "3:10", 1).result, "3");  // yet the lock was taken
}

// The element a DropElement fault leaves out: the first of that local name, whatever its prefix.
TEST(SandboxFaults, AnAnswerLeavesOutTheFirstElementOfAName) {
  using rg::sandbox::Faults;
  const struct {
    const char* name;
    const char* xml;
    const char* expected;
  } cases[] = {
      {"prefixed, with content", "<a:D><a:E><a:Id>7</a:Id></a:E><a:R>r</a:R></a:D>",
       "<a:D><a:R>r</a:R></a:D>"},
      {"unprefixed, empty", "<D><E/><R/></D>", "<D><R/></D>"},
      {"with attributes, first of two", "<D><E k=\"v\">1</E><E>2</E></D>", "<D><E>2</E></D>"},
      {"a longer name is another element", "<D><Ex>1</Ex></D>", "<D><Ex>1</Ex></D>"},
      {"none", "<D><R/></D>", "<D><R/></D>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Faults::withoutElement(c.xml, "E"), c.expected) << c.name;
}

TEST_F(SandboxTest, AnswerEnvelopeIsCompactWithBodyFirst) {
  httplib::Headers headers = {{"SOAPAction", kPhoneNs + "qryLocation"}};
  auto res =
      client_->Post("/phone/Service.asmx", headers, phoneEnvelope("qryLocation", withAccount({})),
                    "text/xml; charset=utf-8");
  ASSERT_TRUE(res);
  EXPECT_NE(res->get_header_value("Content-Type").find("text/xml"), std::string::npos);
  EXPECT_EQ(res->body.find("Header"), std::string::npos);
  EXPECT_EQ(res->body.find("><soap:Body><qryLocationResponse"), res->body.find("><soap:Body>"));
  EXPECT_EQ(res->body.find(">\n"), std::string::npos);
  EXPECT_EQ(res->body.find("> <"), std::string::npos);
}

TEST_F(SandboxTest, RefusesBadRequestsWithoutChangingState) {
  const int accounts = sandbox_->accountCount();
  Params reg = withAccount({{"phoneUserName", "newuser1"},
                            {"phoneUserPass", "pass1234"},
                            {"email", ""},
                            {"birth", "2000-01-01"},
                            {"idcard", ""},
                            {"gender", "M"},
                            {"question", ""},
                            {"answer", ""}});
  Params wrongAccount = reg;
  wrongAccount["userPass"] = "guess";
  Params missing = reg;
  missing.erase("gender");

  struct Case {
    const char* what;
    std::string body;
    std::string soapAction;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"unknown account", phoneEnvelope("phoneUserRegister", wrongAccount),
       kPhoneNs + "phoneUserRegister", "90005"},
      {"missing parameter", phoneEnvelope("phoneUserRegister", missing),
       kPhoneNs + "phoneUserRegister", "90004"},
      {"wrong SOAPAction", phoneEnvelope("phoneUserRegister", reg), kPhoneNs + "qryLocation",
       "90002"},
      {"no SOAPAction", phoneEnvelope("phoneUserRegister", reg), "", "90002"},
      {"unknown action", phoneEnvelope("dropTables", withAccount({})), kPhoneNs + "dropTables",
       "90003"},
      {"pay-done action on the phone endpoint", phoneEnvelope("fixOrder", withAccount({})),
       kPhoneNs + "fixOrder", "90003"},
      {"malformed XML", "<soap:Envelope><soap:Body><phoneUserRegister>",
       kPhoneNs + "phoneUserRegister", "90001"},
      {"not an envelope", "<x/>", kPhoneNs + "x", "90001"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
       "<qryLocation xmlns=\"" +
           kPhoneNs + "\"><userId>&e;</userId></qryLocation></soap:Body></soap:Envelope>",
       kPhoneNs + "qryLocation", "90005"},
  };
  for (const auto& c : cases) {
    Inner a = phoneRaw(c.body, c.soapAction);
    EXPECT_EQ(a.http, 200) << c.what;
    EXPECT_EQ(a.result, c.result) << c.what;
    EXPECT_FALSE(a.message.empty()) << c.what;
  }
  EXPECT_EQ(sandbox_->accountCount(), accounts);

  // Oversized body: refused by the server before anything is read.
  auto res = client_->Post("/phone/Service.asmx", std::string(128 * 1024, 'x'), "text/xml");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);

  // The sandbox still answers.
  EXPECT_EQ(phone("phoneUserRegister", reg).result, "0");
  EXPECT_EQ(sandbox_->accountCount(), accounts + 1);
  EXPECT_EQ(phone("phoneUserRegister", reg).result, "10001");  // the name is taken now
  EXPECT_EQ(sandbox_->accountCount(), accounts + 1);
}

TEST_F(SandboxTest, SignedActionsNeedTheRightCheckValue) {
  const std::vector<std::string> keys = {"phoneUserName", "startDate", "endDate", "randKey"};
  Params p = signedParams(
      {{"phoneUserName", "testuser"}, {"startDate", "2020-01-01"}, {"endDate", "2099-01-01"}},
      keys);
  EXPECT_EQ(phone("phoneUserOrders", p).result, "0");

  Params forged = p;
  forged["checkValue"][0] = forged["checkValue"][0] == 'A' ? 'B' : 'A';
  Params lower = p;
  for (auto& ch : lower["checkValue"]) ch = char(tolower(ch));
  Params missing = p;
  missing.erase("checkValue");
  Params changed = p;
  changed["phoneUserName"] = "zhangsan";  // the value no longer matches what was signed
  for (const auto* bad : {&forged, &lower, &missing, &changed}) {
    Inner a = phone("phoneUserOrders", *bad);
    EXPECT_EQ(a.result, "90006");
    EXPECT_EQ(a.message, "校验值错误");
  }
}

TEST_F(SandboxTest, CheckValueDigestsGb18030Bytes) {
  // MD5 over the GB18030 bytes of the text; a Chinese value differs from its UTF-8 digest.
  Params p = {{"content", "影院"}};
  std::string v = rg::sandbox::PhoneService::checkValue("u", "p", p, {"content", "missing"});
  EXPECT_EQ(v.size(), 32u);
  EXPECT_EQ(v.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // "userId=u&userPass=p&content=影院&missing=(null)" in GB18030.
  std::string gb = "userId=u&userPass=p&content=\xD3\xB0\xD4\xBA&missing=(null)";
  unsigned char md[16];
  unsigned int len = 0;
  EVP_Digest(gb.data(), gb.size(), md, &len, EVP_md5(), nullptr);
  char hex[33];
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02X", md[i]);
  EXPECT_EQ(v, std::string(hex));
}

TEST_F(SandboxTest, VersionQueryAnswersJson) {
  auto res = client_->Post("/upgrade/download/update/qryphoneversion", "feature=RG&system=iPhone",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  auto j = nlohmann::json::parse(res->body);
  EXPECT_EQ(j["result"], "0");
  for (const char* key : {"message", "versionCode", "forcedUpdate", "updateInfo", "downloadUrl"})
    EXPECT_TRUE(j.contains(key)) << key;
  auto bad = client_->Post("/upgrade/download/update/qryphoneversion", "system=Android",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(bad);
  EXPECT_EQ(nlohmann::json::parse(bad->body)["result"], "1");
}

TEST_F(SandboxTest, CurlReachesThePhoneServiceWithARawEnvelope) {
  std::string out;
  int rc = runChild({"/usr/bin/curl", "-s", "-S", "--max-time", "20", "-X", "POST", "-H",
                     "Content-Type: text/xml; charset=utf-8", "-H",
                     "SOAPAction: " + kPhoneNs + "qrySearchSimpleCinema", "--data-binary",
                     phoneEnvelope("qrySearchSimpleCinema",
                                   withAccount({{"searchKey", "L"}, {"searchValue", "北京"}})),
                     sandbox_->baseUrl() + "/phone/Service.asmx"},
                    &out);
  ASSERT_EQ(rc, 0) << out;
  Inner a = readPhoneAnswer(200, out);
  EXPECT_EQ(a.result, "0");
  EXPECT_NE(a.doc.find("银幕港王府井影城"), std::string::npos);
}

// One request as raw bytes on a connection of its own: the status of the answer (0 when none came
// before the connection closed).
int rawStatus(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  const std::string start = "HTTP/1.1 ";
  return answer.rfind(start, 0) == 0 ? std::atoi(answer.c_str() + start.size()) : 0;
}

// Paths as long as the head allows are answered by plain matching: a route never costs more than
// the path's bytes (no recursion that grows with it), and the sandbox goes on answering.
TEST_F(SandboxTest, LongPathsAreAnsweredAndTheSandboxGoesOn) {
  std::ifstream in(std::string(SANDBOX_TEST_DIR) + "/static-path-8000-stack-overflow.http",
                   std::ios::binary);
  const std::string reproducer{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(reproducer.size(), 8000u);
  auto get = [](const std::string& name) {
    return "GET /static/" + name + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  };
  // A picture's name that makes the head `length` bytes long.
  const size_t frame = get("").size();
  auto filling = [&](size_t length) { return get(std::string(length - frame - 4, 'a') + ".png"); };
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"a name of 8,000 characters", reproducer, 404},
      {"a head at its 16 KB limit", filling(16 * 1024), 404},
      {"a 16 KB path", filling(16 * 1024 + frame), 431},
      {"a picture the sandbox serves", get("poster_U001_240x320.png"), 200},
      {"a name of other characters", get("poster-U001.png"), 404},
      {"a name that climbs out", get("..%2FStore.db"), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rawStatus(sandbox_->port(), c.request), c.status);
    EXPECT_EQ(phone("qryLocation", withAccount({})).result, "0");
  }
}

TEST_F(SandboxTest, ZeepCallsTheAuthAndPaymentServicesFromTheWsdl) {
  std::string out;
  int rc = runChild({"/usr/bin/python3", std::string(SANDBOX_TEST_DIR) + "/zeep_client.py",
                     std::string(SANDBOX_TEST_DIR) + "/services.wsdl", sandbox_->baseUrl()},
                    &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("ALL OK"), std::string::npos) << out;
}

TEST(SandboxSettings, ReadsKnownKeysAndRefusesTheRest) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("sandbox-settings-" + std::to_string(getpid()));
  auto load = [&](const std::string& text, SandboxOptions& o, std::string& error) {
    std::ofstream(path) << text;
    return rg::sandbox::loadSettingsFile(path, o, error);
  };
  SandboxOptions o;
  std::string error;
  ASSERT_TRUE(
      load("# service account\nuserId = app2\nuserPass=secret-2\nseatLockSeconds=60\n\n", o, error))
      << error;
  EXPECT_EQ(o.userId, "app2");
  EXPECT_EQ(o.userPass, "secret-2");
  EXPECT_EQ(o.seatLockSeconds, 60);
  for (const char* bad : {"userPasss=x\n", "seatLockSeconds=soon\n", "just a line\n"}) {
    SandboxOptions fresh;
    EXPECT_FALSE(load(bad, fresh, error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fresh.userPass, SandboxOptions().userPass);  // nothing half-applied that matters
  }
  std::filesystem::remove(path);
  EXPECT_FALSE(rg::sandbox::loadSettingsFile(path, o, error));
}

}  // namespace

namespace rg::sandbox {
namespace {

// A second sandbox on a port already in use refuses to start instead of sharing the port (and
// splitting the requests between two databases).
TEST(SandboxPortTest, ASecondSandboxOnAUsedPortRefusesToStart) {
  auto dir =
      std::filesystem::temp_directory_path() / ("rg-sandbox-port-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    SandboxOptions a, b;
    a.dataFile = (dir / "a.db").string();
    b.dataFile = (dir / "b.db").string();
    Sandbox first(a), second(b);
    int port = first.start(0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(second.start(port), -1);
    first.stop();
    // Once the first has gone the port is free again at once.
    Sandbox third(b);
    EXPECT_EQ(third.start(port), port);
    third.stop();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rg::sandbox
