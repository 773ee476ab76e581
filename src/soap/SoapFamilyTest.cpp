// Writing and reading the message and data-type classes.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "src/soap/SoapServices.h"

namespace {

// Owns one libxml2 document parsed from a string and frees it on destruction. XML_PARSE_NONET
// stops the parser from fetching anything over the network. `doc` stays null when the text is not
// well-formed, and the tests check that through `d.doc`.
struct Doc {
  xmlDocPtr doc = nullptr;
  explicit Doc(const std::string& text) {
    // libxml2 takes the buffer length as an int, so the size is narrowed here. Every envelope in
    // these tests is far below that limit.
    doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                        XML_PARSE_NONET);
  }
  ~Doc() { xmlFreeDoc(doc); }
  // Returns the document element, which is the Envelope for every text built by envelopeFor or
  // answer.
  xmlNodePtr root() const { return xmlDocGetRootElement(doc); }
};

// Registers the namespaces of all three services. The tests that parse call this first, so the
// readers can resolve element and xsi:type prefixes against the registry. roundTrip calls it on
// every use, so it runs many times in one test run.
void registerAll() {
  AuthenticationServiceSvc::registerNamespaces();
  VerifyServiceSvc::registerNamespaces();
  PaymentServiceSvc::registerNamespaces();
}

// The envelope a request element is sent in.
std::string envelopeFor(const std::string& name, std::shared_ptr<SoapObject> element,
                        const std::string& service = "PaymentServiceSvc") {
  // Passes no header elements and exactly one body element, keyed by `name`. `service` picks the
  // service whose prefix the message and its own fields are written under, for example
  // "PaymentServiceSvc:PaymentId".
  return basicHttpEndpointBinding_envelope::sharedInstance().serializedFormUsingHeaderElements(
      {}, {{name, std::move(element)}}, service);
}

// Takes the Envelope's first element child as the Body, which holds because neither envelopeFor
// nor answer writes a Header here. It then returns the first element inside the Body, or null if
// either step finds nothing.
xmlNodePtr bodyElement(const Doc& d) {
  xmlNodePtr body = soap::firstElement(d.root());
  return body ? soap::firstElement(body) : nullptr;
}

// Writes `object` as the body element, reads it back with T.
template <class T>
std::shared_ptr<T> roundTrip(std::shared_ptr<T> object, const std::string& name = "Item") {
  // Registration must come before reading, because deserializeNode resolves prefixes and xsi:type
  // through the registry.
  registerAll();
  std::string prefix = object->nsPrefix();
  // A message class's prefix is its service name ending in "Svc", so it is written under its own
  // service. A data type goes under PaymentServiceSvc. For example, "tns1" has size 4, but its
  // last three characters "ns1" are not "Svc", so `message` is false.
  bool message = prefix.size() > 3 && prefix.compare(prefix.size() - 3, 3, "Svc") == 0;
  Doc d(envelopeFor(name, object, message ? prefix : "PaymentServiceSvc"));
  // Reports output that is not well-formed XML as a failure without stopping, so the read below
  // still runs.
  EXPECT_TRUE(d.doc);
  // Reads the written element back with the static reader of the same class, so a caller can
  // compare fields before and after.
  return T::deserializeNode(bodyElement(d));
}

// An answer envelope that declares the usual prefixes, around `inner`.
std::string answer(const std::string& inner) {
  // Builds an envelope like one a server sends back. It declares s (SOAP 1.1), i (xsi), d (data
  // namespace), a (arrays), x (xs) and o (urn:other, a namespace no service registers). There is
  // no default xmlns, so unprefixed elements in `inner` are in no namespace. The tests use this to
  // show that fields are matched whatever namespace they carry.
  return std::string("<s:Envelope xmlns:s=\"") + soap::kSoap11Namespace + "\" xmlns:i=\"" +
         soap::kXsiNamespace + "\" xmlns:d=\"" + soap::dataNamespace() + "\" xmlns:a=\"" +
         soap::kArraysNamespace + "\" xmlns:x=\"" + soap::kXsNamespace +
         "\" xmlns:o=\"urn:other\"><s:Body>" + inner + "</s:Body></s:Envelope>";
}

// Lists the element children in document order as "prefix:name", or as the bare name when the
// child has no namespace or no prefix. Comparing whole vectors checks field order, which fields
// were left out, and the prefix of each one.
std::vector<std::string> childNames(xmlNodePtr node) {
  std::vector<std::string> names;
  for (xmlNodePtr c = soap::firstElement(node); c; c = soap::nextElement(c)) {
    std::string n = c->ns && c->ns->prefix ? std::string((const char*)c->ns->prefix) + ":" : "";
    names.push_back(n + (const char*)c->name);
  }
  return names;
}

std::string attr(xmlNodePtr node, const char* name, const char* ns) {
  xmlChar* v = xmlGetNsProp(node, BAD_CAST name, BAD_CAST ns);
  std::string s = v ? (const char*)v : "<none>";
  xmlFree(v);
  return s;
}

}  // namespace

// Every enumeration maps its wire names, in the listed order, to 1..n, and uses 0 for "no value"
// in both directions.
TEST(SoapFamily, EnumerationsTable) {
  struct Case {
    // Names may arrive as an absent optional, so the reader must accept std::nullopt as well as
    // text.
    std::function<int32_t(const std::optional<std::string>&)> fromName;
    std::function<std::string(int32_t)> toName;
    std::vector<std::string> names;
  };
  std::vector<Case> cases{
      {CredentialTypeFromName,
       CredentialTypeToName,
       {"AUTH_ID", "GWACCOUNT", "PHONE", "EMAIL", "OAUTH_SINA", "OAUTH_TENCENT", "OAUTH_ALIPAY",
        "MEMBERCARD"}},
      {VerifyTypeFromName, VerifyTypeToName, {"PHONE", "EMAIL"}},
      {OperationsTypeFromName,
       OperationsTypeToName,
       {"MEMBERCARD_CREATE", "MEMBERCARD_CHARGE", "FIX_CASH_ORDER", "FIX_POS_CASH_HOLD",
        "MEMBERCARD_CREATE_V2"}},
      {PayTypeFromName, PayTypeToName, {"ALIPAY", "UNION_PAY"}},
      {AlipayTypeFromName, AlipayTypeToName, {"SECURE_APP", "WAP", "INTERGRATION"}},
      {ExternalOrderStatusFromName,
       ExternalOrderStatusToName,
       {"ORDER_STARTED", "ORDER_SUCCESS", "ORDER_CLOSED"}},
      {TradeStatusFromName,
       TradeStatusToName,
       {"TRADE_CLOSED_OR_INVALID", "TRADE_PENDING", "TRADE_SUCCESS_OR_FINISHED"}},
      {OperationsStatusFromName,
       OperationsStatusToName,
       {"OPERATIONS_PENDING", "OPERATIONS_SUCCESS", "OPERATIONS_FAILED"}},
      {RefundStatusFromName,
       RefundStatusToName,
       {"REFUND_NOT_EXIST", "REFUND_PENDING", "REFUND_SUCCESS", "REFUND_FAILED"}},
      {InternalOperationStatusFromName,
       InternalOperationStatusToName,
       {"OPERATION_READY", "OPERATION_SUCCESS", "OPERATION_FAILED", "OPERATION_UNKNOWN"}},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < c.names.size(); ++i) {
      // The value is the name's position plus one. For example, "PHONE" is at index 2 in the
      // credential list, so it reads as 3, and 3 writes back as "PHONE".
      EXPECT_EQ(c.fromName(c.names[i]), static_cast<int32_t>(i + 1)) << c.names[i];
      EXPECT_EQ(c.toName(static_cast<int32_t>(i + 1)), c.names[i]);
      std::string lower = c.names[i];
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
      // Matching is case-sensitive: "phone" reads as 0, not as PHONE.
      EXPECT_EQ(c.fromName(lower), 0) << lower;
      // No trimming is done either: a leading or trailing space makes the name unknown.
      EXPECT_EQ(c.fromName(" " + c.names[i]), 0);
      EXPECT_EQ(c.fromName(c.names[i] + " "), 0);
    }
    EXPECT_EQ(c.fromName(std::string()), 0);
    EXPECT_EQ(c.fromName(std::nullopt), 0);
    EXPECT_EQ(c.toName(0), "");
    // One past the last value, zero and negatives all have no name and write as an empty string.
    // For VerifyType, with two names, toName(3) is "".
    EXPECT_EQ(c.toName(static_cast<int32_t>(c.names.size() + 1)), "");
    EXPECT_EQ(c.toName(-1), "");
  }
  // The wire spelling INTERGRATION is the only accepted one, so the dictionary spelling must not
  // be added as an alias.
  EXPECT_EQ(AlipayTypeFromName("INTEGRATION"), 0);  // one letter off the wire name
  // Pins the numeric values that callers store, which follow from the table positions: MEMBERCARD
  // is eighth, INTERGRATION is third.
  EXPECT_EQ(CredentialType_MEMBERCARD, 8);
  EXPECT_EQ(AlipayType_INTERGRATION, 3);
}

// A boolean field reads only the exact lowercase words "true" and "false". Any other text,
// including "1", "TRUE", an empty string or a padded "true", leaves the field absent rather than
// false.
TEST(SoapFamily, BooleansTable) {
  registerAll();
  struct Case {
    const char* xml;
    std::optional<bool> expected;
  } cases[] = {{"true", true},         {"false", false},       {"1", std::nullopt},
               {"0", std::nullopt},    {"TRUE", std::nullopt}, {"", std::nullopt},
               {" true", std::nullopt}};
  for (const auto& c : cases) {
    // The wrapper name "Q" is arbitrary, because deserializeNode reads the children of whatever
    // element it is given. RequestResult is unprefixed, so it is in no namespace.
    Doc d(answer(std::string("<Q><RequestResult>") + c.xml + "</RequestResult></Q>"));
    auto q = PaymentServiceSvc_QueryPayment::deserializeNode(bodyElement(d));
    ASSERT_TRUE(q);
    if (c.expected) {
      ASSERT_TRUE(q->RequestResult()) << c.xml;
      EXPECT_EQ(q->RequestResult()->boolValue(), *c.expected);
    } else {
      // Absent is the expected result here. A caller cannot tell a malformed boolean from a
      // missing one.
      EXPECT_FALSE(q->RequestResult()) << c.xml;
    }
  }
  // Both the named constructor and the plain one write the same lowercase words the reader
  // accepts.
  EXPECT_EQ(XsBoolean::initWithBool(true).stringValue(), "true");
  EXPECT_EQ(XsBoolean(false).stringValue(), "false");
}

// numberText writes plain decimal: no exponent, no trailing ".0", and the shortest digits that
// give back the same double. So 0.1 is "0.1", and 1e20 is written out as 21 digits.
TEST(SoapFamily, NumbersWriteAndReadPlainDecimal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{12, "12"},
               {12.5, "12.5"},
               {0.1, "0.1"},
               {123456789012.0, "123456789012"},
               {0, "0"},
               {35.8, "35.8"},
               {1e20, "100000000000000000000"}};
  for (const auto& c : cases) EXPECT_EQ(soap::numberText(c.value), c.text);
}

// Reads each case into an ExternalOrderInfo. Id_ is a 64-bit integer field and Total a decimal
// kept as text.
TEST(SoapFamily, IdsAndAmountsStayExact) {
  // Ids are whole 64-bit numbers: digits beyond a double's 53 bits survive reading and writing.
  struct Read {
    const char* xml;
    // An absent optional means the field is absent. 0 means it was present but held no usable
    // number.
    std::optional<int64_t> id;
    std::optional<std::string> total;
  } reads[] = {
      {"<Id>42</Id><Total>35.8</Total>", 42, "35.8"},
      {"<Id>2015123012345678901</Id><Total>0.30</Total>", 2015123012345678901LL, "0.3"},
      {"<Id>9007199254740993</Id><Total>90071992547409.93</Total>", 9007199254740993LL,
       "90071992547409.93"},
      {"<Id> 12.0</Id><Total> 007.10 </Total>", 12, "7.1"},
      {"<Id>abc</Id><Total>abc</Total>", 0, "0"},
      {"<Id/><Total/>", 0, "0"},
      {"<Id>99999999999999999999</Id><Total>-1.5e3</Total>", std::nullopt, "-1.5"},
      {"<Id i:type=\"x:long\">5</Id><Total i:type=\"x:decimal\">5</Total>", std::nullopt,
       std::nullopt},
  };
  registerAll();
  for (const auto& r : reads) {
    Doc d(answer(std::string("<E>") + r.xml + "</E>"));
    auto e = tns1_ExternalOrderInfo::deserializeNode(bodyElement(d));
    // The id is compared as an optional, so absent and 0 are told apart.
    EXPECT_EQ(e->Id_(), r.id) << r.xml;
    EXPECT_EQ(e->Total() ? std::optional<std::string>(e->Total()->text()) : std::nullopt, r.total)
        << r.xml;
  }
  // The id read from an answer goes back in the query with the same digits.
  Doc created(answer("<E><Id>2015123012345678901</Id></E>"));
  auto info = tns1_ExternalOrderInfo::deserializeNode(bodyElement(created));
  auto q = std::make_shared<PaymentServiceSvc_QueryPayment>();
  // Copies the id read from one answer into a new request, as a caller would when querying a
  // payment it created.
  q->setPaymentId(info->Id_());
  EXPECT_NE(
      envelopeFor("QueryPayment", q)
          .find("<PaymentServiceSvc:PaymentId>2015123012345678901</PaymentServiceSvc:PaymentId>"),
      std::string::npos);

  struct Text {
    const char* in;
    std::optional<std::string> out;
  } texts[] = {
      {"0.30", "0.3"},    {" 12 ", "12"},      {"+5.5", "5.5"},         {"-0.00", "0"},
      {"00", "0"},        {".5", "0.5"},       {"12.", std::nullopt},   {"1e3", std::nullopt},
      {"35.00", "35"},    {"100", "100"},      {"-1.50", "-1.5"},       {"0.05", "0.05"},
      {"", std::nullopt}, {"-", std::nullopt}, {"1.2.3", std::nullopt}, {"0x10", std::nullopt}};
  // fromText rules, by case: an optional sign and spaces are allowed; ".5" gets a leading zero; a
  // trailing point, an exponent, hex, a lone sign, two points or an empty string give no value;
  // and "-0.00" becomes "0", with no negative zero.
  for (const auto& t : texts) {
    auto d = XsDecimal::fromText(t.in);
    EXPECT_EQ(d ? std::optional<std::string>(d->text()) : std::nullopt, t.out) << t.in;
  }
  struct Cents {
    int64_t cents;
    const char* text;
  } cents[] = {
      {30, "0.3"},    {0, "0"},      {5, "0.05"},         {3500, "35"},
      {3580, "35.8"}, {-5, "-0.05"}, {123456, "1234.56"}, {INT64_MIN, "-92233720368547758.08"}};
  // fromCents divides by 100 exactly. For example, 3580 cents is "35.8" and -5 is "-0.05".
  // INT64_MIN gives "-92233720368547758.08" without overflowing on negation.
  for (const auto& c : cents) EXPECT_EQ(XsDecimal::fromCents(c.cents).text(), c.text) << c.cents;
}

// An amount goes on the wire as the number kind is written: an integral value without a decimal
// point, a fractional one with its fraction and no trailing zero.
TEST(SoapFamily, AmountsAreWrittenAsPlainDecimalNumbers) {
  struct Case {
    int64_t cents;
    const char* wire;
  } cases[] = {{3500, "35"}, {3580, "35.8"}, {3585, "35.85"}, {1, "0.01"}, {10, "0.1"}};
  for (const auto& c : cases) {
    // The trade info is a data type, so its Total is written under the tns1 prefix even inside a
    // PaymentServiceSvc message.
    auto trade = std::make_shared<tns1_AlipayTradeInfo>();
    trade->setTotal(XsDecimal::fromCents(c.cents));
    auto create = std::make_shared<PaymentServiceSvc_CreatePayment>();
    create->setTradeInfo(trade);
    const std::string text = envelopeFor("CreatePayment", create);
    // Matches the whole element, so a stray ".00" or a missing leading zero (for example ".01" for
    // 1 cent) makes the search fail.
    EXPECT_NE(text.find(std::string("<tns1:Total>") + c.wire + "</tns1:Total>"), std::string::npos)
        << c.cents << "\n"
        << text;
  }
}

// Fields are got and set atomically: a reader on another thread sees one whole value or the
// other, never a value being replaced.
TEST(SoapFamily, FieldsAreGotAndSetAtomically) {
  auto trade = std::make_shared<tns1_AlipayTradeInfo>();
  auto info = std::make_shared<tns1_PaymentRequestInfo>();
  // The two lengths differ, so a copy mixing parts of both, or cut short, equals neither and is
  // counted.
  const std::string a(300, 'a'), b(500, 'b');
  const auto first = std::make_shared<tns1_ExternalOrderInfo>();
  const auto second = std::make_shared<tns1_ExternalOrderInfo>();
  trade->setSubject(a);
  info->setExternalOrderInfo(first);
  constexpr int kRounds = 20000;
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      trade->setSubject(i % 2 ? a : b);
      // Odd rounds put back the shared `first`, and even rounds put in a new object. The reader
      // must never see null, even while the old pointer is being released.
      info->setExternalOrderInfo(i % 2 ? first : std::make_shared<tns1_ExternalOrderInfo>());
    }
  });
  int torn = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto subject = trade->Subject();
    // A missing subject or any text other than the two whole strings counts as torn.
    if (!subject || (*subject != a && *subject != b)) ++torn;
    auto order = info->ExternalOrderInfo();
    if (!order) ++torn;
  }
  writer.join();
  // After the writer has joined, a set followed by a get must return the very same object, with no
  // copy made.
  info->setExternalOrderInfo(second);
  EXPECT_EQ(info->ExternalOrderInfo(), second);
  EXPECT_EQ(torn, 0);
}

TEST(SoapFamily, AuthenticateRequestShape) {
  registerAll();
  auto cred = std::make_shared<tns1_PasswordCredential>();
  cred->setIdentifier("13800138000");
  cred->setPassword("secret & <b>");
  auto req = std::make_shared<AuthenticationServiceSvc_Authenticate>();
  req->setCredentialType(CredentialType_PHONE);
  req->setCredential(cred);
  std::string text = envelopeFor("Authenticate", req, "AuthenticationServiceSvc");
  // Markup characters in field text are escaped on writing.
  EXPECT_NE(text.find("secret &amp; &lt;b&gt;"), std::string::npos);
  Doc d(text);
  xmlNodePtr a = bodyElement(d);
  ASSERT_TRUE(a);
  // The body element takes the service name as its prefix and soap::serviceNamespace() as its
  // namespace.
  EXPECT_STREQ((const char*)a->ns->prefix, "AuthenticationServiceSvc");
  EXPECT_EQ(std::string((const char*)a->ns->href), soap::serviceNamespace());
  // The fields are written in schema order, CredentialType before Credential.
  EXPECT_EQ(childNames(a), (std::vector<std::string>{"AuthenticationServiceSvc:CredentialType",
                                                     "AuthenticationServiceSvc:Credential"}));
  xmlNodePtr c = soap::nextElement(soap::firstElement(a));
  // A subclass instance in a base-typed field carries an xsi:type with its tns1 name. Readers use
  // it to pick the class.
  EXPECT_EQ(attr(c, "type", soap::kXsiNamespace), "tns1:PasswordCredential");
  EXPECT_EQ(childNames(c), (std::vector<std::string>{"tns1:Identifier", "tns1:Password"}));
  // The credential's own fields are in the data namespace, not the service namespace of the
  // message around them.
  EXPECT_EQ(std::string((const char*)soap::firstElement(c)->ns->href), soap::dataNamespace());

  auto back = AuthenticationServiceSvc_Authenticate::deserializeNode(a);
  EXPECT_EQ(back->CredentialType(), CredentialType_PHONE);
  // The reader builds the subclass named by xsi:type, so the cast succeeds. The escaped password
  // comes back as the original text.
  auto backCred = std::dynamic_pointer_cast<tns1_PasswordCredential>(back->Credential());
  ASSERT_TRUE(backCred);
  EXPECT_EQ(backCred->Password(), "secret & <b>");
  EXPECT_EQ(backCred->Identifier(), "13800138000");
}

TEST(SoapFamily, CredentialFamilyRoundTrips) {
  auto card = std::make_shared<tns1_MemberCardCredential>();
  card->setIdentifier("8800");
  card->setPassword("pw");
  card->setCinemaLinkId("31");
  card->setUserId("u");
  card->setUserPass("p");
  auto req = std::make_shared<AuthenticationServiceSvc_Authenticate>();
  req->setCredentialType(CredentialType_MEMBERCARD);
  req->setCredential(card);
  // The request's prefix ends in "Svc", so roundTrip writes it under AuthenticationServiceSvc.
  auto back = roundTrip(req, "Authenticate");
  auto c = std::dynamic_pointer_cast<tns1_MemberCardCredential>(back->Credential());
  ASSERT_TRUE(c);
  // Fields that only the member-card subclass has survive, along with the inherited password.
  EXPECT_EQ(c->CinemaLinkId(), "31");
  EXPECT_EQ(c->UserPass(), "p");
  EXPECT_EQ(c->Password(), "pw");

  // A plain credential carries no xsi:type and reads back as the plain class.
  auto plain = std::make_shared<tns1_UserCredential>();
  plain->setIdentifier("13800138000");
  auto reset = std::make_shared<AuthenticationServiceSvc_ResetPassword>();
  reset->setCredential(plain);
  // ResetPassword writes only the fields that are set. No CredentialType element appears because
  // none was set.
  Doc d(envelopeFor("ResetPassword", reset, "AuthenticationServiceSvc"));
  xmlNodePtr cred = soap::firstElement(bodyElement(d));
  EXPECT_EQ(childNames(bodyElement(d)),
            (std::vector<std::string>{"AuthenticationServiceSvc:Credential"}));
  EXPECT_EQ(attr(cred, "type", soap::kXsiNamespace), "<none>");
  EXPECT_EQ(childNames(cred), (std::vector<std::string>{"tns1:Identifier"}));
  auto r = AuthenticationServiceSvc_ResetPassword::deserializeNode(bodyElement(d));
  // An enumeration field that was never written reads as 0.
  EXPECT_EQ(r->CredentialType(), 0);
  ASSERT_TRUE(r->Credential());
  // With no xsi:type, the reader builds the field's declared class.
  EXPECT_STREQ(r->Credential()->className(), "tns1_UserCredential");

  // A password credential without password: its type and only the identifier.
  auto noPass = std::make_shared<tns1_PasswordCredential>();
  noPass->setIdentifier("id");
  auto op = std::make_shared<AuthenticationServiceSvc_OAuthTokenExchange>();
  op->setCredential(noPass);
  Doc d2(envelopeFor("OAuthTokenExchange", op, "AuthenticationServiceSvc"));
  xmlNodePtr c2 = soap::firstElement(bodyElement(d2));
  EXPECT_EQ(attr(c2, "type", soap::kXsiNamespace), "tns1:PasswordCredential");
  // The type still comes from the instance's class even when the subclass-only Password is unset,
  // which is left out.
  EXPECT_EQ(childNames(c2), (std::vector<std::string>{"tns1:Identifier"}));
}

TEST(SoapFamily, AssociateAndAlipayRequestFields) {
  auto info = std::make_shared<tns3_ArrayOfKeyValueOfstringstring>();
  // Pairs the text values with a key. The non-ASCII value checks that UTF-8 survives writing and
  // reading.
  for (auto [k, v] : {std::pair{"DisplayName", "小明"}, std::pair{"B", "2"}}) {
    auto kv = std::make_shared<tns3_KeyValueOfstringstring>();
    kv->setKey(k);
    kv->setValue(v);
    info->addKeyValueOfstringstring(kv);
  }
  info->addKeyValueOfstringstring(nullptr);  // ignored
  auto req = std::make_shared<AuthenticationServiceSvc_Associate>();
  req->setIgnoreCredentialAssociated(XsBoolean(true));
  req->setAdditionInfo(info);
  Doc d(envelopeFor("Associate", req, "AuthenticationServiceSvc"));
  xmlNodePtr a = bodyElement(d);
  // Only the two fields that were set appear. IgnoreUserAssociated, never set, is not written.
  EXPECT_EQ(childNames(a),
            (std::vector<std::string>{"AuthenticationServiceSvc:IgnoreCredentialAssociated",
                                      "AuthenticationServiceSvc:AdditionInfo"}));
  xmlNodePtr list = soap::nextElement(soap::firstElement(a));
  // The null entry added above writes nothing, so there are exactly two list items.
  EXPECT_EQ(childNames(list), (std::vector<std::string>{"tns3:KeyValueOfstringstring",
                                                        "tns3:KeyValueOfstringstring"}));
  // Each pair is written with Key before Value, in the arrays namespace (tns3).
  EXPECT_EQ(childNames(soap::firstElement(list)),
            (std::vector<std::string>{"tns3:Key", "tns3:Value"}));
  auto back = AuthenticationServiceSvc_Associate::deserializeNode(a);
  ASSERT_TRUE(back->IgnoreCredentialAssociated());
  EXPECT_TRUE(back->IgnoreCredentialAssociated()->boolValue());
  // A boolean that was never written reads back as absent, not false.
  EXPECT_FALSE(back->IgnoreUserAssociated());
  ASSERT_EQ(back->AdditionInfo()->KeyValueOfstringstring().size(), 2u);
  EXPECT_EQ(back->AdditionInfo()->KeyValueOfstringstring()[0]->Value(), "小明");

  // An empty list is written as an empty element.
  req->setAdditionInfo(std::make_shared<tns3_ArrayOfKeyValueOfstringstring>());
  Doc d2(envelopeFor("Associate", req, "AuthenticationServiceSvc"));
  // A list that is present but has no items still gets its element, with no children.
  EXPECT_EQ(childNames(soap::nextElement(soap::firstElement(bodyElement(d2)))),
            std::vector<std::string>{});

  // CreateAlipayAuthRequest: empty UserId is written; an empty text element reads as absent.
  auto alipay = std::make_shared<AuthenticationServiceSvc_CreateAlipayAuthRequest>();
  // UserId is never set here, yet it is written, because its default value is an empty string
  // rather than absent.
  alipay->setAppVersion("3.2");
  alipay->setPlatform("影院");
  Doc d3(envelopeFor("CreateAlipayAuthRequest", alipay, "AuthenticationServiceSvc"));
  EXPECT_EQ(childNames(bodyElement(d3)),
            (std::vector<std::string>{"AuthenticationServiceSvc:AppVersion",
                                      "AuthenticationServiceSvc:Platform",
                                      "AuthenticationServiceSvc:UserId"}));
  auto a3 = AuthenticationServiceSvc_CreateAlipayAuthRequest::deserializeNode(bodyElement(d3));
  EXPECT_EQ(a3->Platform(), "影院");
  // The empty UserId element reads back as absent, so a write followed by a read does not keep ""
  // for text fields.
  EXPECT_FALSE(a3->UserId());
}

TEST(SoapFamily, EnumerationFieldsWriteOnlyWhenSet) {
  auto info = std::make_shared<tns1_AssociatedCredentialInfo>();
  info->setIdentifier("x");
  // Type is 0 here, so no Type element is written.
  Doc d0(envelopeFor("I", info));
  EXPECT_EQ(childNames(bodyElement(d0)), (std::vector<std::string>{"tns1:Identifier"}));
  // 9 has no name in the table, so the element is written with no text. Type comes before
  // Identifier in schema order, whichever was set first.
  info->setType(9);  // no name: an empty element
  Doc d9(envelopeFor("I", info));
  EXPECT_EQ(childNames(bodyElement(d9)),
            (std::vector<std::string>{"tns1:Type", "tns1:Identifier"}));
  EXPECT_EQ(soap::elementText(soap::firstElement(bodyElement(d9))), std::nullopt);
  info->setType(CredentialType_OAUTH_SINA);
  // roundTrip with a tns1 class writes it under the PaymentServiceSvc envelope, and the named
  // value survives.
  EXPECT_EQ(roundTrip(info)->Type(), CredentialType_OAUTH_SINA);

  auto verify = std::make_shared<VerifyServiceSvc_RequestVerify>();
  // VerifyType has only two names, so 3 is written as an empty element rather than left out.
  verify->setVerifyType(3);
  auto vi = std::make_shared<tns1_VerifyRequestInfo>();
  vi->setReciever("13800138000");
  verify->setVerifyInfo(vi);
  Doc dv(envelopeFor("RequestVerify", verify, "VerifyServiceSvc"));
  EXPECT_EQ(childNames(bodyElement(dv)), (std::vector<std::string>{"VerifyServiceSvc:VerifyType",
                                                                   "VerifyServiceSvc:VerifyInfo"}));
  // The field keeps the schema spelling "Reciever".
  EXPECT_EQ(childNames(soap::nextElement(soap::firstElement(bodyElement(dv)))),
            (std::vector<std::string>{"tns1:Reciever"}));
  auto v = std::make_shared<VerifyServiceSvc_Verify>();
  v->setRequestId("tok");
  Doc dvv(envelopeFor("Verify", v, "VerifyServiceSvc"));
  EXPECT_EQ(childNames(bodyElement(dvv)), (std::vector<std::string>{"VerifyServiceSvc:RequestId"}));
}

TEST(SoapFamily, PaymentRequestsRoundTrip) {
  auto ops = std::make_shared<tns1_PaymentOperations>();
  // Operation names and parameters are opaque text. The '&' in the parameters must be escaped on
  // writing and restored on reading.
  for (const char* n :
       {"createMemberCard", "modifyMemberCardBalance_Beta", "phoneUserCardRelationConditional"}) {
    auto op = std::make_shared<tns1_PaymentOperation>();
    op->setName(n);
    op->setParameters("userId=1&userPass=2&cardNo=3");
    ops->addPaymentOperation(op);
  }
  auto token = std::make_shared<PaymentServiceSvc_RequestToken>();
  token->setOperationsType(OperationsType_MEMBERCARD_CREATE);
  token->setOperationsOnPayDone(ops);
  auto back = roundTrip(token, "RequestToken");
  // MEMBERCARD_CREATE is first in its table, so it reads back as 1.
  EXPECT_EQ(back->OperationsType(), 1);
  // The list keeps its order, so index 1 is the second operation added.
  ASSERT_EQ(back->OperationsOnPayDone()->PaymentOperation().size(), 3u);
  EXPECT_EQ(back->OperationsOnPayDone()->PaymentOperation()[1]->Name(),
            "modifyMemberCardBalance_Beta");
  EXPECT_EQ(back->OperationsOnPayDone()->PaymentOperation()[2]->Parameters(),
            "userId=1&userPass=2&cardNo=3");

  // A request with nothing set writes an element with no children. The 0 operations type is left
  // out too.
  Doc empty(envelopeFor("RequestToken", std::make_shared<PaymentServiceSvc_RequestToken>()));
  EXPECT_EQ(childNames(bodyElement(empty)), std::vector<std::string>{});

  // A wallet trade: its xsi:type, the trade fields, then the wallet fields; unset ones left out.
  auto trade = std::make_shared<tns1_AlipayTradeInfo>();
  trade->setSubject("电影票");
  trade->setDescription("2张");
  // "35.80" is normalised to "35.8" by fromText, before anything is written.
  trade->setTotal(XsDecimal::fromText("35.80"));
  trade->setBelongPatron("patron");
  trade->setBelongCinema("31");
  trade->setBelongUser("user");
  trade->setAlipayType(AlipayType_INTERGRATION);
  auto create = std::make_shared<PaymentServiceSvc_CreatePayment>();
  create->setToken("tk");
  create->setType(PayType_ALIPAY);
  create->setTradeInfo(trade);
  Doc d(envelopeFor("CreatePayment", create));
  // TradeInfo is the third child, after Token and Type, because both of those were set.
  xmlNodePtr ti = soap::nextElement(soap::nextElement(soap::firstElement(bodyElement(d))));
  EXPECT_EQ(attr(ti, "type", soap::kXsiNamespace), "tns1:AlipayTradeInfo");
  // The object's attribute list stays empty. xsi:type is added only while writing.
  EXPECT_TRUE(trade->attributes().empty());  // xsi:type is the only attribute ever written
  EXPECT_EQ(std::string((const char*)ti->properties->name), "type");
  EXPECT_FALSE(ti->properties->next);
  // The base TradeInfo fields come first, then the AlipayTradeInfo fields. Token, unset, is left
  // out.
  EXPECT_EQ(childNames(ti),
            (std::vector<std::string>{"tns1:Subject", "tns1:Description", "tns1:Total",
                                      "tns1:BelongPatron", "tns1:BelongCinema", "tns1:BelongUser",
                                      "tns1:AlipayType"}));
  auto cb = PaymentServiceSvc_CreatePayment::deserializeNode(bodyElement(d));
  auto t = std::dynamic_pointer_cast<tns1_AlipayTradeInfo>(cb->TradeInfo());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Total()->text(), "35.8");
  EXPECT_EQ(t->AlipayType(), 3);
  EXPECT_EQ(t->Subject(), "电影票");
  // The unwritten Token reads back as absent.
  EXPECT_FALSE(t->Token());

  // Wallet kind 0: an empty TradeInfo without type; no Token element when absent.
  auto plain = std::make_shared<PaymentServiceSvc_CreatePayment>();
  plain->setTradeInfo(std::make_shared<tns1_TradeInfo>());
  Doc d0(envelopeFor("CreatePayment", plain));
  // Token and Type are unset, so TradeInfo is the only child. A plain base instance needs no
  // xsi:type.
  EXPECT_EQ(childNames(bodyElement(d0)), (std::vector<std::string>{"PaymentServiceSvc:TradeInfo"}));
  EXPECT_EQ(attr(soap::firstElement(bodyElement(d0)), "type", soap::kXsiNamespace), "<none>");

  // The payment id goes back with the same digits.
  auto q = std::make_shared<PaymentServiceSvc_QueryPayment>();
  // The id is written as the full integer, not through a double.
  q->setPaymentId(2026121400017);
  q->setRequestResult(XsBoolean(true));
  std::string qt = envelopeFor("QueryPayment", q);
  EXPECT_NE(qt.find("<PaymentServiceSvc:PaymentId>2026121400017</PaymentServiceSvc:PaymentId>"),
            std::string::npos);
  EXPECT_NE(qt.find("<PaymentServiceSvc:RequestResult>true</PaymentServiceSvc:RequestResult>"),
            std::string::npos);

  // A message with no fields is written as a self-closing element.
  EXPECT_NE(envelopeFor("MPosInit", std::make_shared<PaymentServiceSvc_MPosInit>())
                .find("<PaymentServiceSvc:MPosInit/>"),
            std::string::npos);
}

TEST(SoapFamily, ResultWrappersReadFromAnswers) {
  registerAll();
  // Every wrapper: Result, Message and Detail of its payload, in any namespace.
  Doc auth(
      answer("<AuthenticateResponse><AuthenticateResult><d:Data><d:Result>0</d:Result><d:Message/>"
             "<d:Detail><d:AuthId>A1</d:AuthId><d:Identifier>bob</d:Identifier></d:Detail></d:Data>"
             "</AuthenticateResult></AuthenticateResponse>"));
  // An empty Message element reads as absent. Detail's fields are read from the data namespace.
  auto a = AuthenticationServiceSvc_AuthenticateResponse::deserializeNode(bodyElement(auth));
  auto data = a->AuthenticateResult()->Data();
  EXPECT_EQ(data->Result(), "0");
  EXPECT_FALSE(data->Message());
  EXPECT_EQ(data->Detail()->AuthId(), "A1");

  // Prefixes from an unregistered namespace (o) and unprefixed fields are still matched by local
  // name. i:nil="true" leaves Detail absent.
  Doc text(
      answer("<o:R><o:DissociateResult><Data><Result>7</Result><Message>不行</Message>"
             "<Detail i:nil=\"true\"/></Data></o:DissociateResult></o:R>"));
  auto t = AuthenticationServiceSvc_DissociateResponse::deserializeNode(bodyElement(text));
  EXPECT_EQ(t->DissociateResult()->Data()->Result(), "7");
  EXPECT_EQ(t->DissociateResult()->Data()->Message(), "不行");
  EXPECT_FALSE(t->DissociateResult()->Data()->Detail());

  Doc infos(answer(
      "<R><QueryAssociatedCredentialsResult><d:Data><d:Result>0</d:Result><d:Detail>"
      "<d:AssociatedCredentialInfo><d:Type>PHONE</d:Type><d:Identifier>138</d:Identifier>"
      "<d:AdditionInfo><a:KeyValueOfstringstring><a:Key>DisplayName</a:Key><a:Value>n</a:Value>"
      "</a:KeyValueOfstringstring></d:AdditionInfo></d:AssociatedCredentialInfo>"
      "<d:AssociatedCredentialInfo "
      "i:type=\"d:NoSuchType\"><d:Type>EMAIL</d:Type></d:AssociatedCredentialInfo>"
      "<d:AssociatedCredentialInfo><d:Type>membercard</d:Type></d:AssociatedCredentialInfo>"
      "<d:Other/></d:Detail></d:Data></QueryAssociatedCredentialsResult></R>"));
  // The list drops an entry whose xsi:type names no class, keeps the lowercase "membercard" entry
  // with Type 0, and ignores the unknown d:Other child.
  auto q = AuthenticationServiceSvc_QueryAssociatedCredentialsResponse::deserializeNode(
      bodyElement(infos));
  const auto& list =
      q->QueryAssociatedCredentialsResult()->Data()->Detail()->AssociatedCredentialInfo();
  ASSERT_EQ(list.size(), 2u);  // the unknown type is left out
  EXPECT_EQ(list[0]->Type(), CredentialType_PHONE);
  EXPECT_EQ(list[0]->AdditionInfo()->KeyValueOfstringstring()[0]->Value(), "n");
  EXPECT_EQ(list[1]->Type(), 0);

  Doc pay(answer(
      "<QueryPaymentResponse><QueryPaymentResult><d:Data><d:Result>0</d:Result><d:Detail>"
      "<d:TradeStatus>TRADE_SUCCESS_OR_FINISHED</"
      "d:TradeStatus><d:OperationsStatus>OPERATIONS_SUCCESS"
      "</d:OperationsStatus><d:RefundStatus>refund_pending</d:RefundStatus>"
      "<d:ExternalOrderInfo><d:Id>77</d:Id><d:Id_>9</d:Id_></d:ExternalOrderInfo>"
      "<d:InternalOrderInfo><d:InternalOpeartionInfo><d:OpName>fixOrder</d:OpName>"
      "<d:OpResult>&lt;r result=\"0\" message=\"\"/&gt;</d:OpResult></d:InternalOpeartionInfo>"
      "<d:Else/></d:InternalOrderInfo></d:Detail></d:Data></QueryPaymentResult></"
      "QueryPaymentResponse>"));
  // An unrecognised status, such as the lowercase "refund_pending", reads as 0. The unknown d:Else
  // sibling is ignored.
  auto p = PaymentServiceSvc_QueryPaymentResponse::deserializeNode(bodyElement(pay));
  auto info = p->QueryPaymentResult()->Data()->Detail();
  EXPECT_EQ(info->TradeStatus(), TradeStatus_TRADE_SUCCESS_OR_FINISHED);
  EXPECT_EQ(info->OperationsStatus(), OperationsStatus_OPERATIONS_SUCCESS);
  EXPECT_EQ(info->RefundStatus(), 0);
  EXPECT_EQ(info->ExternalOrderInfo()->Id_(), 77);  // "Id_" spelled like the field is ignored
  ASSERT_EQ(info->InternalOrderInfo()->InternalOpeartionInfo().size(), 1u);
  // The entity-escaped OpResult is unescaped into literal markup text.
  EXPECT_EQ(info->InternalOrderInfo()->InternalOpeartionInfo()[0]->OpResult(),
            "<r result=\"0\" message=\"\"/>");

  Doc created(
      answer("<CreatePaymentResponse><CreatePaymentResult><d:Data><d:Result>0</d:Result><d:Detail>"
             "<d:ExternalOrderInfo><d:Id>5</d:Id></d:ExternalOrderInfo><d:RequestString>rs</"
             "d:RequestString>"
             "</d:Detail></d:Data></CreatePaymentResult></CreatePaymentResponse>"));
  auto c = PaymentServiceSvc_CreatePaymentResponse::deserializeNode(bodyElement(created));
  // RequestString is read next to ExternalOrderInfo in the same Detail.
  EXPECT_EQ(c->CreatePaymentResult()->Data()->Detail()->RequestString(), "rs");
  EXPECT_EQ(c->CreatePaymentResult()->Data()->Detail()->ExternalOrderInfo()->Id_(), 5);
}

TEST(SoapFamily, XsiTypeMapsOnlyFixedNames) {
  // xsi:type resolves only when its prefix is declared, its namespace is registered, and the name
  // is a class that fits the field. An unprefixed name is used as the class name itself.
  registerAll();
  struct Case {
    const char* type;
    const char* expectedClass;  // null: field absent
  } cases[] = {
      {"d:PasswordCredential", "tns1_PasswordCredential"},
      {"d:MemberCardCredential", "tns1_MemberCardCredential"},
      {"tns1_PasswordCredential", "tns1_PasswordCredential"},  // no colon: the whole name
      {"d:UserCredential", "tns1_UserCredential"},
      {"d:NoSuchType", nullptr},
      {"o:PasswordCredential", nullptr},    // namespace outside the registry
      {"zz:PasswordCredential", nullptr},   // prefix not declared
      {"x:string", nullptr},                // a schema simple type has no class
      {"d:AuthenticationResult", nullptr},  // a class, but not a credential
      {"basicHttpEndpointBinding", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    Doc d(answer(std::string("<A><Credential i:type=\"") + c.type +
                 "\"><d:Identifier>i</d:Identifier>"
                 "<d:Password>p</d:Password></Credential></A>"));
    // Credential is the only field tested. Each failed lookup must leave it absent rather than
    // falling back to the declared class.
    auto a = AuthenticationServiceSvc_Authenticate::deserializeNode(bodyElement(d));
    if (c.expectedClass) {
      ASSERT_TRUE(a->Credential()) << c.type;
      EXPECT_STREQ(a->Credential()->className(), c.expectedClass);
      // Whenever a class is chosen, the Identifier field inside is read with it.
      EXPECT_EQ(a->Credential()->Identifier(), "i");
    } else {
      EXPECT_FALSE(a->Credential()) << c.type;
    }
  }
  // A text field with an xsi:type naming no class is absent.
  Doc d(answer("<W><Data><Result i:type=\"x:string\">0</Result><Message>m</Message></Data></W>"));
  auto w = tns1_ResultWrapperOfstring::deserializeNode(bodyElement(d));
  EXPECT_FALSE(w->Data()->Result());
  EXPECT_EQ(w->Data()->Message(), "m");
  // makeSoapObject builds an instance from a registered class name. For a name that is not a
  // registered class it returns null.
  EXPECT_EQ(makeSoapObject("tns1_ResultWrapperOfPaymentInfoD9ps6Y0Z")->className(),
            std::string("tns1_ResultWrapperOfPaymentInfoD9ps6Y0Z"));
  EXPECT_FALSE(makeSoapObject("std::string"));
}

TEST(SoapFamily, DuplicateElementKeepsTheLater) {
  // When an element repeats, each occurrence overwrites the last, so the later "0" is kept.
  Doc d(answer("<W><Data><Result>1</Result><Result>0</Result></Data></W>"));
  EXPECT_EQ(tns1_ResultWrapperOfstring::deserializeNode(bodyElement(d))->Data()->Result(), "0");
}

TEST(SoapFamily, AlipayAuthRequestStartsFromTheBundle) {
  AuthenticationServiceSvc_CreateAlipayAuthRequest request;
  // Default construction seeds AppVersion and Platform from the main bundle's info values. Each is
  // set only when the value is text, and stays absent otherwise.
  auto version = rg::Bundle::main().infoValue("CFBundleShortVersionString");
  auto name = rg::Bundle::main().infoValue("CFBundleDisplayName");
  EXPECT_EQ(request.AppVersion(),
            version.isText() ? std::optional(version.asString()) : std::nullopt);
  EXPECT_EQ(request.Platform(), name.isText() ? std::optional(name.asString()) : std::nullopt);
  EXPECT_EQ(request.UserId(), std::string());  // present and empty: written as an empty element
  AuthenticationServiceSvc_Authenticate plain;
  // A plain Authenticate starts with CredentialType 0 and a null credential, so neither is written
  // until set.
  EXPECT_EQ(plain.CredentialType(), 0);
  EXPECT_FALSE(plain.Credential());
}
