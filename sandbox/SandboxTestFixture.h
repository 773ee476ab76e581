/*
 * Drives the sandbox from tests the way the phone client and the SOAP proxies drive it. Free
 * helpers write the two envelope styles and read answers with libxml2, marking an unparsable text
 * "<unparsed>" and a missing element "<absent>". SandboxTest gives each test a fresh Sandbox on
 * its own SQLite data file and one httplib client. On top of these it builds signed phone calls,
 * authentication calls and the payment chain: requestToken, then createPaymentWith, then the
 * wallet's settle, then QueryPayment. Tests also open the data file read-only to check what the
 * sandbox wrote.
 */
#pragma once
// The sandbox over real HTTP on an ephemeral loopback port, with requests written the way the
// client writes them: the fixture every test of the sandbox's actions shares.
#include "sandbox/Sandbox.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "sandbox/PhoneService.h"

// Handed to posix_spawn in runChild so the child inherits this process's environment.
extern char** environ;

namespace sandbox_test {

using rg::sandbox::Sandbox;
using rg::sandbox::SandboxOptions;
using Params = std::map<std::string, std::string>;

// The phone action element's default namespace; phone() also appends the action name to it to form
// the SOAPAction header.
inline const std::string kPhoneNs = "http://127.0.0.1:8765/ticketing/phone/";
// soapEnvelope binds the service prefix to this namespace and tns1 to it plus "/data". soap()
// forms the SOAPAction as this namespace, the service name and the operation joined by slashes,
// the shape SoapService::handle insists on.
inline const std::string kSoapNs = "http://ns.reelgate.example/ticketing/mobile";

// Escapes only &, < and >, leaving quotes untouched, so the result suits element text but not
// attribute values. Example: "a<b&c" becomes "a&lt;b&amp;c".
inline std::string esc(const std::string& s) {
  std::string out;
  for (char c : s)
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// The client's phone envelope: declaration, soap/xsi/xsd prefixes, indented, one element per
// parameter.
inline std::string phoneEnvelope(const std::string& action, const Params& params) {
  // Parameter names are written raw and only values go through esc. Params is a std::map, so
  // elements come out sorted by key, not in the order the test inserted them.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n  <soap:Body>\n    <" +
      action + " xmlns=\"" + kPhoneNs + "\">\n";
  for (const auto& [k, v] : params) out += "      <" + k + ">" + esc(v) + "</" + k + ">\n";
  out += "    </" + action + ">\n  </soap:Body>\n</soap:Envelope>\n";
  return out;
}

// The SOAP proxies' envelope: the service prefix on the operation and its fields, tns1 for data
// types.
inline std::string soapEnvelope(const std::string& prefix, const std::string& op,
                                const std::string& fields, const std::string& header = "") {
  // fields and header are spliced in as raw XML, so any text inside them must already be escaped,
  // as el() does. The Header element appears only for a non-empty header.
  std::string out =
      "<?xml version=\"1.0\"?>\n<soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:" +
      prefix + "=\"" + kSoapNs + "\" xmlns:tns1=\"" + kSoapNs + "/data\">\n";
  if (!header.empty()) out += "  <soap:Header>" + header + "</soap:Header>\n";
  out += "  <soap:Body>\n    <" + prefix + ":" + op + ">" + fields + "</" + prefix + ":" + op +
         ">\n  </soap:Body>\n</soap:Envelope>\n";
  return out;
}

// name is written raw and may carry a prefix such as tns1:Total; only the text is escaped.
inline std::string el(const std::string& name, const std::string& text) {
  return "<" + name + ">" + esc(text) + "</" + name + ">";
}

// The xsi:type value relies on the xsi and tns1 prefixes that soapEnvelope declares, so this
// fragment is only meaningful inside that envelope.
inline std::string passwordCredential(const std::string& prefix, const std::string& field,
                                      const std::string& id, const std::string& pass) {
  return "<" + prefix + ":" + field + " xsi:type=\"tns1:PasswordCredential\">" +
         el("tns1:Identifier", id) + el("tns1:Password", pass) + "</" + prefix + ":" + field + ">";
}

// http stays 0 when no response arrived; result and message stay empty when the inner document is
// missing, unparsable or lacks those attributes.
struct Inner {
  int http = 0;
  std::string result;
  std::string message;
  std::string doc;  // the inner document's text
};

// Reads an answer the way the client does: first child at each of three levels, its text is the
// inner document.
inline Inner readPhoneAnswer(int status, const std::string& body) {
  Inner out;
  out.http = status;
  // XML_PARSE_NONET keeps libxml2 from fetching anything over the network; an unparsable body
  // returns out with only the status filled.
  xmlDocPtr doc = xmlReadMemory(body.data(), int(body.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return out;
  xmlNodePtr n = xmlDocGetRootElement(doc);
  // children takes the first node of any kind, text included, so this reaches the inner text only
  // when no whitespace separates the envelope, body and response elements. A null on the way
  // leaves doc empty.
  for (int i = 0; i < 3 && n; ++i) n = n->children;
  if (n) {
    xmlChar* t = xmlNodeGetContent(n);
    out.doc = reinterpret_cast<char*>(t);
    xmlFree(t);
  }
  xmlFreeDoc(doc);
  // An empty or malformed inner text fails to parse here, which is how result and message stay
  // empty; otherwise they come from the inner root's attributes.
  xmlDocPtr inner =
      xmlReadMemory(out.doc.data(), int(out.doc.size()), nullptr, "UTF-8", XML_PARSE_NONET);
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
inline xmlNodePtr firstElement(xmlNodePtr n, const std::string& name) {
  // Pre-order search: a node is tested, then its whole subtree, before its next sibling, so a
  // nested match wins over a later sibling. libxml2 keeps the local name in n->name, so "Detail"
  // also matches a prefixed a:Detail.
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) return n;
    if (xmlNodePtr found = firstElement(n->children, name)) return found;
  }
  return nullptr;
}

// Text of the first element with this local name anywhere in an XML text.
inline std::string firstText(const std::string& xml, const std::string& name) {
  // Both markers begin with '<', which createPayment uses to tell them from a real id.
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

// A substring scan, not a parse: "<name" counts only when followed by a space, '>' or '/'. With
// name "seat", "<seats>" is skipped while "<seat/>" counts. A prefixed element counts only if name
// includes its prefix, and matches inside comments or CDATA count too.
inline int countElements(const std::string& xml, const std::string& name) {
  int n = 0;
  for (size_t p = xml.find("<" + name); p != std::string::npos; p = xml.find("<" + name, p + 1)) {
    char next = xml[p + name.size() + 1];
    if (next == ' ' || next == '>' || next == '/') ++n;
  }
  return n;
}

// Spawns argv[0] by exact path, since posix_spawn does no PATH search. stdout and stderr go to a
// temporary file named after this process; once the child ends, the file's text is handed back and
// the file is removed. Answers the exit status, or -1 when spawning fails or the child ends by a
// signal.
inline int runChild(const std::vector<std::string>& argv, std::string* output) {
  std::string outFile = std::filesystem::temp_directory_path() /
                        ("sandbox-child-" + std::to_string(getpid()) + ".out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Runs after the open above, so descriptor 2 becomes a copy of the freshly opened file and both
  // streams land in it.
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
  // The data file's name carries the process id and the test name, which keeps parallel processes
  // and different tests apart. Removing it first discards a file an interrupted run left behind.
  // start(0) asks for an ephemeral port, and the test stops here when it answers zero or less.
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
  // The client is released before the sandbox it talks to. Then the data file is removed along
  // with the -wal and -shm files that SQLite's write-ahead mode keeps beside it.
  void TearDown() override {
    client_.reset();
    sandbox_.reset();
    for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dataFile_ + suffix);
  }

  // emplace leaves an existing key alone, so a test that already set userId or userPass keeps its
  // own value and can send a wrong service account.
  Params withAccount(Params p) {
    p.emplace("userId", "reelgate_app");
    p.emplace("userPass", "sandbox-app-pass-2718");
    return p;
  }

  // checkValue is computed from p after randKey is set, so a key list that includes randKey, as
  // lockKeys_ does, signs the fixed value.
  Params signedParams(Params p, const std::vector<std::string>& keys) {
    p = withAccount(p);
    p["randKey"] = "12345678";
    p["checkValue"] =
        rg::sandbox::PhoneService::checkValue("reelgate_app", "sandbox-app-pass-2718", p, keys);
    return p;
  }

  // Sends any body under any SOAPAction, for tests of malformed requests; a failed transport
  // answers a default Inner whose http is 0.
  Inner phoneRaw(const std::string& body, const std::string& soapAction) {
    httplib::Headers headers = {{"SOAPAction", soapAction}};
    auto res = client_->Post("/phone/Service.asmx", headers, body, "text/xml; charset=utf-8");
    if (!res) return {};
    return readPhoneAnswer(res->status, res->body);
  }

  Inner phone(const std::string& action, const Params& params) {
    return phoneRaw(phoneEnvelope(action, params), kPhoneNs + action);
  }

  // Answers the HTTP status and raw body, or {0, ""} when no response arrives. Faults arrive as
  // status 500 with a fault body, as SoapService::handle writes them.
  std::pair<int, std::string> soap(const std::string& path, const std::string& service,
                                   const std::string& prefix, const std::string& op,
                                   const std::string& fields, const std::string& header = "") {
    httplib::Headers headers = {{"SOAPAction", kSoapNs + "/" + service + "/" + op}};
    auto res = client_->Post(path.c_str(), headers, soapEnvelope(prefix, op, fields, header),
                             "text/xml; charset=utf-8");
    if (!res) return {0, ""};
    return {res->status, res->body};
  }

  // The service name forms part of the SOAPAction that the sandbox checks against the path
  // registered for /soap/auth.
  std::pair<int, std::string> auth(const std::string& op, const std::string& fields,
                                   const std::string& header = "") {
    return soap("/soap/auth", "AuthenticationService", "AuthenticationServiceSvc", op, fields,
                header);
  }

  // A missing response gives a null JSON value, and a body that is not JSON gives a discarded
  // value, since parse is told not to throw.
  nlohmann::json postJson(const std::string& path, const nlohmann::json& body) {
    auto res = client_->Post(path.c_str(), body.dump(), "application/json");
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }

  // The first show of cinema 1001 as the catalogue holds it.
  Params firstShow() {
    // Opens its own read-only connection, so the show comes from what the sandbox stored in the
    // file. EXPECT_TRUE records a missing row but does not stop the test.
    SQLite::Database db(dataFile_, SQLite::OPEN_READONLY);
    SQLite::Statement q(
        db,
        "SELECT seq_no, hall_id, section_id, film_id, show_date, show_time FROM shows "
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

  // The keys signed for phoneLockSeatV1, handed to checkValue in this order.
  const std::vector<std::string> lockKeys_ = {
      "phoneUserName", "orderNo",   "ticketCount", "cinemaId",  "cinemaLinkId",
      "hallId",        "sectionId", "filmId",      "showSeqNo", "showDate",
      "showTime",      "seatId",    "randKey"};
  // The keys signed for a checkout; phoneNo, which checkoutParams also sets, is not among them.
  const std::vector<std::string> checkoutKeys_ = {
      "phoneUserName",  "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId",
      "hallId",         "filmId",    "showSeqNo",   "showDate", "showTime",
      "ticketTypeList", "priceList", "feeList"};

  // seats goes into seatId exactly as given, and count is sent as ticketCount independently of it.
  Inner lock(const std::string& user, const std::string& orderNo, const std::string& seats,
             int count) {
    Params p = firstShow();
    p["phoneUserName"] = user;
    p["orderNo"] = orderNo;
    p["seatId"] = seats;
    p["ticketCount"] = std::to_string(count);
    return phone("phoneLockSeatV1", signedParams(p, lockKeys_));
  }

  // A checkout of `count` adult tickets at the cinema's price without fees: each list holds one
  // entry per seat, as the client writes them.
  Params checkoutParams(const std::string& user, const std::string& orderNo, int count) {
    Params p = firstShow();
    p["phoneUserName"] = user;
    p["orderNo"] = orderNo;
    p["ticketCount"] = std::to_string(count);
    // Example: count 3 gives priceList "45.00|45.00|45.00"; count 0 gives empty lists.
    auto perSeat = [count](const std::string& entry) {
      std::string list;
      for (int i = 0; i < count; ++i) list += (i ? "|" : "") + entry;
      return list;
    };
    p["ticketTypeList"] = perSeat("01");
    p["priceList"] = perSeat("45.00");
    p["feeList"] = perSeat("0.00");
    p["phoneNo"] = "13800138000";
    return p;
  }

  // A pay-done parameter text as the payers write it: the service account, the keys in order, a
  // check value when signed.
  std::string payDoneText(const Params& values, const std::vector<std::string>& keys, bool isSigned,
                          bool forge = false) {
    Params filled = values;  // a key the payer lacks is written as the empty text
    for (const auto& k : keys) filled.emplace(k, "");
    Params p = isSigned ? signedParams(filled, keys) : withAccount(filled);
    std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
    // Values are written raw, not URL-encoded, so a value holding '&' would split into another
    // pair when the sandbox parses the text.
    for (const auto& k : keys) text += "&" + k + "=" + p[k];
    if (isSigned) text += "&checkValue=" + (forge ? std::string(32, 'A') : p["checkValue"]);
    return text;
  }

  // Only the body is kept; the status is dropped, so a fault shows up as a fault envelope in the
  // text.
  std::string payment(const std::string& op, const std::string& fields) {
    return soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", op, fields).second;
  }

  // Requests a token for the operations; answers it.
  std::string requestToken(const std::string& type,
                           const std::vector<std::pair<std::string, std::string>>& ops) {
    // Each operation becomes a PaymentOperation with its name and parameters escaped as text. On
    // success the token is the Detail text; a refusal carries no Detail, so this answers
    // "<absent>".
    std::string list;
    for (const auto& [name, text] : ops)
      list += "<tns1:PaymentOperation>" + el("tns1:Name", name) + el("tns1:Parameters", text) +
              "</tns1:PaymentOperation>";
    return firstText(payment("RequestToken", el("PaymentServiceSvc:OperationsType", type) +
                                                 "<PaymentServiceSvc:OperationsOnPayDone>" + list +
                                                 "</PaymentServiceSvc:OperationsOnPayDone>"),
                     "Detail");
  }

  // The answer to CreatePayment for a token.
  std::string createPaymentWith(const std::string& token, const std::string& total) {
    // BelongPatron must equal the sandbox's configured userId and the type must be the one the
    // sandbox supports, or CreatePayment refuses. It also checks total against its amount pattern.
    return payment("CreatePayment",
                   el("PaymentServiceSvc:Token", token) + el("PaymentServiceSvc:Type", "ALIPAY") +
                       "<PaymentServiceSvc:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\">" +
                       el("tns1:Total", total) + el("tns1:BelongPatron", "reelgate_app") +
                       el("tns1:BelongCinema", "1001") + "</PaymentServiceSvc:TradeInfo>");
  }

  // Requests a token for the operations and creates the payment; answers its id.
  std::string createPayment(const std::string& type,
                            const std::vector<std::pair<std::string, std::string>>& ops,
                            const std::string& total) {
    // Searching depth first, the first Id under Data is the ExternalOrderInfo's payment id. An
    // error answer has no Detail, which leaves "<absent>".
    std::string id = firstText(createPaymentWith(requestToken(type, ops), total), "Id");
    EXPECT_FALSE(id.empty() || id[0] == '<') << "no payment for " << total;
    return id;
  }

  // The wallet settles the payment as paid; answers QueryPayment afterwards.
  std::string settle(const std::string& id) {
    // QueryPayment is sent with RequestResult true. Its answer carries the trade, operations and
    // refund statuses plus each operation's result.
    EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "success"}})["result"],
              "0")
        << id;
    return payment("QueryPayment", el("PaymentServiceSvc:PaymentId", id) +
                                       el("PaymentServiceSvc:RequestResult", "true"));
  }

  // Creates the payment, lets the wallet settle it; answers QueryPayment.
  std::string payAndSettle(const std::string& type,
                           const std::vector<std::pair<std::string, std::string>>& ops,
                           const std::string& total) {
    return settle(createPayment(type, ops, total));
  }

  // The first column of the first row a query over the data file gives ("<none>" without a row):
  // what the sandbox left on disk, read apart from its own connection.
  std::string fromDataFile(const std::string& sql, const std::vector<std::string>& args = {}) {
    // Each arg is bound as text to the placeholders in order, starting at 1.
    SQLite::Database db(dataFile_, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    for (size_t i = 0; i < args.size(); ++i) q.bind(static_cast<int>(i + 1), args[i]);
    return q.executeStep() ? q.getColumn(0).getString() : "<none>";
  }

  // The attribute of the first element with this name in an inner document ("<absent>" when
  // missing).
  static std::string attr(const std::string& xml, const std::string& element,
                          const std::string& name) {
    // "<absent>" also covers an element that exists without the attribute; only the first element
    // with that name is looked at.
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
    // A failed sign-in carries no Detail, so Identifier reads "<absent>" while Result holds the
    // code, such as "212" for an unknown name.
    std::string body = auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", type) +
                                                passwordCredential("AuthenticationServiceSvc",
                                                                   "Credential", id, pass))
                           .second;
    return {firstText(body, "Result"), firstText(body, "Identifier")};
  }

  std::string dataFile_;
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace sandbox_test
