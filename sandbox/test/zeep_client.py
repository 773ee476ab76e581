"""An independent SOAP client: calls the sandbox's authentication and payment services from the WSDL.

usage: zeep_client.py WSDL BASE_URL   (prints ALL OK and exits 0 when every check holds)
"""
import sys

import zeep
from zeep.exceptions import Fault

NS = "{http://ns.reelgate.example/ticketing/mobile}"
DATA = "{http://ns.reelgate.example/ticketing/mobile/data}"


def data(answer):
    """zeep unwraps a response element with one child; the wrapper's Data may be unwrapped with it."""
    try:
        return answer["Data"]
    except (KeyError, TypeError, AttributeError):
        return answer


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def main():
    wsdl, base = sys.argv[1], sys.argv[2]
    client = zeep.Client(wsdl)
    auth = client.create_service(NS + "AuthenticationBinding", base + "/soap/auth")
    payment = client.create_service(NS + "PaymentBinding", base + "/soap/payment")
    PasswordCredential = client.get_type(DATA + "PasswordCredential")
    UserCredential = client.get_type(DATA + "UserCredential")

    ok = auth.Authenticate(CredentialType="GWACCOUNT",
                           Credential=PasswordCredential(Identifier="testuser", Password="abc123"))
    check(data(ok).Result == "0", "Authenticate result %r" % data(ok).Result)
    check(data(ok).Detail.Identifier == "testuser", "Authenticate identifier")
    check(len(data(ok).Detail.AuthId) == 32, "Authenticate auth id")

    bad = auth.Authenticate(CredentialType="GWACCOUNT",
                            Credential=PasswordCredential(Identifier="testuser", Password="nope"))
    check(data(bad).Result != "0" and data(bad).Message, "wrong password refused with a message")

    held = auth.CheckCredentialAvailability(CredentialType="PHONE", Credential=UserCredential(Identifier="13800138000"))
    check(data(held).Result == "0" and data(held).Detail == "testuser", "availability names the holder")

    try:
        auth.Authenticate(CredentialType="GWACCOUNT")
        check(False, "a request without credential must fault")
    except Fault as fault:
        check("Credential" in fault.message, "fault names the missing credential")

    PaymentOperation = client.get_type(DATA + "PaymentOperation")
    PaymentOperations = client.get_type(DATA + "PaymentOperations")
    params = ("userId=reelgate_app&userPass=sandbox-app-pass-2718&cinemaId=101&cinemaLinkId=1001&phoneUserName=testuser"
              "&goodsIdList=G01&goodsCountList=1&goodsPriceList=38.00&payment=ALIPAY&randKey=12345678&token=t")
    token = payment.RequestToken(OperationsType="FIX_POS_CASH_HOLD",
                                 OperationsOnPayDone=PaymentOperations(
                                     PaymentOperation=[PaymentOperation(Name="fixPosHold", Parameters=params)]))
    check(data(token).Result == "0" and len(data(token).Detail) == 32, "RequestToken gives a token")

    AlipayTradeInfo = client.get_type(DATA + "AlipayTradeInfo")
    created = payment.CreatePayment(Token=data(token).Detail, Type="ALIPAY",
                                    TradeInfo=AlipayTradeInfo(Subject="卖品", Description="爆米花可乐套餐", Total="38.00",
                                                              BelongPatron="reelgate_app", BelongCinema="1001",
                                                              BelongUser="testuser", AlipayType="INTERGRATION"))
    check(data(created).Result == "0", "CreatePayment result %r" % data(created).Message)
    pid = data(created).Detail.ExternalOrderInfo.Id
    check(pid > 0 and ('out_trade_no="%d"' % pid) in data(created).Detail.RequestString, "payment id and order text")

    status = payment.QueryPayment(PaymentId=pid, RequestResult=True)
    check(data(status).Result == "0" and data(status).Detail.TradeStatus == "TRADE_PENDING", "payment pending")
    ops = data(status).Detail.InternalOrderInfo.InternalOpeartionInfo
    check(len(ops) == 1 and ops[0].OpName == "fixPosHold", "pay-done operation listed")

    missing = payment.QueryPayment(PaymentId=987654321, RequestResult=True)
    check(data(missing).Result != "0", "unknown payment refused")
    print("ALL OK")


if __name__ == "__main__":
    main()
