#!/usr/bin/python3
"""An independent SOAP 1.1 peer for the interoperability test: the authentication and payment
operations our proxies send, with their messages modelled in spyne, requests validated against
spyne's own schema (lxml).

Listens on 127.0.0.1 on an ephemeral port and prints the port on its first output line.
Answers are stateful just enough to chain RequestToken, CreatePayment and QueryPayment.
"""
import logging
import sys
from wsgiref.simple_server import make_server, WSGIRequestHandler

from lxml import etree
from spyne import Application, ComplexModel, Decimal, Boolean, Enum, Fault, Unicode, rpc, ServiceBase
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

SVC = "http://ns.reelgate.example/ticketing/mobile"
DATA = SVC + "/data"
ARRAYS = "http://schemas.microsoft.com/2003/10/Serialization/Arrays"
SOAP_PATHS = {"Authenticate": "AuthenticationService", "RequestToken": "IPaymentService",
              "CreatePayment": "IPaymentService", "QueryPayment": "IPaymentService"}


def enum(name, *values):
    return Enum(*values, type_name=name, __namespace__=DATA)


CredentialType = enum("CredentialType", "AUTH_ID", "GWACCOUNT", "PHONE", "EMAIL", "OAUTH_SINA",
                      "OAUTH_TENCENT", "OAUTH_ALIPAY", "MEMBERCARD")
OperationsType = enum("OperationsType", "MEMBERCARD_CREATE", "MEMBERCARD_CHARGE", "FIX_CASH_ORDER",
                      "FIX_POS_CASH_HOLD", "MEMBERCARD_CREATE_V2")
PayType = enum("PayType", "ALIPAY", "UNION_PAY")
AlipayType = enum("AlipayType", "SECURE_APP", "WAP", "INTERGRATION")
ExternalOrderStatus = enum("ExternalOrderStatus", "ORDER_STARTED", "ORDER_SUCCESS", "ORDER_CLOSED")
TradeStatus = enum("TradeStatus", "TRADE_CLOSED_OR_INVALID", "TRADE_PENDING", "TRADE_SUCCESS_OR_FINISHED")
OperationsStatus = enum("OperationsStatus", "OPERATIONS_PENDING", "OPERATIONS_SUCCESS", "OPERATIONS_FAILED")
RefundStatus = enum("RefundStatus", "REFUND_NOT_EXIST", "REFUND_PENDING", "REFUND_SUCCESS", "REFUND_FAILED")
InternalOperationStatus = enum("InternalOperationStatus", "OPERATION_READY", "OPERATION_SUCCESS",
                               "OPERATION_FAILED", "OPERATION_UNKNOWN")


class D(ComplexModel):
    __namespace__ = DATA


class UserCredential(D):
    _type_info = [("Identifier", Unicode)]


class PasswordCredential(UserCredential):
    _type_info = [("Password", Unicode)]


class MemberCardCredential(PasswordCredential):
    _type_info = [("CinemaLinkId", Unicode), ("UserId", Unicode), ("UserPass", Unicode)]


class AuthenticationResult(D):
    _type_info = [("AuthId", Unicode), ("Identifier", Unicode)]


class ResultDataOfAuthenticationResult(D):
    _type_info = [("Result", Unicode), ("Message", Unicode), ("Detail", AuthenticationResult)]


class ResultWrapperOfAuthenticationResultD9ps6Y0Z(D):
    _type_info = [("Data", ResultDataOfAuthenticationResult)]


class PaymentOperation(D):
    _type_info = [("Name", Unicode), ("Parameters", Unicode)]


class PaymentOperations(D):
    _type_info = [("PaymentOperation", PaymentOperation.customize(max_occurs="unbounded"))]


class TradeInfo(D):
    _type_info = [("Subject", Unicode), ("Description", Unicode), ("Total", Decimal),
                  ("BelongPatron", Unicode), ("BelongCinema", Unicode), ("BelongUser", Unicode),
                  ("CallbackUrl", Unicode)]


class AlipayTradeInfo(TradeInfo):
    _type_info = [("AlipayType", AlipayType), ("Token", Unicode), ("Timeout", Decimal),
                  ("Platform", Unicode), ("AppVersion", Unicode)]


class ExternalOrderInfo(D):
    _type_info = [("Id", Decimal), ("PayType", PayType), ("Subject", Unicode), ("Description", Unicode),
                  ("Total", Decimal), ("Status", ExternalOrderStatus)]


class PaymentRequestInfo(D):
    _type_info = [("ExternalOrderInfo", ExternalOrderInfo), ("RequestString", Unicode)]


class InternalOpeartionInfo(D):
    _type_info = [("Id", Decimal), ("OpDependency", Decimal), ("OpName", Unicode), ("OpParam", Unicode),
                  ("OpResult", Unicode), ("Status", InternalOperationStatus)]


class InternalOpeartionInfos(D):
    _type_info = [("InternalOpeartionInfo", InternalOpeartionInfo.customize(max_occurs="unbounded"))]


class PaymentInfo(D):
    _type_info = [("TradeStatus", TradeStatus), ("OperationsStatus", OperationsStatus),
                  ("RefundStatus", RefundStatus), ("ExternalOrderInfo", ExternalOrderInfo),
                  ("InternalOrderInfo", InternalOpeartionInfos)]


class DataOfstring(D):
    _type_info = [("Result", Unicode), ("Message", Unicode), ("Detail", Unicode)]


class ResultWrapperOfstring(D):
    _type_info = [("Data", DataOfstring)]


class ResultDataOfPaymentRequestInfo(D):
    _type_info = [("Result", Unicode), ("Message", Unicode), ("Detail", PaymentRequestInfo)]


class ResultWrapperOfPaymentRequestInfoD9ps6Y0Z(D):
    _type_info = [("Data", ResultDataOfPaymentRequestInfo)]


class ResultDataOfPaymentInfo(D):
    _type_info = [("Result", Unicode), ("Message", Unicode), ("Detail", PaymentInfo)]


class ResultWrapperOfPaymentInfoD9ps6Y0Z(D):
    _type_info = [("Data", ResultDataOfPaymentInfo)]


TOKENS = {}
PAYMENTS = {}


class Services(ServiceBase):
    @rpc(CredentialType, UserCredential, _returns=ResultWrapperOfAuthenticationResultD9ps6Y0Z,
         _out_variable_name="AuthenticateResult")
    def Authenticate(ctx, CredentialType, Credential):
        if Credential is None or Credential.Identifier is None:
            raise Fault(faultcode="Client.MissingCredential", faultstring="缺少凭据")
        if Credential.Identifier == "fault":
            raise Fault(faultcode="1001", faultstring="账户已冻结")
        kind = type(Credential).__name__
        password = getattr(Credential, "Password", None)
        if password != "pw":
            return ResultWrapperOfAuthenticationResultD9ps6Y0Z(Data=ResultDataOfAuthenticationResult(
                Result="1", Message="密码错误"))
        return ResultWrapperOfAuthenticationResultD9ps6Y0Z(Data=ResultDataOfAuthenticationResult(
            Result="0", Message="%s/%s" % (CredentialType, kind),
            Detail=AuthenticationResult(AuthId="auth-" + Credential.Identifier,
                                        Identifier=Credential.Identifier)))

    @rpc(OperationsType, PaymentOperations, _returns=ResultWrapperOfstring,
         _out_variable_name="RequestTokenResult")
    def RequestToken(ctx, OperationsType, OperationsOnPayDone):
        ops = list(OperationsOnPayDone.PaymentOperation or []) if OperationsOnPayDone else []
        if not ops:
            return ResultWrapperOfstring(Data=DataOfstring(Result="2", Message="没有操作"))
        token = "tok-%d" % (len(TOKENS) + 1)
        TOKENS[token] = (OperationsType, [(o.Name, o.Parameters) for o in ops])
        return ResultWrapperOfstring(Data=DataOfstring(Result="0", Message="", Detail=token))

    @rpc(Unicode, PayType, TradeInfo, _returns=ResultWrapperOfPaymentRequestInfoD9ps6Y0Z,
         _out_variable_name="CreatePaymentResult")
    def CreatePayment(ctx, Token, Type, TradeInfo):
        if Token not in TOKENS:
            raise Fault(faultcode="2002", faultstring="无效的令牌")
        if not isinstance(TradeInfo, AlipayTradeInfo) or str(TradeInfo.AlipayType) != "INTERGRATION":
            raise Fault(faultcode="Client.Trade", faultstring="需要钱包交易")
        pid = 2026121400017 + len(PAYMENTS)
        PAYMENTS[pid] = (Token, TradeInfo)
        return ResultWrapperOfPaymentRequestInfoD9ps6Y0Z(Data=ResultDataOfPaymentRequestInfo(
            Result="0", Message="",
            Detail=PaymentRequestInfo(
                ExternalOrderInfo=ExternalOrderInfo(Id=pid, PayType=Type, Subject=TradeInfo.Subject,
                                                    Total=TradeInfo.Total, Status="ORDER_STARTED"),
                RequestString="subject=%s&total_fee=%s&user=%s" % (TradeInfo.Subject, TradeInfo.Total,
                                                                   TradeInfo.BelongUser))))

    @rpc(Decimal, Boolean, _returns=ResultWrapperOfPaymentInfoD9ps6Y0Z, _out_variable_name="QueryPaymentResult")
    def QueryPayment(ctx, PaymentId, RequestResult):
        pid = int(PaymentId) if PaymentId is not None else None
        if pid not in PAYMENTS or RequestResult is not True:
            return ResultWrapperOfPaymentInfoD9ps6Y0Z(Data=ResultDataOfPaymentInfo(Result="3", Message="无此支付"))
        token, trade = PAYMENTS[pid]
        ops = TOKENS[token][1]
        infos = [InternalOpeartionInfo(Id=i + 1, OpName=name, OpParam=params,
                                       OpResult='<?xml version="1.0"?><r result="0" message="成功"/>',
                                       Status="OPERATION_SUCCESS") for i, (name, params) in enumerate(ops)]
        return ResultWrapperOfPaymentInfoD9ps6Y0Z(Data=ResultDataOfPaymentInfo(
            Result="0", Message="",
            Detail=PaymentInfo(TradeStatus="TRADE_SUCCESS_OR_FINISHED", OperationsStatus="OPERATIONS_SUCCESS",
                               RefundStatus="REFUND_NOT_EXIST",
                               ExternalOrderInfo=ExternalOrderInfo(Id=pid, PayType="ALIPAY", Total=trade.Total),
                               InternalOrderInfo=InternalOpeartionInfos(InternalOpeartionInfo=infos))))


def checked(app):
    """Refuses requests whose transport fields are not those of the binding."""
    def fault(start_response, text):
        body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
                '<s:Body><s:Fault><faultcode>s:Client.Transport</faultcode><faultstring>%s</faultstring>'
                '</s:Fault></s:Body></s:Envelope>' % text).encode()
        start_response("500 Internal Server Error", [("Content-Type", "text/xml; charset=utf-8"),
                                                     ("Content-Length", str(len(body)))])
        return [body]

    def wrapper(environ, start_response):
        length = int(environ.get("CONTENT_LENGTH") or 0)
        body = environ["wsgi.input"].read(length)
        if environ.get("CONTENT_TYPE") != "text/xml; charset=utf-8":
            return fault(start_response, "Content-Type")
        try:
            root = etree.fromstring(body, etree.XMLParser(resolve_entities=False, no_network=True))
            op = etree.QName(root.find("{http://schemas.xmlsoap.org/soap/envelope/}Body")[0]).localname
        except Exception:
            return fault(start_response, "Envelope")
        expected = "%s/%s/%s" % (SVC, SOAP_PATHS.get(op, "?"), op)
        if environ.get("HTTP_SOAPACTION") != expected:
            return fault(start_response, "SOAPAction")
        import io
        environ["wsgi.input"] = io.BytesIO(body)
        return app(environ, start_response)
    return wrapper


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    logging.disable(logging.CRITICAL)  # faults are answers here, not incidents
    app = Application([Services], tns=SVC, name="ReelGateServices",
                      in_protocol=Soap11(validator="lxml"), out_protocol=Soap11())
    server = make_server("127.0.0.1", 0, checked(WsgiApplication(app)), handler_class=QuietHandler)
    print(server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
