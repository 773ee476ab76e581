// The sandbox over real HTTP on an ephemeral loopback port, with requests written the way the client writes them.
#include "sandbox/Sandbox.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "sandbox/PhoneService.h"

extern char** environ;

namespace {

using rg::sandbox::Sandbox;
using rg::sandbox::SandboxOptions;
using Params = std::map<std::string, std::string>;

const std::string kPhoneNs = "http://127.0.0.1:8765/ticketing/phone/";
const std::string kSoapNs = "http://ns.reelgate.example/ticketing/mobile";

std::string esc(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// The client's phone envelope: declaration, soap/xsi/xsd prefixes, indented, one element per parameter.
std::string phoneEnvelope(const std::string& action, const Params& params) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n  <soap:Body>\n    <" +
                      action + " xmlns=\"" + kPhoneNs + "\">\n";
    for (const auto& [k, v] : params) out += "      <" + k + ">" + esc(v) + "</" + k + ">\n";
    out += "    </" + action + ">\n  </soap:Body>\n</soap:Envelope>\n";
    return out;
}

// The SOAP proxies' envelope: the service prefix on the operation and its fields, tns1 for data types.
std::string soapEnvelope(const std::string& prefix, const std::string& op, const std::string& fields,
                         const std::string& header = "") {
    std::string out = "<?xml version=\"1.0\"?>\n<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:" + prefix + "=\"" + kSoapNs + "\" xmlns:tns1=\"" + kSoapNs + "/data\">\n";
    if (!header.empty()) out += "  <soap:Header>" + header + "</soap:Header>\n";
    out += "  <soap:Body>\n    <" + prefix + ":" + op + ">" + fields + "</" + prefix + ":" + op +
           ">\n  </soap:Body>\n</soap:Envelope>\n";
    return out;
}

std::string el(const std::string& name, const std::string& text) { return "<" + name + ">" + esc(text) + "</" + name + ">"; }

std::string passwordCredential(const std::string& prefix, const std::string& field, const std::string& id,
                               const std::string& pass) {
    return "<" + prefix + ":" + field + " xsi:type=\"tns1:PasswordCredential\">" + el("tns1:Identifier", id) +
           el("tns1:Password", pass) + "</" + prefix + ":" + field + ">";
}

struct Inner {
    int http = 0;
    std::string result;
    std::string message;
    std::string doc;  // the inner document's text
};

// Reads an answer the way the client does: first child at each of three levels, its text is the inner document.
Inner readPhoneAnswer(int status, const std::string& body) {
    Inner out;
    out.http = status;
    xmlDocPtr doc = xmlReadMemory(body.data(), int(body.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) return out;
    xmlNodePtr n = xmlDocGetRootElement(doc);
    for (int i = 0; i < 3 && n; ++i) n = n->children;
    if (n) {
        xmlChar* t = xmlNodeGetContent(n);
        out.doc = reinterpret_cast<char*>(t);
        xmlFree(t);
    }
    xmlFreeDoc(doc);
    xmlDocPtr inner = xmlReadMemory(out.doc.data(), int(out.doc.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (inner) {
        xmlNodePtr root = xmlDocGetRootElement(inner);
        xmlChar* r = xmlGetProp(root, BAD_CAST "result");
        xmlChar* m = xmlGetProp(root, BAD_CAST "message");
        if (r) out.result = reinterpret_cast<char*>(r);
        if (m) out.message = reinterpret_cast<char*>(m);
        xmlFree(r);
        xmlFree(m);
        xmlFreeDoc(inner);
    }
    return out;
}

// The first element with this name, depth first from `n` and its following siblings.
xmlNodePtr firstElement(xmlNodePtr n, const std::string& name) {
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) return n;
        if (xmlNodePtr found = firstElement(n->children, name)) return found;
    }
    return nullptr;
}

// Text of the first element with this local name anywhere in an XML text.
std::string firstText(const std::string& xml, const std::string& name) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc) return "<unparsed>";
    std::string found = "<absent>";
    if (xmlNodePtr n = firstElement(xmlDocGetRootElement(doc), name)) {
        xmlChar* t = xmlNodeGetContent(n);
        found = reinterpret_cast<char*>(t);
        xmlFree(t);
    }
    xmlFreeDoc(doc);
    return found;
}

int countElements(const std::string& xml, const std::string& name) {
    int n = 0;
    for (size_t p = xml.find("<" + name); p != std::string::npos; p = xml.find("<" + name, p + 1)) {
        char next = xml[p + name.size() + 1];
        if (next == ' ' || next == '>' || next == '/') ++n;
    }
    return n;
}

int runChild(const std::vector<std::string>& argv, std::string* output) {
    std::string outFile = std::filesystem::temp_directory_path() / ("sandbox-child-" + std::to_string(getpid()) + ".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(outFile);
    if (output) output->assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(outFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataFile_ = std::filesystem::temp_directory_path() /
                    ("sandbox-test-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        std::filesystem::remove(dataFile_);
        SandboxOptions options;
        options.dataFile = dataFile_;
        options.maxBodyBytes = 64 * 1024;
        sandbox_ = std::make_unique<Sandbox>(options);
        ASSERT_GT(sandbox_->start(0), 0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", sandbox_->port());
        client_->set_read_timeout(10, 0);
    }
    void TearDown() override {
        client_.reset();
        sandbox_.reset();
        for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dataFile_ + suffix);
    }

    Params withAccount(Params p) {
        p.emplace("userId", "reelgate_app");
        p.emplace("userPass", "sandbox-app-pass-2718");
        return p;
    }

    Params signedParams(Params p, const std::vector<std::string>& keys) {
        p = withAccount(p);
        p["randKey"] = "12345678";
        p["checkValue"] = rg::sandbox::PhoneService::checkValue("reelgate_app", "sandbox-app-pass-2718", p, keys);
        return p;
    }

    Inner phoneRaw(const std::string& body, const std::string& soapAction) {
        httplib::Headers headers = {{"SOAPAction", soapAction}};
        auto res = client_->Post("/phone/Service.asmx", headers, body, "text/xml; charset=utf-8");
        if (!res) return {};
        return readPhoneAnswer(res->status, res->body);
    }

    Inner phone(const std::string& action, const Params& params) {
        return phoneRaw(phoneEnvelope(action, params), kPhoneNs + action);
    }

    std::pair<int, std::string> soap(const std::string& path, const std::string& service, const std::string& prefix,
                                     const std::string& op, const std::string& fields, const std::string& header = "") {
        httplib::Headers headers = {{"SOAPAction", kSoapNs + "/" + service + "/" + op}};
        auto res = client_->Post(path.c_str(), headers, soapEnvelope(prefix, op, fields, header), "text/xml; charset=utf-8");
        if (!res) return {0, ""};
        return {res->status, res->body};
    }

    std::pair<int, std::string> auth(const std::string& op, const std::string& fields, const std::string& header = "") {
        return soap("/soap/auth", "AuthenticationService", "AuthenticationServiceSvc", op, fields, header);
    }

    nlohmann::json postJson(const std::string& path, const nlohmann::json& body) {
        auto res = client_->Post(path.c_str(), body.dump(), "application/json");
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    }

    // The first show of cinema 1001 as the catalogue holds it.
    Params firstShow() {
        SQLite::Database db(dataFile_, SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT seq_no, hall_id, section_id, film_id, show_date, show_time FROM shows "
                                "WHERE cinema_link_id='1001' AND seq_no='1'");
        EXPECT_TRUE(q.executeStep());
        return {{"cinemaId", "101"},
                {"cinemaLinkId", "1001"},
                {"showSeqNo", q.getColumn(0).getString()},
                {"hallId", q.getColumn(1).getString()},
                {"sectionId", q.getColumn(2).getString()},
                {"filmId", q.getColumn(3).getString()},
                {"showDate", q.getColumn(4).getString()},
                {"showTime", q.getColumn(5).getString()}};
    }

    const std::vector<std::string> lockKeys_ = {"phoneUserName", "orderNo",  "ticketCount", "cinemaId", "cinemaLinkId",
                                                "hallId",        "sectionId", "filmId",     "showSeqNo", "showDate",
                                                "showTime",      "seatId",   "randKey"};
    const std::vector<std::string> checkoutKeys_ = {"phoneUserName", "orderNo", "ticketCount", "cinemaId",
                                                    "cinemaLinkId", "hallId", "filmId", "showSeqNo", "showDate",
                                                    "showTime", "ticketTypeList", "priceList", "feeList"};

    Inner lock(const std::string& user, const std::string& orderNo, const std::string& seats, int count) {
        Params p = firstShow();
        p["phoneUserName"] = user;
        p["orderNo"] = orderNo;
        p["seatId"] = seats;
        p["ticketCount"] = std::to_string(count);
        return phone("phoneLockSeatV1", signedParams(p, lockKeys_));
    }

    Params checkoutParams(const std::string& user, const std::string& orderNo, int count) {
        Params p = firstShow();
        p["phoneUserName"] = user;
        p["orderNo"] = orderNo;
        p["ticketCount"] = std::to_string(count);
        p["ticketTypeList"] = "01";
        p["priceList"] = "45.00";
        p["feeList"] = "0.00";
        p["phoneNo"] = "13800138000";
        return p;
    }

    // A pay-done parameter text as the payers write it: the service account, the keys in order, a check value when signed.
    std::string payDoneText(const Params& values, const std::vector<std::string>& keys, bool isSigned,
                            bool forge = false) {
        Params filled = values;  // a key the payer lacks is written as the empty text
        for (const auto& k : keys) filled.emplace(k, "");
        Params p = isSigned ? signedParams(filled, keys) : withAccount(filled);
        std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
        for (const auto& k : keys) text += "&" + k + "=" + p[k];
        if (isSigned) text += "&checkValue=" + (forge ? std::string(32, 'A') : p["checkValue"]);
        return text;
    }

    // Requests a token for the operations, creates the payment, lets the wallet settle it; answers QueryPayment.
    std::string payAndSettle(const std::string& type, const std::vector<std::pair<std::string, std::string>>& ops,
                             const std::string& total) {
        auto pay = [&](const std::string& op, const std::string& fields) {
            return soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", op, fields).second;
        };
        std::string list;
        for (const auto& [name, text] : ops)
            list += "<tns1:PaymentOperation>" + el("tns1:Name", name) + el("tns1:Parameters", text) + "</tns1:PaymentOperation>";
        std::string token = firstText(pay("RequestToken", el("PaymentServiceSvc:OperationsType", type) +
                                                              "<PaymentServiceSvc:OperationsOnPayDone>" + list +
                                                              "</PaymentServiceSvc:OperationsOnPayDone>"),
                                      "Detail");
        std::string id = firstText(pay("CreatePayment", el("PaymentServiceSvc:Token", token) +
                                                            el("PaymentServiceSvc:Type", "ALIPAY") +
                                                            "<PaymentServiceSvc:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\">" +
                                                            el("tns1:Total", total) + el("tns1:BelongPatron", "reelgate_app") +
                                                            el("tns1:BelongCinema", "1001") + "</PaymentServiceSvc:TradeInfo>"),
                                   "Id");
        EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "success"}})["result"], "0") << id;
        return pay("QueryPayment", el("PaymentServiceSvc:PaymentId", id) + el("PaymentServiceSvc:RequestResult", "true"));
    }

    // The attribute of the first element with this name in an inner document ("<absent>" when missing).
    static std::string attr(const std::string& xml, const std::string& element, const std::string& name) {
        xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        if (!doc) return "<unparsed>";
        std::string found = "<absent>";
        if (xmlNodePtr n = firstElement(xmlDocGetRootElement(doc), element)) {
            if (xmlChar* v = xmlGetProp(n, BAD_CAST name.c_str())) {
                found = reinterpret_cast<char*>(v);
                xmlFree(v);
            }
        }
        xmlFreeDoc(doc);
        return found;
    }

    // (Result, Identifier) of an Authenticate with a password credential.
    std::pair<std::string, std::string> signInWith(const std::string& type, const std::string& id,
                                                   const std::string& pass) {
        std::string body = auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", type) +
                                                    passwordCredential("AuthenticationServiceSvc", "Credential", id, pass))
                               .second;
        return {firstText(body, "Result"), firstText(body, "Identifier")};
    }

    std::string dataFile_;
    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(SandboxTest, AnswersTheCoreCatalogueAndAccountActions) {
    struct Case {
        std::string action;
        Params params;
        std::string element;  // an element the answer must hold
        int count;            // how many
    };
    const std::vector<Case> cases = {
        {"qryLocation", {}, "location", 5},
        {"qrySearchSimpleCinema", {{"searchKey", "L"}, {"searchValue", "广州"}}, "cinema", 2},
        {"qryCinemaConfig", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}, "smsIdentity", 5},
        {"qryStartPic", {}, "link", 2},
        {"qryCinemaAtivity", {{"searchKey", "L;O"}, {"searchValue", "广州;N"}}, "single", 1},
        {"phoneUserFavoriteCinema", {{"webUserName", "testuser"}, {"num", "100"}}, "cinema", 2},
        {"phoneUserCardRelationList", {{"phoneUserName", "testuser"}}, "cardRelation", 2},
        {"messageSender",
         {{"cinemaLinkId", "1001"}, {"phoneNo", "13800138000"}, {"content", "取票码 1234"}, {"invokeType", "fixTicket"},
          {"specialIdentity", "B1"}, {"system", "手机调用"}},
         "data", 1},
    };
    for (const auto& c : cases) {
        Inner a = phone(c.action, withAccount(c.params));
        EXPECT_EQ(a.http, 200) << c.action;
        EXPECT_EQ(a.result, "0") << c.action << ": " << a.message;
        EXPECT_EQ(countElements(a.doc, c.element), c.count) << c.action << "\n" << a.doc;
    }
    Inner config = phone("qryCinemaConfig", withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}));
    EXPECT_EQ(firstText(config.doc, "resBeforeShowTime"), "30");
    Inner pics = phone("qryStartPic", withAccount({}));
    std::string url = firstText(pics.doc, "link");
    ASSERT_EQ(url.rfind(sandbox_->baseUrl() + "/static/", 0), 0u) << url;
    auto file = client_->Get(url.substr(sandbox_->baseUrl().size()).c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body.substr(1, 3), "PNG");
}

TEST_F(SandboxTest, AnswerEnvelopeIsCompactWithBodyFirst) {
    httplib::Headers headers = {{"SOAPAction", kPhoneNs + "qryLocation"}};
    auto res = client_->Post("/phone/Service.asmx", headers, phoneEnvelope("qryLocation", withAccount({})),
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
    Params reg = withAccount({{"phoneUserName", "newuser1"}, {"phoneUserPass", "pass1234"}, {"email", ""},
                              {"birth", "2000-01-01"}, {"idcard", ""}, {"gender", "M"}, {"question", ""},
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
        {"unknown account", phoneEnvelope("phoneUserRegister", wrongAccount), kPhoneNs + "phoneUserRegister", "90005"},
        {"missing parameter", phoneEnvelope("phoneUserRegister", missing), kPhoneNs + "phoneUserRegister", "90004"},
        {"wrong SOAPAction", phoneEnvelope("phoneUserRegister", reg), kPhoneNs + "qryLocation", "90002"},
        {"no SOAPAction", phoneEnvelope("phoneUserRegister", reg), "", "90002"},
        {"unknown action", phoneEnvelope("dropTables", withAccount({})), kPhoneNs + "dropTables", "90003"},
        {"pay-done action on the phone endpoint", phoneEnvelope("fixOrder", withAccount({})), kPhoneNs + "fixOrder", "90003"},
        {"malformed XML", "<soap:Envelope><soap:Body><phoneUserRegister>", kPhoneNs + "phoneUserRegister", "90001"},
        {"not an envelope", "<x/>", kPhoneNs + "x", "90001"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                            "<qryLocation xmlns=\"" + kPhoneNs + "\"><userId>&e;</userId></qryLocation></soap:Body></soap:Envelope>",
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
    Params p = signedParams({{"phoneUserName", "testuser"}, {"startDate", "2020-01-01"}, {"endDate", "2099-01-01"}},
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

TEST_F(SandboxTest, SeatLocksAreExclusiveAndExpire) {
    Inner first = lock("testuser", "ORD1", "1:2|1:3", 2);
    ASSERT_EQ(first.result, "0") << first.message;
    EXPECT_EQ(firstText(first.doc, "result"), "0");
    EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 2);

    Inner taken = lock("zhangsan", "ORD2", "1:3|1:5", 2);
    EXPECT_EQ(taken.result, "3");
    EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 2);  // nothing of the refused lock stays

    EXPECT_EQ(firstText(lock("zhangsan", "ORD3", "1:4", 1).doc, "result"), "1");   // an aisle: no seat there
    EXPECT_EQ(firstText(lock("zhangsan", "ORD3", "1:5", 2).doc, "result"), "1");   // count disagrees
    EXPECT_EQ(lock("nobody", "ORD3", "1:5", 1).result, "10006");

    sandbox_->advanceClock(901);
    EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 0);
    EXPECT_EQ(lock("zhangsan", "ORD2", "1:3|1:5", 2).result, "0");

    Params unlock = withAccount({{"phoneUserName", "zhangsan"}, {"cinemaId", "101"}, {"cinemaLinkId", "1001"}});
    EXPECT_EQ(phone("phoneUnlockSeatV1", signedParams(unlock, {"phoneUserName", "cinemaId", "cinemaLinkId", "randKey"}))
                  .result,
              "0");
    EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 0);
}

TEST_F(SandboxTest, RepeatedCheckoutAnswersTheFirstBooking) {
    ASSERT_EQ(lock("testuser", "ORD9", "2:6|2:7", 2).result, "0");
    auto keys = checkoutKeys_;
    keys.insert(keys.end(), {"phoneNo", "randKey"});
    Params p = signedParams(checkoutParams("testuser", "ORD9", 2), keys);
    Inner first = phone("fixCashOrder", p);
    ASSERT_EQ(first.result, "0") << first.message;
    Inner again = phone("fixCashOrder", p);
    ASSERT_EQ(again.result, "0");
    EXPECT_EQ(firstText(again.doc, "bookingId"), firstText(first.doc, "bookingId"));
    EXPECT_EQ(firstText(again.doc, "confirmationId"), firstText(first.doc, "confirmationId"));
    EXPECT_EQ(sandbox_->bookingCount(), 1);
    // Sold seats cannot be locked again, and another user's order number is not theirs to repeat.
    EXPECT_EQ(lock("zhangsan", "ORD10", "2:6", 1).result, "3");
    EXPECT_EQ(phone("fixCashOrder", signedParams(checkoutParams("zhangsan", "ORD9", 2), keys)).result, "40004");
    // No lock, no booking.
    EXPECT_EQ(phone("fixCashOrder", signedParams(checkoutParams("zhangsan", "ORD11", 1), keys)).result, "40002");
}

TEST_F(SandboxTest, TicketOrderListCarriesCountAndAmountsPaid) {
    ASSERT_EQ(lock("testuser", "ORD30", "4:5|4:6", 2).result, "0");
    auto keys = checkoutKeys_;
    keys.insert(keys.end(), {"phoneNo", "randKey"});
    Params p = checkoutParams("testuser", "ORD30", 2);
    p["priceList"] = "45,00|30.00";
    EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "40005");
    EXPECT_EQ(sandbox_->bookingCount(), 0);
    p["priceList"] = "45.00|30.00";
    p["feeList"] = "2.00|2.00";
    ASSERT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "0");

    const std::vector<std::string> listKeys = {"phoneUserName", "startDate", "endDate", "randKey"};
    Inner orders = phone("phoneUserOrders", signedParams({{"phoneUserName", "testuser"}, {"startDate", "2000-01-01"},
                                                          {"endDate", "2099-12-31"}},
                                                         listKeys));
    ASSERT_EQ(orders.result, "0") << orders.message;
    EXPECT_EQ(attr(orders.doc, "order", "ticketCount"), "2");
    EXPECT_EQ(attr(orders.doc, "order", "priceTotal"), "79.00");
    EXPECT_EQ(attr(orders.doc, "order", "fee"), "4.00");
    EXPECT_EQ(attr(orders.doc, "order", "orderNo"), "ORD30");
}

TEST_F(SandboxTest, RegistrationSignInAndPasswordChange) {
    Params reg = withAccount({{"phoneUserName", "影迷小王"}, {"phoneUserPass", "wang1234"}, {"email", ""},
                              {"birth", "2000-01-01"}, {"idcard", ""}, {"gender", "F"}, {"question", ""},
                              {"answer", ""}});
    ASSERT_EQ(phone("phoneUserRegister", reg).result, "0");
    auto signIn = [&](const std::string& type, const std::string& id, const std::string& pass) {
        auto [status, body] = auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", type) +
                                                       passwordCredential("AuthenticationServiceSvc", "Credential", id, pass));
        EXPECT_EQ(status, 200);
        return body;
    };
    std::string ok = signIn("GWACCOUNT", "影迷小王", "wang1234");
    EXPECT_EQ(firstText(ok, "Result"), "0");
    EXPECT_EQ(firstText(ok, "Identifier"), "影迷小王");
    EXPECT_EQ(firstText(ok, "AuthId").size(), 32u);
    EXPECT_EQ(firstText(signIn("GWACCOUNT", "影迷小王", "wrong123"), "Result"), "1");
    EXPECT_EQ(firstText(signIn("PHONE", "13800138000", "abc123"), "Identifier"), "testuser");

    Params modify = withAccount({{"phoneUserName", "影迷小王"}, {"phoneUserPass", "wrong123"}, {"phoneUserNewPass", "new12345"}});
    EXPECT_EQ(phone("phoneUserPasswordModify", modify).result, "10002");
    modify["phoneUserPass"] = "wang1234";
    EXPECT_EQ(phone("phoneUserPasswordModify", modify).result, "0");
    EXPECT_EQ(firstText(signIn("GWACCOUNT", "影迷小王", "wang1234"), "Result"), "1");
    EXPECT_EQ(firstText(signIn("GWACCOUNT", "影迷小王", "new12345"), "Result"), "0");

    // Member-card sign-in carries the service account inside the credential.
    auto card = [&](const std::string& userPass) {
        return auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", "MEMBERCARD") +
                                        "<AuthenticationServiceSvc:Credential xsi:type=\"tns1:MemberCardCredential\">" +
                                        el("tns1:Identifier", "8800000001") + el("tns1:Password", "258369") +
                                        el("tns1:CinemaLinkId", "1001") + el("tns1:UserId", "reelgate_app") +
                                        el("tns1:UserPass", userPass) + "</AuthenticationServiceSvc:Credential>")
            .second;
    };
    EXPECT_EQ(firstText(card("sandbox-app-pass-2718"), "Identifier"), "testuser");
    EXPECT_EQ(firstText(card("forged"), "Result"), "1");
}

TEST_F(SandboxTest, CaptchaBindsAMobileNumber) {
    nlohmann::json sent = postJson("/mobileapi/api/captchas/requests", {{"Type", "mobile"}, {"Identity", "13700001111"}, {"Cinema", ""}});
    ASSERT_TRUE(sent.is_object());
    ASSERT_EQ(sent["Code"], 0);
    std::string token = sent["Token"];
    EXPECT_EQ(postJson("/mobileapi/api/captchas/verify", {{"Token", token}, {"Code", "000000"}, {"Disposable", "false"}})["Code"], 1);
    EXPECT_EQ(postJson("/mobileapi/api/captchas/verify", {{"Token", token}, {"Code", "123456"}, {"Disposable", "false"}})["Code"], 0);
    EXPECT_EQ(postJson("/mobileapi/api/captchas/requests", {{"Type", "mobile"}, {"Identity", "12345"}})["Code"], 1);

    auto verify = soap("/soap/verify", "VerifyService", "VerifyServiceSvc", "Verify",
                       el("VerifyServiceSvc:RequestId", token) + el("VerifyServiceSvc:VerifyCode", "123456"));
    EXPECT_EQ(firstText(verify.second, "Result"), "0");
    EXPECT_EQ(firstText(verify.second, "Detail"), "13700001111");

    // Link the number to an account named by its authentication id, then list the linked credentials.
    std::string signIn = auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", "GWACCOUNT") +
                                                  passwordCredential("AuthenticationServiceSvc", "Credential", "zhangsan", "zs123456"))
                             .second;
    std::string authId = firstText(signIn, "AuthId");
    std::string fields = el("AuthenticationServiceSvc:RawCredentialType", "AUTH_ID") +
                         "<AuthenticationServiceSvc:RawCredential xsi:type=\"tns1:PasswordCredential\">" +
                         el("tns1:Identifier", authId) + "</AuthenticationServiceSvc:RawCredential>" +
                         el("AuthenticationServiceSvc:NewCredentialType", "PHONE") +
                         passwordCredential("AuthenticationServiceSvc", "NewCredential", token, "123456") +
                         el("AuthenticationServiceSvc:IgnoreCredentialAssociated", "true") +
                         "<AuthenticationServiceSvc:AdditionInfo><tns3:KeyValueOfstringstring xmlns:tns3=\"urn:a\">"
                         "<tns3:Key>DisplayName</tns3:Key><tns3:Value>13700001111</tns3:Value>"
                         "</tns3:KeyValueOfstringstring></AuthenticationServiceSvc:AdditionInfo>";
    auto linked = auth("Associate", fields, "<tns1:Version>2.0</tns1:Version>");
    EXPECT_EQ(firstText(linked.second, "Result"), "0") << linked.second;
    EXPECT_EQ(firstText(auth("Associate", fields).second, "Result"), "1");  // the code is used up

    std::string listed = auth("QueryAssociatedCredentials",
                              el("AuthenticationServiceSvc:CredentialType", "AUTH_ID") +
                                  "<AuthenticationServiceSvc:Credential>" + el("tns1:Identifier", authId) +
                                  "</AuthenticationServiceSvc:Credential>")
                             .second;
    EXPECT_NE(listed.find("<a:Identifier>13700001111</a:Identifier>"), std::string::npos) << listed;
    std::string holder = auth("CheckCredentialAvailability",
                              el("AuthenticationServiceSvc:CredentialType", "PHONE") +
                                  "<AuthenticationServiceSvc:Credential>" + el("tns1:Identifier", "13700001111") +
                                  "</AuthenticationServiceSvc:Credential>")
                             .second;
    EXPECT_EQ(firstText(holder, "Detail"), "zhangsan");
}

TEST_F(SandboxTest, SoapRefusalsAreFaults) {
    auto wrongAction = [&] {
        httplib::Headers headers = {{"SOAPAction", kSoapNs + "/AuthenticationService/ResetPassword"}};
        return client_->Post("/soap/auth", headers,
                             soapEnvelope("AuthenticationServiceSvc", "Authenticate", ""), "text/xml; charset=utf-8");
    }();
    ASSERT_TRUE(wrongAction);
    EXPECT_EQ(wrongAction->status, 500);
    EXPECT_NE(wrongAction->get_header_value("Content-Type").find("text/xml"), std::string::npos);
    EXPECT_EQ(firstText(wrongAction->body, "faultcode"), "s:Client");

    auto [status, body] = auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", "GWACCOUNT"));
    EXPECT_EQ(status, 500);
    EXPECT_NE(firstText(body, "faultstring").find("Credential"), std::string::npos);
    EXPECT_EQ(soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", "MPosInit", "").first, 500);
    EXPECT_EQ(auth("NoSuchOperation", "").first, 500);
    auto garbage = client_->Post("/soap/payment", "<<<", "text/xml");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 500);
    EXPECT_EQ(firstText(garbage->body, "faultcode"), "s:Client");
}

TEST_F(SandboxTest, WalletPaymentRunsThePayDoneOperationsOnce) {
    ASSERT_EQ(lock("testuser", "ORD20", "3:6", 1).result, "0");
    auto keys = checkoutKeys_;
    keys.insert(keys.end(), {"phoneNo", "payment", "randKey"});
    Params p = checkoutParams("testuser", "ORD20", 1);
    p["payment"] = "ALIPAY";
    p = signedParams(p, keys);
    std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
    for (const auto& k : keys) text += "&" + k + "=" + p[k];
    text += "&checkValue=" + p["checkValue"];

    auto pay = [&](const std::string& op, const std::string& fields) {
        return soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", op, fields).second;
    };
    std::string token = firstText(pay("RequestToken", el("PaymentServiceSvc:OperationsType", "FIX_CASH_ORDER") +
                                                          "<PaymentServiceSvc:OperationsOnPayDone><tns1:PaymentOperation>" +
                                                          el("tns1:Name", "fixOrder") + el("tns1:Parameters", text) +
                                                          "</tns1:PaymentOperation></PaymentServiceSvc:OperationsOnPayDone>"),
                                  "Detail");
    ASSERT_EQ(token.size(), 32u);
    std::string tradeInfo = "<PaymentServiceSvc:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\">" + el("tns1:Subject", "电影票") +
                            el("tns1:Description", "星际归途 1 张") + el("tns1:Total", "45") +
                            el("tns1:BelongPatron", "reelgate_app") + el("tns1:BelongCinema", "1001") +
                            el("tns1:BelongUser", "testuser") + el("tns1:AlipayType", "INTERGRATION") +
                            "</PaymentServiceSvc:TradeInfo>";
    std::string created = pay("CreatePayment", el("PaymentServiceSvc:Token", token) + el("PaymentServiceSvc:Type", "ALIPAY") + tradeInfo);
    std::string id = firstText(created, "Id");
    ASSERT_FALSE(id.empty()) << created;
    EXPECT_NE(firstText(created, "RequestString").find("out_trade_no=\"" + id + "\""), std::string::npos);
    // Creating again with the same token answers the same payment.
    EXPECT_EQ(firstText(pay("CreatePayment", el("PaymentServiceSvc:Token", token) + el("PaymentServiceSvc:Type", "ALIPAY") + tradeInfo), "Id"), id);

    auto query = [&] { return pay("QueryPayment", el("PaymentServiceSvc:PaymentId", id) + el("PaymentServiceSvc:RequestResult", "true")); };
    EXPECT_EQ(firstText(query(), "TradeStatus"), "TRADE_PENDING");
    EXPECT_EQ(sandbox_->bookingCount(), 0);

    auto settle = postJson("/wallet/settle", {{"paymentId", std::stoll(id)}, {"outcome", "success"}});
    EXPECT_EQ(settle["result"], "0");
    std::string paid = query();
    EXPECT_EQ(firstText(paid, "TradeStatus"), "TRADE_SUCCESS_OR_FINISHED");
    EXPECT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS");
    EXPECT_EQ(firstText(paid, "OpName"), "fixOrder");
    std::string opResult = firstText(paid, "OpResult");
    EXPECT_NE(opResult.find("result=\"0\""), std::string::npos) << opResult;
    EXPECT_EQ(firstText(opResult, "bookingId").size(), 12u);
    EXPECT_EQ(paid.find("sandbox-app-pass-2718"), std::string::npos);  // parameters are not echoed
    EXPECT_EQ(sandbox_->bookingCount(), 1);

    EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", std::stoll(id)}, {"outcome", "success"}})["result"], "0");
    EXPECT_EQ(sandbox_->bookingCount(), 1);
    EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", 999999}, {"outcome", "success"}})["result"], "1");
    EXPECT_EQ(firstText(pay("QueryPayment", el("PaymentServiceSvc:PaymentId", "999999")), "Result"), "1");
}

TEST_F(SandboxTest, WalletTopUpWithAForgedCheckValueFailsTheOperation) {
    const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "token", "balance",
                                           "payment", "aliOrderNo", "reason", "amountTimes", "randKey"};
    Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "147258"}, {"token", "t"},
                {"balance", "100.50"}, {"payment", "ALIPAY"}, {"aliOrderNo", "A1"}, {"reason", "充值"},
                {"amountTimes", "1"}};
    auto run = [&](bool forge) {
        Params s = signedParams(p, keys);
        std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
        for (const auto& k : keys) text += "&" + k + "=" + s[k];
        text += "&checkValue=" + (forge ? std::string(32, 'A') : s["checkValue"]);
        auto pay = [&](const std::string& op, const std::string& fields) {
            return soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", op, fields).second;
        };
        std::string token = firstText(pay("RequestToken", el("PaymentServiceSvc:OperationsType", "MEMBERCARD_CHARGE") +
                                                              "<PaymentServiceSvc:OperationsOnPayDone><tns1:PaymentOperation>" +
                                                              el("tns1:Name", "modifyMemberCardBalance_Beta") +
                                                              el("tns1:Parameters", text) +
                                                              "</tns1:PaymentOperation></PaymentServiceSvc:OperationsOnPayDone>"),
                                      "Detail");
        std::string id = firstText(pay("CreatePayment", el("PaymentServiceSvc:Token", token) + el("PaymentServiceSvc:Type", "ALIPAY") +
                                                            "<PaymentServiceSvc:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\">" +
                                                            el("tns1:Total", "100.5") + el("tns1:BelongPatron", "reelgate_app") +
                                                            "</PaymentServiceSvc:TradeInfo>"),
                                   "Id");
        postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "success"}});
        return firstText(pay("QueryPayment", el("PaymentServiceSvc:PaymentId", id)), "OperationsStatus");
    };
    EXPECT_EQ(run(true), "OPERATIONS_FAILED");
    EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250);
    EXPECT_EQ(run(false), "OPERATIONS_SUCCESS");
    EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250 + 10050);
}

TEST_F(SandboxTest, GoodsOrdersAreListedByCinemaAndReadInFull) {
    Inner list = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "testuser"}}));
    ASSERT_EQ(list.result, "0") << list.message;
    EXPECT_EQ(countElements(list.doc, "holdDetails"), 1);
    EXPECT_EQ(countElements(list.doc, "cinema"), 1);
    EXPECT_EQ(attr(list.doc, "cinema", "cinemaName"), "银幕港天河影城");
    EXPECT_EQ(attr(list.doc, "cinema", "cinemaId"), "101");
    EXPECT_EQ(attr(list.doc, "cinema", "cinemaLinkId"), "1001");
    EXPECT_EQ(attr(list.doc, "holdDetail", "id"), "880000000001");
    EXPECT_EQ(attr(list.doc, "holdDetail", "datetime").size(), 19u);
    Inner none = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
    EXPECT_EQ(none.result, "0");
    EXPECT_EQ(countElements(none.doc, "cinema"), 0);

    Inner detail = phone("qryPosHoldOrder",
                         withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", "880000000001"}}));
    ASSERT_EQ(detail.result, "0") << detail.message;
    EXPECT_EQ(attr(detail.doc, "holdDetail", "status"), "N");
    EXPECT_EQ(attr(detail.doc, "holdDetail", "pass"), "624913");
    EXPECT_EQ(attr(detail.doc, "holdDetail", "total"), "62.00");
    EXPECT_EQ(countElements(detail.doc, "good"), 2);
    EXPECT_EQ(attr(detail.doc, "good", "name"), "爆米花可乐套餐");

    struct Case {
        std::string action;
        Params params;
        std::string result;
    };
    const std::vector<Case> refusals = {
        {"qryUserPosHoldOrder", {{"phoneUserName", "nobody"}}, "10006"},
        {"qryUserPosHoldOrder", {}, "90004"},
        {"qryPosHoldOrder", {{"cinemaId", "201"}, {"cinemaLinkId", "2001"}, {"holdId", "880000000001"}}, "60002"},
        {"qryPosHoldOrder", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", "1' OR '1'='1"}}, "60002"},
        {"qryPosHoldOrder", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}, "90004"},
    };
    for (const auto& c : refusals) {
        Inner a = phone(c.action, withAccount(c.params));
        EXPECT_EQ(a.result, c.result) << c.action << ": " << a.doc;
        EXPECT_EQ(countElements(a.doc, "holdDetail"), 0) << c.action;
    }
}

TEST_F(SandboxTest, WalletGoodsOrderBecomesAHoldOnlyWithTheCinemasGoodsAndPrices) {
    const std::vector<std::string> keys = {"cinemaId", "cinemaLinkId", "phoneUserName", "goodsIdList", "goodsCountList",
                                           "goodsPriceList", "payment", "randKey", "token"};
    auto text = [&](const std::string& ids, const std::string& counts, const std::string& prices) {
        return payDoneText({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"phoneUserName", "zhangsan"},
                            {"goodsIdList", ids}, {"goodsCountList", counts}, {"goodsPriceList", prices},
                            {"payment", "ALI"}, {"randKey", "42"}, {"token", ""}},
                           keys, false);
    };
    std::string paid = payAndSettle("FIX_POS_CASH_HOLD", {{"fixPosHold", text("G01|G03", "2|1", "38.00|18.00")}}, "94.00");
    ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
    std::string hold = firstText(paid, "OpResult");
    EXPECT_EQ(attr(hold, "holdDetail", "total"), "94.00") << hold;
    EXPECT_EQ(attr(hold, "holdDetail", "status"), "N");
    EXPECT_EQ(attr(hold, "holdDetail", "pass").size(), 6u);
    EXPECT_EQ(countElements(hold, "good"), 2);
    const std::string holdId = attr(hold, "holdDetail", "id");
    Inner mine = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
    EXPECT_EQ(attr(mine.doc, "holdDetail", "id"), holdId);
    Inner again = phone("qryPosHoldOrder", withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"holdId", holdId}}));
    EXPECT_EQ(attr(again.doc, "holdDetail", "pass"), attr(hold, "holdDetail", "pass"));

    // Bad orders fail the operation and leave no hold behind.
    const std::vector<std::array<std::string, 3>> bad = {
        {"G01", "1", "1.00"},         // not the cinema's price
        {"G99", "1", "38.00"},        // no such goods
        {"G01", "0", "38.00"},        // no count
        {"G01|G02", "1", "38.00"},    // lists of different lengths
        {"G01", "1", "38.0.0"},       // not an amount
    };
    for (const auto& b : bad) {
        std::string failed = payAndSettle("FIX_POS_CASH_HOLD", {{"fixPosHold", text(b[0], b[1], b[2])}}, "38.00");
        EXPECT_EQ(firstText(failed, "OperationsStatus"), "OPERATIONS_FAILED") << b[0] << " " << b[1] << " " << b[2];
        EXPECT_EQ(attr(firstText(failed, "OpResult"), "data", "result").substr(0, 1), "6") << firstText(failed, "OpResult");
    }
    Inner after = phone("qryUserPosHoldOrder", withAccount({{"phoneUserName", "zhangsan"}}));
    EXPECT_EQ(countElements(after.doc, "holdDetail"), 1);
    // The phone endpoint does not fix goods orders: only a settled payment does.
    Params direct = withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"phoneUserName", "zhangsan"},
                                 {"goodsIdList", "G01"}, {"goodsCountList", "1"}, {"goodsPriceList", "38.00"},
                                 {"payment", "ALI"}, {"randKey", "1"}, {"token", ""}});
    EXPECT_EQ(phone("fixPosHold", direct).result, "90003");
}

TEST_F(SandboxTest, WalletCardOpeningWithADepositMakesACardTheUserCanBind) {
    const std::vector<std::string> keys = {"cinemaId", "cinemaLinkId", "cardPass",    "gradeId",    "paymentType",
                                           "paymentNo", "aliOrderNo",  "balanceTimes", "token",      "cardUserId",
                                           "balance",   "idCard",      "mobilePhone", "randKey",    "reason",
                                           "address",   "mailAddress", "birthdate",   "phone"};
    auto open = [&](const std::string& pass, const std::string& balance, const std::string& mobile) {
        Params p = {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"cardPass", pass}, {"gradeId", "金卡"},
                    {"paymentType", "ALI"}, {"paymentNo", ""}, {"aliOrderNo", "A7"}, {"balanceTimes", "1"},
                    {"cardUserId", "王五"}, {"balance", balance}, {"mobilePhone", mobile}, {"randKey", "9"},
                    {"reason", "开卡"}};
        return payAndSettle("MEMBERCARD_CREATE_V2", {{"createMemberCardWithBalance", payDoneText(p, keys, false)}}, "50.00");
    };
    std::string paid = open("135790", "50.00", "13600001111");
    ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
    const std::string card = attr(firstText(paid, "OpResult"), "card", "cardFacadeCd");
    ASSERT_EQ(card.size(), 10u) << paid;
    EXPECT_EQ(sandbox_->cardBalanceCents(card), 5000);

    struct Bad {
        std::string pass, balance, mobile, result;
    };
    for (const Bad& b : std::vector<Bad>{{"12ab56", "50.00", "13600001111", "50003"},
                                         {"135790", "0", "13600001111", "50001"},
                                         {"135790", "50.00", "123", "20001"}}) {
        std::string failed = open(b.pass, b.balance, b.mobile);
        EXPECT_EQ(firstText(failed, "OperationsStatus"), "OPERATIONS_FAILED");
        EXPECT_EQ(attr(firstText(failed, "OpResult"), "data", "result"), b.result) << b.pass << b.balance << b.mobile;
    }

    // The application then binds the new card with its password; the card sign-in then finds the account.
    Params bind = withAccount({{"phoneUserName", "zhangsan"}, {"cinemaLinkId", "1001"}, {"cardFacadeCd", card},
                               {"cardPass", "135790"}, {"bindKey", ""}, {"bindValue", ""}});
    ASSERT_EQ(phone("phoneUserCardRelationConditional", bind).result, "0");
    Inner cards = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}}));
    EXPECT_EQ(attr(cards.doc, "cardRelation", "cardFacadeCd"), card);
    EXPECT_EQ(attr(cards.doc, "cardRelation", "balance"), "50.00");
    // Opening with a deposit is a pay-done operation only.
    EXPECT_EQ(phone("createMemberCardWithBalance", withAccount({})).result, "90003");
}

TEST_F(SandboxTest, WalletCardOpeningThenTopUpThenBindingRunAsOnePayment) {
    const std::vector<std::string> createKeys = {"cinemaId",   "cinemaLinkId", "cardPass", "usePolicyId", "token",
                                                 "cardUserId", "balance",      "idCard",   "address",     "mobilePhone",
                                                 "birthdate",  "mailAddress",  "phone",    "randKey"};
    const std::vector<std::string> topUpKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "token",       "balance",
                                                "payment",      "aliOrderNo",   "reason",   "amountTimes", "randKey"};
    const std::vector<std::string> bindKeys = {"phoneUserName", "cinemaLinkId", "cardPass", "bindKey", "bindValue"};
    Params p = {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"cardPass", "246802"}, {"usePolicyId", "P1"},
                {"token", ""}, {"cardUserId", "赵六"}, {"mobilePhone", "13500002222"}, {"phoneUserName", "zhangsan"},
                {"payment", "ALIPAY"}, {"amountTimes", "1"}, {"reason", "开卡充值"}, {"bindKey", ""}, {"bindValue", ""}};
    auto run = [&](bool forge) {
        Params create = p, topUp = p;
        create["balance"] = "0";
        topUp["balance"] = "80.00";
        return payAndSettle("MEMBERCARD_CREATE", {{"createMemberCard", payDoneText(create, createKeys, true, forge)},
                                                  {"modifyMemberCardBalance_Beta", payDoneText(topUp, topUpKeys, true)},
                                                  {"phoneUserCardRelationConditional", payDoneText(p, bindKeys, false)}},
                            "80.00");
    };
    std::string forged = run(true);
    EXPECT_EQ(firstText(forged, "OperationsStatus"), "OPERATIONS_FAILED");
    EXPECT_EQ(attr(firstText(forged, "OpResult"), "data", "result"), "90006");
    EXPECT_EQ(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).result, "51650");

    std::string paid = run(false);
    ASSERT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS") << paid;
    Inner cards = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}}));
    ASSERT_EQ(cards.result, "0");
    const std::string card = attr(cards.doc, "cardRelation", "cardFacadeCd");
    EXPECT_EQ(sandbox_->cardBalanceCents(card), 8000);
    // A card named by a request is never replaced by the one the payment opened.
    Params forgedCard = withAccount(p);
    forgedCard["@card"] = card;
    EXPECT_EQ(phone("phoneUserCardRelationConditional", forgedCard).result, "90001");
    Params other = p;
    other["cinemaLinkId"] = "2001";
    other["cardPass"] = "369147";
    std::string smuggled = payAndSettle(
        "MEMBERCARD_CREATE", {{"phoneUserCardRelationConditional", payDoneText(other, bindKeys, false) + "&@card=8800000003"}},
        "1.00");
    EXPECT_EQ(attr(firstText(smuggled, "OpResult"), "data", "result"), "50002");
    EXPECT_EQ(countElements(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).doc,
                            "cardRelation"),
              1);
}

TEST_F(SandboxTest, CardBindingUnbindingAndCardSignInNameCheckThePassword) {
    auto bind = [&](const std::string& user, const std::string& card, const std::string& pass, const std::string& key,
                    const std::string& value) {
        return phone("phoneUserCardRelationConditional",
                     withAccount({{"phoneUserName", user}, {"cinemaLinkId", card == "8800000003" ? "2001" : "1001"},
                                  {"cardFacadeCd", card}, {"cardPass", pass}, {"bindKey", key}, {"bindValue", value}}))
            .result;
    };
    struct Case {
        std::string user, card, pass, key, value, result;
    };
    const std::vector<Case> cases = {
        {"zhangsan", "8800000003", "000000", "", "", "51699"},             // wrong password
        {"zhangsan", "8899999999", "369147", "", "", "50002"},             // no such card
        {"nobody", "8800000003", "369147", "", "", "10006"},               // no such account
        {"zhangsan", "8800000001", "258369", "", "", "51709"},             // bound to another: identity asked
        {"zhangsan", "8800000001", "258369", "N;M", "张三;13800138000", "51711"},  // not the holder
        {"zhangsan", "8800000001", "258369", "N", "测试用户", "51710"},      // not a pair
        {"zhangsan", "8800000001", "258369", "N;M", "测试用户;13800138000", "0"},
        {"zhangsan", "8800000003", "369147", "", "", "0"},
        {"zhangsan", "8800000003", "369147", "", "", "0"},                 // binding again is harmless
    };
    for (const auto& c : cases)
        EXPECT_EQ(bind(c.user, c.card, c.pass, c.key, c.value), c.result) << c.user << " " << c.card << " " << c.key;
    EXPECT_EQ(countElements(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "zhangsan"}})).doc,
                            "cardRelation"),
              2);

    auto owner = [&](const std::string& card, const std::string& pass, const std::string& link) {
        return phone("qryUserNameForMemberCardLogin",
                     withAccount({{"cardFacadeCd", card}, {"cardPass", pass}, {"cinemaLinkId", link}}));
    };
    Inner found = owner("8800000002", "147258", "1001");
    EXPECT_EQ(found.result, "0");
    EXPECT_EQ(firstText(found.doc, "phoneUserName"), "testuser");
    EXPECT_EQ(owner("8800000002", "000000", "1001").result, "51699");
    EXPECT_EQ(owner("8800000002", "147258", "2001").result, "50002");

    auto unbind = [&](const std::string& card, const std::string& pass) {
        return phone("phoneUserCardUnrelation_beta",
                     withAccount({{"cinemaLinkId", "1001"}, {"cardFacadeCd", card}, {"cardPass", pass}}))
            .result;
    };
    EXPECT_EQ(unbind("8800000002", "000000"), "51699");
    EXPECT_EQ(countElements(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "testuser"}})).doc,
                            "cardRelation"),
              2);
    EXPECT_EQ(unbind("8800000002", "147258"), "0");
    EXPECT_EQ(unbind("8800000002", "147258"), "51650");
    EXPECT_EQ(owner("8800000002", "147258", "1001").result, "51650");
    EXPECT_EQ(countElements(phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "testuser"}})).doc,
                            "cardRelation"),
              1);
}

TEST_F(SandboxTest, SocialAuthorisationTokensSignInOnceLinked) {
    auto authorise = [&](const std::string& platform, const std::string& key) {
        auto res = client_->Post("/social", httplib::Params{{"platform", platform}, {"app_key", key}});
        EXPECT_TRUE(res);
        return std::make_pair(res ? res->status : 0, res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json());
    };
    auto [status, granted] = authorise("1", "sandbox-sina-key");
    ASSERT_EQ(status, 200);
    const std::string uid = granted["uid"], token = granted["access_token"];
    EXPECT_EQ(uid.rfind("sina-", 0), 0u);
    EXPECT_FALSE(granted["nickname"].get<std::string>().empty());
    EXPECT_EQ(authorise("1", "sandbox-sina-key").second["uid"], uid);  // one identity per app key
    EXPECT_EQ(authorise("6", "sandbox-qq-key").second["uid"].get<std::string>().rfind("qq-", 0), 0u);
    EXPECT_EQ(authorise("22", "wx").first, 400);
    EXPECT_EQ(authorise("1", "").first, 400);

    // Not linked to an account yet: refused. Linking needs the issued token, not any text.
    EXPECT_EQ(signInWith("OAUTH_SINA", uid, token).first, "1");
    std::string authId = firstText(auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", "GWACCOUNT") +
                                                            passwordCredential("AuthenticationServiceSvc", "Credential",
                                                                               "zhangsan", "zs123456"))
                                       .second,
                                   "AuthId");
    auto link = [&](const std::string& type, const std::string& id, const std::string& secret) {
        std::string fields = el("AuthenticationServiceSvc:RawCredentialType", "AUTH_ID") +
                             "<AuthenticationServiceSvc:RawCredential>" + el("tns1:Identifier", authId) +
                             "</AuthenticationServiceSvc:RawCredential>" +
                             el("AuthenticationServiceSvc:NewCredentialType", type) +
                             passwordCredential("AuthenticationServiceSvc", "NewCredential", id, secret) +
                             el("AuthenticationServiceSvc:IgnoreCredentialAssociated", "true");
        return firstText(auth("Associate", fields, "<tns1:Version>2.0</tns1:Version>").second, "Result");
    };
    EXPECT_EQ(link("OAUTH_SINA", uid, "made-up-token"), "1");
    EXPECT_EQ(link("OAUTH_SINA", "sina-10001", "made-up-token"), "1");  // another account's link stays
    EXPECT_EQ(signInWith("OAUTH_SINA", "sina-10001", "sina-token-1").second, "testuser");
    EXPECT_EQ(link("OAUTH_SINA", uid, token), "0");
    EXPECT_EQ(signInWith("OAUTH_SINA", uid, token), std::make_pair(std::string("0"), std::string("zhangsan")));
    // A later authorisation's token signs in too; a forged one, or one of another platform, does not.
    const std::string later = authorise("1", "sandbox-sina-key").second["access_token"];
    EXPECT_EQ(signInWith("OAUTH_SINA", uid, later).second, "zhangsan");
    EXPECT_EQ(signInWith("OAUTH_SINA", uid, "forged").first, "1");
    EXPECT_EQ(signInWith("OAUTH_TENCENT", uid, token).first, "1");

    // Tokens are kept hashed only.
    SQLite::Database db(dataFile_, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT COUNT(*) FROM social_grants WHERE token_hash=? OR salt=?");
    q.bind(1, token);
    q.bind(2, token);
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 0);
    SQLite::Statement c(db, "SELECT COUNT(*) FROM credentials WHERE secret_hash=?");
    c.bind(1, token);
    ASSERT_TRUE(c.executeStep());
    EXPECT_EQ(c.getColumn(0).getInt(), 0);
}

TEST_F(SandboxTest, VersionQueryAnswersJson) {
    auto res = client_->Post("/upgrade/download/update/qryphoneversion", "feature=RG&system=iPhone",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    auto j = nlohmann::json::parse(res->body);
    EXPECT_EQ(j["result"], "0");
    for (const char* key : {"message", "versionCode", "forcedUpdate", "updateInfo", "downloadUrl"})
        EXPECT_TRUE(j.contains(key)) << key;
    auto bad = client_->Post("/upgrade/download/update/qryphoneversion", "system=Android", "application/x-www-form-urlencoded");
    ASSERT_TRUE(bad);
    EXPECT_EQ(nlohmann::json::parse(bad->body)["result"], "1");
}

TEST_F(SandboxTest, CurlReachesThePhoneServiceWithARawEnvelope) {
    std::string out;
    int rc = runChild({"/usr/bin/curl", "-s", "-S", "--max-time", "20", "-X", "POST", "-H",
                       "Content-Type: text/xml; charset=utf-8", "-H", "SOAPAction: " + kPhoneNs + "qrySearchSimpleCinema",
                       "--data-binary", phoneEnvelope("qrySearchSimpleCinema",
                                                      withAccount({{"searchKey", "L"}, {"searchValue", "北京"}})),
                       sandbox_->baseUrl() + "/phone/Service.asmx"},
                      &out);
    ASSERT_EQ(rc, 0) << out;
    Inner a = readPhoneAnswer(200, out);
    EXPECT_EQ(a.result, "0");
    EXPECT_NE(a.doc.find("银幕港王府井影城"), std::string::npos);
}

TEST_F(SandboxTest, ZeepCallsTheAuthAndPaymentServicesFromTheWsdl) {
    std::string out;
    int rc = runChild({"/usr/bin/python3", std::string(SANDBOX_TEST_DIR) + "/zeep_client.py",
                       std::string(SANDBOX_TEST_DIR) + "/services.wsdl", sandbox_->baseUrl()},
                      &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("ALL OK"), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(SandboxSettings, ReadsKnownKeysAndRefusesTheRest) {
    const std::string path = std::filesystem::temp_directory_path() / ("sandbox-settings-" + std::to_string(getpid()));
    auto load = [&](const std::string& text, SandboxOptions& o, std::string& error) {
        std::ofstream(path) << text;
        return rg::sandbox::loadSettingsFile(path, o, error);
    };
    SandboxOptions o;
    std::string error;
    ASSERT_TRUE(load("# service account\nuserId = app2\nuserPass=secret-2\nseatLockSeconds=60\n\n", o, error)) << error;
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
