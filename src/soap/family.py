#!/usr/bin/python3
"""Writes the message and data-type classes of the SOAP services from one table.

Run by CMake at build time:  family.py <output dir>
Writes SoapTypes.h, SoapTypes.cpp, SoapBindingOperations.inc and SoapServices.cpp.

Field notation: "Name:kind" where kind is
  T          text
  N          number (double)
  I          whole number, exact 64-bit (ids)
  D          decimal, exact (amounts)
  B          boolean (XsBoolean)
  E.Enum     enumeration
  O.Class    a class of the family
  L.Class    list of Class items, item element named after the type (Class without prefix)
A field whose element name differs from its name is written "Name=Element:kind".
"""
import os
import sys

ENUMS = {
    "CredentialType": ["AUTH_ID", "GWACCOUNT", "PHONE", "EMAIL", "OAUTH_SINA", "OAUTH_TENCENT",
                       "OAUTH_ALIPAY", "MEMBERCARD"],
    "VerifyType": ["PHONE", "EMAIL"],
    "OperationsType": ["MEMBERCARD_CREATE", "MEMBERCARD_CHARGE", "FIX_CASH_ORDER",
                       "FIX_POS_CASH_HOLD", "MEMBERCARD_CREATE_V2"],
    "PayType": ["ALIPAY", "UNION_PAY"],
    "AlipayType": ["SECURE_APP", "WAP", "INTERGRATION"],
    "ExternalOrderStatus": ["ORDER_STARTED", "ORDER_SUCCESS", "ORDER_CLOSED"],
    "TradeStatus": ["TRADE_CLOSED_OR_INVALID", "TRADE_PENDING", "TRADE_SUCCESS_OR_FINISHED"],
    "OperationsStatus": ["OPERATIONS_PENDING", "OPERATIONS_SUCCESS", "OPERATIONS_FAILED"],
    "RefundStatus": ["REFUND_NOT_EXIST", "REFUND_PENDING", "REFUND_SUCCESS", "REFUND_FAILED"],
    "InternalOperationStatus": ["OPERATION_READY", "OPERATION_SUCCESS", "OPERATION_FAILED",
                                "OPERATION_UNKNOWN"],
}

# (class, base, fields); a base is listed before the classes derived from it.
DATA_TYPES = [
    # shared
    ("tns1_DataOfstring", None, "Result:T Message:T Detail:T"),
    ("tns1_ResultWrapperOfstring", None, "Data:O.tns1_DataOfstring"),
    ("tns1_ResultDataOfstring", None, "Result:T Message:T Detail:T"),
    ("tns3_KeyValueOfstringstring", None, "Key:T Value:T"),
    ("tns3_ArrayOfKeyValueOfstringstring", None, "KeyValueOfstringstring:L.tns3_KeyValueOfstringstring"),
    # authentication
    ("tns1_UserCredential", None, "Identifier:T"),
    ("tns1_PasswordCredential", "tns1_UserCredential", "Password:T"),
    ("tns1_MemberCardCredential", "tns1_PasswordCredential", "CinemaLinkId:T UserId:T UserPass:T"),
    ("tns1_AuthenticationResult", None, "AuthId:T Identifier:T"),
    ("tns1_UserCredentialAssociationResult", None, "RawIdentifier:T NewIdentifier:T"),
    ("tns1_AssociatedCredentialInfo", None,
     "Type:E.CredentialType Identifier:T AdditionInfo:O.tns3_ArrayOfKeyValueOfstringstring"),
    ("tns1_AssociatedCredentialInfos", None, "AssociatedCredentialInfo:L.tns1_AssociatedCredentialInfo"),
    ("tns1_AlipayAuthRequest", None, "RequestString:T"),
    ("tns1_OAuthInfo", None, "Uid:T RefreshToken:T AccessToken:T"),
    # verification
    ("tns1_VerifyRequestInfo", None, "Reciever:T Key:T"),
    # payment
    ("tns1_PaymentOperation", None, "Name:T Parameters:T"),
    ("tns1_PaymentOperations", None, "PaymentOperation:L.tns1_PaymentOperation"),
    ("tns1_TradeInfo", None,
     "Subject:T Description:T Total:D BelongPatron:T BelongCinema:T BelongUser:T CallbackUrl:T"),
    ("tns1_AlipayTradeInfo", "tns1_TradeInfo",
     "AlipayType:E.AlipayType Token:T Timeout:I Platform:T AppVersion:T"),
    ("tns1_ExternalOrderInfo", None,
     "Id_=Id:I PayType:E.PayType Subject:T Description:T Total:D Status:E.ExternalOrderStatus"),
    ("tns1_PaymentRequestInfo", None, "ExternalOrderInfo:O.tns1_ExternalOrderInfo RequestString:T"),
    ("tns1_InternalOpeartionInfo", None,
     "Id_=Id:I OpDependency:I OpName:T OpParam:T OpResult:T Status:E.InternalOperationStatus"),
    ("tns1_InternalOpeartionInfos", None, "InternalOpeartionInfo:L.tns1_InternalOpeartionInfo"),
    ("tns1_PaymentInfo", None,
     "TradeStatus:E.TradeStatus OperationsStatus:E.OperationsStatus RefundStatus:E.RefundStatus "
     "ExternalOrderInfo:O.tns1_ExternalOrderInfo InternalOrderInfo:O.tns1_InternalOpeartionInfos"),
    ("tns1_MPosRequest", None, "RequestString:T"),
    ("tns1_MPosExecuteRequest", "tns1_MPosRequest", "TradeId:I"),
]

# Result data and wrappers: payload type name -> Detail class.
WRAPPED = [
    ("AuthenticationResult", "tns1_AuthenticationResult"),
    ("UserCredentialAssociationResult", "tns1_UserCredentialAssociationResult"),
    ("AssociatedCredentialInfos", "tns1_AssociatedCredentialInfos"),
    ("OAuthInfo", "tns1_OAuthInfo"),
    ("PaymentRequestInfo", "tns1_PaymentRequestInfo"),
    ("PaymentInfo", "tns1_PaymentInfo"),
]
for payload, detail in WRAPPED:
    DATA_TYPES.append(("tns1_ResultDataOf" + payload, None, "Result:T Message:T Detail:O." + detail))
    DATA_TYPES.append(("tns1_ResultWrapperOf%sD9ps6Y0Z" % payload, None,
                       "Data:O.tns1_ResultDataOf" + payload))

CRED = "CredentialType:E.CredentialType Credential:O.tns1_UserCredential"
# service -> (path name, registers tns3, operations); operation = (name, request fields,
# result field class, header elements)
SERVICES = [
    ("AuthenticationServiceSvc", "AuthenticationService", True, [
        ("Authenticate", CRED, "tns1_ResultWrapperOfAuthenticationResultD9ps6Y0Z", None),
        ("Associate",
         "RawCredentialType:E.CredentialType RawCredential:O.tns1_UserCredential "
         "NewCredentialType:E.CredentialType NewCredential:O.tns1_UserCredential "
         "IgnoreCredentialAssociated:B IgnoreUserAssociated:B "
         "AdditionInfo:O.tns3_ArrayOfKeyValueOfstringstring",
         "tns1_ResultWrapperOfUserCredentialAssociationResultD9ps6Y0Z", ("tns1:Version", "2.0")),
        ("Dissociate", CRED + " DissociateCredentialType:E.CredentialType",
         "tns1_ResultWrapperOfstring", None),
        ("QueryAssociatedCredentials", CRED,
         "tns1_ResultWrapperOfAssociatedCredentialInfosD9ps6Y0Z", None),
        ("ResetPassword", CRED, "tns1_ResultWrapperOfstring", None),
        ("CheckCredentialAvailability", CRED, "tns1_ResultWrapperOfstring", None),
        ("CreateAlipayAuthRequest", "AppVersion:T Platform:T UserId:T", "tns1_AlipayAuthRequest", None),
        ("OAuthTokenExchange", CRED, "tns1_ResultWrapperOfOAuthInfoD9ps6Y0Z", None),
    ]),
    ("VerifyServiceSvc", "VerifyService", False, [
        ("RequestVerify", "VerifyType:E.VerifyType VerifyInfo:O.tns1_VerifyRequestInfo",
         "tns1_ResultWrapperOfstring", None),
        ("Verify", "RequestId:T VerifyCode:T", "tns1_ResultWrapperOfstring", None),
    ]),
    ("PaymentServiceSvc", "IPaymentService", False, [
        ("RequestToken", "OperationsType:E.OperationsType OperationsOnPayDone:O.tns1_PaymentOperations",
         "tns1_ResultWrapperOfstring", None),
        ("CreatePayment", "Token:T Type:E.PayType TradeInfo:O.tns1_TradeInfo",
         "tns1_ResultWrapperOfPaymentRequestInfoD9ps6Y0Z", None),
        ("QueryPayment", "PaymentId:I RequestResult:B", "tns1_ResultWrapperOfPaymentInfoD9ps6Y0Z", None),
        ("MPosInit", "", "tns1_MPosRequest", None),
        ("MPosExecute", "MPosId:T Amount:D OrderNo:T", "tns1_MPosExecuteRequest", None),
        ("MPosQuery", "MPosId:T", "tns1_MPosRequest", None),
    ]),
]

# The built-in address of each service class's `basicHttpEndpointBinding` (the sandbox on its usual
# port). Nothing calls it: every caller passes the address of the application configuration.
BUILT_IN_ADDRESSES = {
    "AuthenticationServiceSvc": "http://127.0.0.1:8765/soap/auth",
    "VerifyServiceSvc": "http://127.0.0.1:8765/soap/verify",
    "PaymentServiceSvc": "http://127.0.0.1:8765/soap/payment",
}

# Classes whose answers carry a wrapper: the caller is handed the wrapper's Data.
def data_class_of(result_class):
    for c, _, f in DATA_TYPES:
        if c == result_class and f.startswith("Data:O."):
            return f[len("Data:O."):]
    return None


class Field:
    def __init__(self, notation):
        name, kind = notation.split(":", 1)
        self.name, _, elem = name.partition("=")
        self.element = elem or self.name
        self.kind, _, self.arg = kind.partition(".")

    def cpp_type(self):
        return {
            "T": "std::optional<std::string>",
            "N": "std::optional<double>",
            "I": "std::optional<int64_t>",
            "D": "std::optional<XsDecimal>",
            "B": "std::optional<XsBoolean>",
            "E": "int32_t",
            "O": "std::shared_ptr<%s>" % self.arg,
            "L": "std::vector<std::shared_ptr<%s>>" % self.arg,
        }[self.kind]


def fields_of(notation):
    return [Field(s) for s in notation.split()]


class Cls:
    def __init__(self, name, base, prefix, fields, derived_type=None):
        self.name, self.base, self.prefix, self.fields = name, base, prefix, fields
        self.derived_type = derived_type


def all_classes():
    out = []
    for name, base, notation in DATA_TYPES:
        prefix = name.split("_", 1)[0]
        out.append(Cls(name, base, prefix, fields_of(notation),
                       "tns1:" + name.split("_", 1)[1] if base else None))
    for svc, _, _, ops in SERVICES:
        for op, req, result, _ in ops:
            out.append(Cls("%s_%s" % (svc, op), None, svc, fields_of(req)))
            out.append(Cls("%s_%sResponse" % (svc, op), None, svc,
                           fields_of("%sResult:O.%s" % (op, result))))
    return out


def gen_header(classes):
    h = ["// Generated by family.py from its table; edit the table, not this file.",
         "#pragma once", "#include <cstdint>", "#include <memory>", "#include <optional>",
         "#include <mutex>", "#include <string>", "#include <string_view>", "#include <utility>",
         "#include <vector>", "",
         '#include "src/soap/SoapRuntime.h"', ""]
    for e, members in ENUMS.items():
        for i, m in enumerate(members, 1):
            h.append("inline constexpr int32_t %s_%s = %d;" % (e, m, i))
        h.append("int32_t %sFromName(const std::optional<std::string>& name);" % e)
        h.append("std::string %sToName(int32_t value);" % e)
        h.append("")
    for c in classes:
        h.append("class %s;" % c.name)
    h.append("")
    for c in classes:
        base = c.base or "SoapObject"
        h.append("class %s : public %s {" % (c.name, base))
        h.append(" public:")
        h.append("  static constexpr const char* kClassName = \"%s\";" % c.name)
        h.append("  const char* className() const override { return kClassName; }")
        h.append("  std::string nsPrefix() const override { return \"%s\"; }" % c.prefix)
        if c.derived_type:
            h.append("  const char* xsiType() const override { return \"%s\"; }" % c.derived_type)
        if c.name == "AuthenticationServiceSvc_CreateAlipayAuthRequest":
            h.append("  // Filled from the bundle's version and display name; UserId empty.")
            h.append("  %s();" % c.name)
        h.append("  static std::shared_ptr<%s> deserializeNode(_xmlNode* node);" % c.name)
        h.append("  void addElementsToNode(_xmlNode* node) const override;")
        h.append("  void deserializeElementsFromNode(_xmlNode* node) override;")
        # Fields are got and set atomically: a getter hands out a copy taken under the lock, and a
        # replaced value is let go after it.
        for f in c.fields:
            h.append("  %s %s() const { std::lock_guard lock(fieldsMutex_); return m_%s; }"
                     % (f.cpp_type(), f.name, f.name))
            if f.kind == "L":
                h.append("  void add%s(std::shared_ptr<%s> item) { if (!item) return; std::lock_guard lock(fieldsMutex_); m_%s.push_back(std::move(item)); }"
                         % (f.name, f.arg, f.name))
            else:
                h.append("  void set%s(%s v) { std::lock_guard lock(fieldsMutex_); std::swap(m_%s, v); }"
                         % (f.name, f.cpp_type(), f.name))
        h.append(" private:")
        for f in c.fields:
            init = "{0}" if f.kind == "E" else ""
            h.append("  %s m_%s%s;" % (f.cpp_type(), f.name, init))
        h.append("};")
        h.append("")
    h.append("// The family's classes by name (xsi:type reading); null for any other name.")
    h.append("std::shared_ptr<SoapObject> makeSoapObject(std::string_view className);")
    return "\n".join(h) + "\n"


def gen_source(classes):
    s = ["// Generated by family.py from its table; edit the table, not this file.",
         '#include "src/soap/SoapTypes.h"', "", "#include <libxml/tree.h>", "", "#include <map>",
         '#include "platform/foundation/Bundle.h"', ""]
    for e, members in ENUMS.items():
        names = ", ".join('"%s"' % m for m in members)
        s.append("static const std::vector<std::string> k%sNames{%s};" % (e, names))
        s.append("int32_t %sFromName(const std::optional<std::string>& name) { return soap::enumFromName(k%sNames, name); }" % (e, e))
        s.append("std::string %sToName(int32_t value) { return soap::enumToName(k%sNames, value); }" % (e, e))
    s.append("")
    for c in classes:
        n = c.name
        if n == "AuthenticationServiceSvc_CreateAlipayAuthRequest":
            s.append("%s::%s() {" % (n, n))
            s.append('  auto version = rg::Bundle::main().infoValue("CFBundleShortVersionString");')
            s.append('  if (version.isText()) m_AppVersion = version.asString();')
            s.append('  auto name = rg::Bundle::main().infoValue("CFBundleDisplayName");')
            s.append('  if (name.isText()) m_Platform = name.asString();')
            s.append('  m_UserId = std::string();')
            s.append("}")
        s.append("std::shared_ptr<%s> %s::deserializeNode(_xmlNode* node) {" % (n, n))
        s.append("  auto object = std::make_shared<%s>();" % n)
        s.append("  object->deserializeAttributesFromNode(node);")
        s.append("  object->deserializeElementsFromNode(node);")
        s.append("  return object;")
        s.append("}")
        s.append("void %s::addElementsToNode(_xmlNode* node) const {" % n)
        if c.base:
            s.append("  %s::addElementsToNode(node);" % c.base)
        if not c.fields:
            s.append("  (void)node;")
        for f in c.fields:
            v = "v_" + f.name
            s.append("  const auto %s = %s();" % (v, f.name))
            if f.kind == "E":
                s.append('  if (%s != 0) soap::writeText(node, nsPrefix(), "%s", %sToName(%s));'
                         % (v, f.element, f.arg, v))
            elif f.kind == "T":
                s.append('  if (%s) soap::writeText(node, nsPrefix(), "%s", *%s);' % (v, f.element, v))
            elif f.kind == "N":
                s.append('  if (%s) soap::writeText(node, nsPrefix(), "%s", soap::numberText(*%s));'
                         % (v, f.element, v))
            elif f.kind == "I":
                s.append('  if (%s) soap::writeText(node, nsPrefix(), "%s", std::to_string(*%s));'
                         % (v, f.element, v))
            elif f.kind == "D":
                s.append('  if (%s) soap::writeText(node, nsPrefix(), "%s", %s->text());'
                         % (v, f.element, v))
            elif f.kind == "B":
                s.append('  if (%s) soap::writeText(node, nsPrefix(), "%s", %s->stringValue());'
                         % (v, f.element, v))
            elif f.kind == "O":
                s.append('  if (%s) soap::appendChild(node, %s->xmlNodeForDoc(node->doc, "%s", nsPrefix()));'
                         % (v, v, f.element))
            elif f.kind == "L":
                item = f.arg.split("_", 1)[1]
                s.append('  for (const auto& item : %s) soap::appendChild(node, item->xmlNodeForDoc(node->doc, "%s", nsPrefix()));'
                         % (v, item))
        s.append("}")
        s.append("void %s::deserializeElementsFromNode(_xmlNode* node) {" % n)
        if c.base:
            s.append("  %s::deserializeElementsFromNode(node);" % c.base)
        if c.fields:
            s.append("  for (_xmlNode* child = soap::firstElement(node); child; child = soap::nextElement(child)) {")
            for f in c.fields:
                if f.kind == "L":
                    item = f.arg.split("_", 1)[1]
                    s.append('    if (soap::hasLocalName(child, "%s")) add%s(soap::readObject<%s>(child));'
                             % (item, f.name, f.arg))
                    continue
                s.append('    if (soap::hasLocalName(child, "%s")) {' % f.element)
                if f.kind == "E":
                    s.append("      set%s(%sFromName(soap::elementText(child)));" % (f.name, f.arg))
                elif f.kind == "T":
                    s.append("      set%s(soap::readText(child));" % f.name)
                elif f.kind == "N":
                    s.append("      set%s(soap::readNumber(child));" % f.name)
                elif f.kind == "I":
                    s.append("      set%s(soap::readInteger(child));" % f.name)
                elif f.kind == "D":
                    s.append("      set%s(soap::readDecimal(child));" % f.name)
                elif f.kind == "B":
                    s.append("      set%s(soap::readBoolean(child));" % f.name)
                elif f.kind == "O":
                    s.append("      set%s(soap::readObject<%s>(child));" % (f.name, f.arg))
                s.append("    }")
            s.append("  }")
        else:
            s.append("  (void)node;")
        s.append("}")
        s.append("")
    s.append("std::shared_ptr<SoapObject> makeSoapObject(std::string_view className) {")
    s.append("  using Factory = std::shared_ptr<SoapObject> (*)();")
    s.append("  static const std::map<std::string_view, Factory> table{")
    for c in classes:
        s.append('      {"%s", [] { return std::shared_ptr<SoapObject>(std::make_shared<%s>()); }},' % (c.name, c.name))
    s.append("  };")
    s.append("  auto it = table.find(className);")
    s.append("  return it == table.end() ? nullptr : it->second();")
    s.append("}")
    return "\n".join(s) + "\n"


def gen_binding_inc():
    h = ["// Generated by family.py: the operations the services add to the binding."]
    for svc, _, _, ops in SERVICES:
        for op, _, _, _ in ops:
            h.append("basicHttpEndpointBindingResponse %sUsingParameters(std::shared_ptr<%s_%s> parameters);"
                     % (op, svc, op))
            h.append("void %sAsyncUsingParameters(std::shared_ptr<%s_%s> parameters, "
                     "std::weak_ptr<basicHttpEndpointBindingResponseDelegate> delegate);" % (op, svc, op))
    return "\n".join(h) + "\n"


def gen_services_header():
    h = ["// Generated by family.py from its table; edit the table, not this file.",
         "#pragma once", "#include <functional>", "",
         '#include "src/soap/basicHttpEndpointBinding.h"', ""]
    for svc, path, _, ops in SERVICES:
        for op, _, result, _ in ops:
            h.append("class basicHttpEndpointBinding_%s : public basicHttpEndpointBindingOperation {" % op)
            h.append(" public:")
            h.append("  basicHttpEndpointBinding_%s(std::shared_ptr<basicHttpEndpointBinding> binding,"
                     " std::weak_ptr<basicHttpEndpointBindingResponseDelegate> delegate,"
                     " std::shared_ptr<%s_%s> parameters);" % (op, svc, op))
            h.append("  const std::shared_ptr<%s_%s>& parameters() const { return parameters_; }" % (svc, op))
            h.append("  void setParameters(std::shared_ptr<%s_%s> p) { parameters_ = std::move(p); }" % (svc, op))
            h.append(" protected:")
            h.append("  void main() override;")
            h.append("  std::shared_ptr<SoapObject> readResponseElement(_xmlNode* node) const override;")
            h.append("  const char* responseElementName() const override { return \"%sResponse\"; }" % op)
            h.append(" private:")
            h.append("  std::shared_ptr<%s_%s> parameters_;" % (svc, op))
            h.append("};")
            h.append("")
        h.append("// Service class: registry entries, bindings, and the callers that run a call on")
        h.append("// the global queue and hand its one outcome to the main thread.")
        h.append("class %s {" % svc)
        h.append(" public:")
        h.append("  static std::shared_ptr<::basicHttpEndpointBinding> basicHttpEndpointBindingWithAddress(const std::string& address);")
        h.append("  // A binding for the built-in address (%s); nothing calls it." % BUILT_IN_ADDRESSES[svc])
        h.append("  static std::shared_ptr<::basicHttpEndpointBinding> basicHttpEndpointBinding();")
        h.append("  static void registerNamespaces();")
        for op, _, result, _ in ops:
            data = data_class_of(result) or result
            h.append("  using %sHandler = std::function<void(std::shared_ptr<%s>, rg::OptError)>;" % (op, data))
            h.append("  static void call%s(const std::string& address, std::shared_ptr<%s_%s> parameters, %sHandler handler);"
                     % (op, svc, op, op))
        h.append("};")
        h.append("")
    return "\n".join(h) + "\n"


def gen_services_source():
    s = ["// Generated by family.py from its table; edit the table, not this file.",
         '#include "src/soap/SoapServices.h"', "", "#include <mutex>", ""]
    for svc, path, tns3, ops in SERVICES:
        s.append("void %s::registerNamespaces() {" % svc)
        s.append("  static std::once_flag once;")
        s.append('  std::call_once(once, [] { soap::registerServiceNamespaces("%s", %s); });'
                 % (svc, "true" if tns3 else "false"))
        s.append("}")
        s.append("std::shared_ptr<::basicHttpEndpointBinding> %s::basicHttpEndpointBindingWithAddress(const std::string& address) {" % svc)
        s.append("  registerNamespaces();")
        s.append("  return ::basicHttpEndpointBinding::initWithAddress(address);")
        s.append("}")
        s.append("std::shared_ptr<::basicHttpEndpointBinding> %s::basicHttpEndpointBinding() {" % svc)
        s.append('  return basicHttpEndpointBindingWithAddress("%s");' % BUILT_IN_ADDRESSES[svc])
        s.append("}")
        for op, _, result, header in ops:
            req = "%s_%s" % (svc, op)
            resp = "%s_%sResponse" % (svc, op)
            s.append("basicHttpEndpointBinding_%s::basicHttpEndpointBinding_%s(std::shared_ptr<basicHttpEndpointBinding> binding,"
                     " std::weak_ptr<basicHttpEndpointBindingResponseDelegate> delegate, std::shared_ptr<%s> parameters)"
                     % (op, op, req))
            s.append("    : basicHttpEndpointBindingOperation(std::move(binding), std::move(delegate)), parameters_(std::move(parameters)) {}")
            s.append("void basicHttpEndpointBinding_%s::main() {" % op)
            s.append("  SoapElementMap headers;")
            if header:
                s.append('  headers.emplace_back("%s", soap::textElement("%s"));' % header)
            s.append("  SoapElementMap body;")
            s.append('  if (parameters_) body.emplace_back("%s", parameters_);' % op)
            s.append("  send(basicHttpEndpointBinding_envelope::sharedInstance().serializedFormUsingHeaderElements("
                     'headers, body, "%s"), soap::serviceNamespace() + "/%s/%s");' % (svc, path, op))
            s.append("}")
            s.append("std::shared_ptr<SoapObject> basicHttpEndpointBinding_%s::readResponseElement(_xmlNode* node) const {" % op)
            s.append("  return %s::deserializeNode(node);" % resp)
            s.append("}")
            s.append("basicHttpEndpointBindingResponse basicHttpEndpointBinding::%sUsingParameters(std::shared_ptr<%s> parameters) {" % (op, req))
            s.append("  auto op = std::make_shared<basicHttpEndpointBinding_%s>(shared_from_this(), weak_from_this(), std::move(parameters));" % op)
            s.append("  return performSynchronousOperation(op);")
            s.append("}")
            s.append("void basicHttpEndpointBinding::%sAsyncUsingParameters(std::shared_ptr<%s> parameters,"
                     " std::weak_ptr<basicHttpEndpointBindingResponseDelegate> delegate) {" % (op, req))
            s.append("  performAsynchronousOperation(std::make_shared<basicHttpEndpointBinding_%s>(shared_from_this(), std::move(delegate), std::move(parameters)));" % op)
            s.append("}")
            data = data_class_of(result)
            out = data or result
            s.append("void %s::call%s(const std::string& address, std::shared_ptr<%s> parameters, %sHandler handler) {"
                     % (svc, op, req, op))
            s.append("  soap::runCall<%s, %s>(std::move(parameters), std::move(handler)," % (resp, out))
            s.append("      [address](const std::shared_ptr<%s>& p) { return basicHttpEndpointBindingWithAddress(address)->%sUsingParameters(p); }," % (req, op))
            if data:
                s.append("      [](const %s& r) -> std::shared_ptr<%s> { return r.%sResult() ? r.%sResult()->Data() : nullptr; });"
                         % (resp, out, op, op))
            else:
                s.append("      [](const %s& r) { return r.%sResult(); });" % (resp, op))
            s.append("}")
            s.append("")
    return "\n".join(s) + "\n"


def write(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    classes = all_classes()
    write(os.path.join(out, "SoapTypes.h"), gen_header(classes))
    write(os.path.join(out, "SoapTypes.cpp"), gen_source(classes))
    write(os.path.join(out, "SoapBindingOperations.inc"), gen_binding_inc())
    write(os.path.join(out, "SoapServices.h"), gen_services_header())
    write(os.path.join(out, "SoapServices.cpp"), gen_services_source())


if __name__ == "__main__":
    main()
