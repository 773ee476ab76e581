/*
 * Keeps card openings that are paid for but not yet finished, and runs their two closing steps:
 * the confirmation text message and the binding of the new card. keep writes an opening's fields
 * to preferences and its card password to the credential store, both through one shared
 * VTPendingPerAccount. kept reads them back as openings, and end marks them and then drops them.
 * bind either ends the opening or keeps it again with the card's number, while boundByHand and
 * askWhetherPaid let other screens decide an opening's end.
 */
#include "src/membercard/VTMemberCardOpening.h"

#include "platform/foundation/NotificationCenter.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTPendingPerAccount.h"
#include "src/account/VTAccountSupport.h"
#include "src/membercard/VTMemberCardSupport.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTGlobalService.h"

using namespace rg;
using VTMemberCard::attribute;

namespace {

// Preferences: account → the account's kept openings, each without its card password;
// credential store: one item per account, payment id → card password.
const VTPendingPerAccount& keptOpenings() {
  // A function-local static, built once on first use and shared by keep, kept and end, so every
  // call reads and writes the same two stores.
  static const VTPendingPerAccount kept("VTMemberCardPendingOpenings", "VTMemberCardPendingOpening",
                                        "paymentId");
  return kept;
}

}  // namespace

void VTMemberCardOpening::sendMessage(const std::string& cardNum,
                                      std::function<bool()> repeat) const {
  // Nothing is sent when the cinema's configuration sends no opening message.
  if (!sendsMessage) return;
  VTParameters parameters{
      {"cinemaLinkId", attribute(cinema, "linkId")},
      {"phoneNo", VTAccountForm::withoutCountryPrefix(mobile)},
      {"content", "您已成功开通" + attribute(cinema, "name") + "的会员卡，卡号：" + cardNum +
                      "，会员卡等级：" + gradeDesc},
      {"invokeType", "createMemberCard"},
      {"specialIdentity", ""},
      {"system", "手机调用"}};
  VTGlobalService::sendMessageWithParameters(
      parameters,
      [opening = *this, cardNum, repeat](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // There is at most one resend, because the resend passes a null repeat and so a second
        // failure stops here; a null repeat, or one returning false, means no resend. The opening
        // is captured by value, so the answer may arrive after the caller's copy is gone.
        if ((error || VTMemberCard::resultOf(doc) != "0") && repeat && repeat())
          opening.sendMessage(cardNum, nullptr);
      });
}

void VTMemberCardOpening::bind(const std::string& cardNum,
                               std::function<void(bool bound)> handler) const {
  // With MBCAllInOneOn the fixed "113" is sent in place of the cinema's own linkId.
  const std::string linkId = VTEnterpriseConfigHelper::sharedInstance().MBCAllInOneOn()
                                 ? "113"
                                 : attribute(cinema, "linkId");
  VTParameters parameters{
      {"phoneUserName", account}, {"cinemaLinkId", linkId}, {"cardFacadeCd", cardNum},
      {"cardPass", cardPass},     {"bindKey", ""},          {"bindValue", ""}};
  VTMemberCardService::phoneUserCardRelationConditionalWithParameters(
      parameters, [opening = *this, cardNum, handler](auto, std::shared_ptr<VTXMLDocument> doc,
                                                      OptError error) {
        // Bound only when the call succeeded and the answer's result is "0"; any error or other
        // result counts as not bound.
        const bool bound = !error && VTMemberCard::resultOf(doc) == "0";
        if (bound) {
          end(opening.account, opening.paymentId);
        } else {
          // A copy carries the card's number, so the kept record lets the card list bind this card
          // later.
          VTMemberCardOpening unbound = opening;
          unbound.cardNum = cardNum;
          keep(unbound);
        }
        // Posted before the handler runs, whichever way the binding went.
        NotificationCenter::defaultCenter().post("kVTNotificationMemberCardChange");
        if (handler) handler(bound);
      });
}

ValueDict VTMemberCardOpening::resultParameters(const std::string& cardNum, bool bound) const {
  return ValueDict{{"memberCardNum", Value(cardNum)},
                   {"isBindingSuccessfully", Value(bound)},
                   {"cinemaName", Value(attribute(cinema, "name"))},
                   {"cardUserId", Value(cardUserId)},
                   {"currentSelectedCinema", Value::object(cinema)},
                   {"memberCardPassword", Value(cardPass)},
                   {"paymentId", Value(paymentId)}};
}

bool VTMemberCardOpening::keep(const VTMemberCardOpening& opening) {
  // The card password goes only as the separate secret argument; the dictionary holds everything
  // else, with the cinema flattened to its XML text, empty when there is none.
  return keptOpenings().keep(
      opening.account,
      ValueDict{{"paymentId", Value(opening.paymentId)},
                {"cinema", Value(opening.cinema ? opening.cinema->XMLString() : "")},
                {"gradeDesc", Value(opening.gradeDesc)},
                {"cardUserId", Value(opening.cardUserId)},
                {"mobile", Value(opening.mobile)},
                {"sendsMessage", Value(opening.sendsMessage)},
                {"cardNum", Value(opening.cardNum)},
                {"awaitsWallet", Value(opening.awaitsWallet)}},
      opening.cardPass);
}

std::vector<VTMemberCardOpening> VTMemberCardOpening::kept(const std::string& account, bool* busy) {
  std::vector<VTMemberCardOpening> out;
  for (const auto& record : keptOpenings().kept(account, busy)) {
    const Value v(record.fields);
    // Ended, whichever copy says so: never told or finished again; dropped where it can be now.
    if (v["ended"].asBool() ||
        (record.entryFields && Value(*record.entryFields)["ended"].asBool())) {
      end(account, v["paymentId"].asInt());
      continue;
    }
    VTMemberCardOpening o;
    o.paymentId = v["paymentId"].asInt();
    o.account = account;
    // Cinema text that does not parse leaves cinema null, and the opening is still returned.
    if (auto doc = VTXMLDocument::documentWithXMLString(v["cinema"].asString()))
      o.cinema = doc->rootElement();
    o.gradeDesc = v["gradeDesc"].asString();
    o.cardUserId = v["cardUserId"].asString();
    o.mobile = v["mobile"].asString();
    o.sendsMessage = v["sendsMessage"].asBool();
    o.cardNum = v["cardNum"].asString();
    o.awaitsWallet = v["awaitsWallet"].asBool();
    o.cardPass = record.secret;
    out.push_back(std::move(o));
  }
  return out;
}

void VTMemberCardOpening::end(const std::string& account, int64_t paymentId) {
  // Marked in both copies first (without its card password): a copy that cannot be dropped, or
  // cannot be written now, is then outweighed by the other's mark when it is read again.
  if (keptOpenings().keep(account,
                          ValueDict{{"paymentId", Value(paymentId)}, {"ended", Value(true)}}, ""))
    keptOpenings().forget(account, Value(paymentId));
}

void VTMemberCardOpening::boundByHand(const std::string& account, int64_t paymentId,
                                      const std::string& cardNum) {
  // Reads through kept, so openings already ended are skipped. A zero paymentId or an empty
  // cardNum turns that test off, and every match is ended, not just the first.
  for (const auto& opening : kept(account))
    if ((paymentId && opening.paymentId == paymentId) ||
        (!cardNum.empty() && opening.cardNum == cardNum))
      end(account, opening.paymentId);
}

void VTMemberCardOpening::askWhetherPaid(int64_t paymentId, std::function<void(Payment)> handler) {
  VTMemberCardService::queryPaymentWithPaymentId(
      paymentId, [handler](std::shared_ptr<tns1_ResultDataOfPaymentInfo> data, OptError error) {
        Payment payment = Payment::Unknown;
        // Detail is used only when the call succeeded and the result is "0"; otherwise the answer
        // stays Unknown.
        const auto status =
            data && !error && data->Result().value_or("") == "0" ? data->Detail() : nullptr;
        if (status) {
          const int32_t trade = status->TradeStatus(), refund = status->RefundStatus();
          const bool nothingTaken = refund == 0 || refund == 1;
          // Trade status 3 maps to Paid whatever the refund status. Status 1 or 2 maps to NotPaid
          // only with refund status 0 or 1, so for example trade 2 with refund 2 stays Unknown.
          if (trade == 3)
            payment = Payment::Paid;
          else if ((trade == 2 || trade == 1) && nothingTaken)
            payment = Payment::NotPaid;
        }
        if (handler) handler(payment);
      });
}
