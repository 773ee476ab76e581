#include "src/membercard/VTMemberCardOpening.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/store/CredentialStore.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/account/VTAccountSupport.h"
#include "src/membercard/VTMemberCardSupport.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTGlobalService.h"

using namespace rg;
using VTMemberCard::attribute;

namespace {

// Preferences: account → the account's pending openings, each without its card password.
constexpr const char* kPendingKey = "VTMemberCardPendingOpenings";
// Credential store: one item per account, payment id → card password.
std::string passwordsItem(const std::string& account) {
  return "VTMemberCardPendingOpening." + account;
}

ValueArray keptOf(const std::string& account) {
  const Value all = Preferences::standard().objectForKey(kPendingKey);
  const Value& list = all[account];
  return list.isArray() ? list.asArray() : ValueArray{};
}

bool storeKept(const std::string& account, ValueArray list) {
  auto& prefs = Preferences::standard();
  Value all = prefs.objectForKey(kPendingKey);
  auto& dict = all.mutableDict();
  if (list.empty())
    dict.erase(account);
  else
    dict[account] = Value(std::move(list));
  if (dict.empty())
    prefs.removeObject(kPendingKey);
  else
    prefs.setObject(kPendingKey, all);
  return prefs.synchronize();
}

}  // namespace

void VTMemberCardOpening::sendMessage(const std::string& cardNum,
                                      std::function<bool()> repeat) const {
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
        if ((error || VTMemberCard::resultOf(doc) != "0") && repeat && repeat())
          opening.sendMessage(cardNum, nullptr);
      });
}

void VTMemberCardOpening::bind(const std::string& cardNum,
                               std::function<void(bool bound)> handler) const {
  const std::string linkId = VTEnterpriseConfigHelper::sharedInstance().MBCAllInOneOn()
                                 ? "113"
                                 : attribute(cinema, "linkId");
  VTParameters parameters{
      {"phoneUserName", account}, {"cinemaLinkId", linkId}, {"cardFacadeCd", cardNum},
      {"cardPass", cardPass},     {"bindKey", ""},          {"bindValue", ""}};
  VTMemberCardService::phoneUserCardRelationConditionalWithParameters(
      parameters, [opening = *this, cardNum, handler](auto, std::shared_ptr<VTXMLDocument> doc,
                                                      OptError error) {
        const bool bound = !error && VTMemberCard::resultOf(doc) == "0";
        if (bound) {
          forget(opening.account, opening.paymentId);
        } else {
          VTMemberCardOpening unbound = opening;
          unbound.cardNum = cardNum;
          keep(unbound);
        }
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
                   {"memberCardPassword", Value(cardPass)}};
}

bool VTMemberCardOpening::keep(const VTMemberCardOpening& opening) {
  if (opening.account.empty()) return false;
  // The password first: a kept opening whose password could not be stored still finds its
  // card, which the result screen then offers to bind by hand.
  bool stored = false;
  if (auto secrets = store::CredentialStore::shared()) {
    Error error;
    auto passwords = secrets->readDictionary(passwordsItem(opening.account), &error)
                         .value_or(store::CredentialDict{});
    passwords[std::to_string(opening.paymentId)] = opening.cardPass;
    stored =
        error.domain.empty() && secrets->write(passwordsItem(opening.account), passwords, &error);
  }
  ValueArray list = keptOf(opening.account);
  std::erase_if(list, [&](const Value& v) { return v["paymentId"].asInt() == opening.paymentId; });
  list.push_back(
      Value(ValueDict{{"paymentId", Value(opening.paymentId)},
                      {"cinema", Value(opening.cinema ? opening.cinema->XMLString() : "")},
                      {"gradeDesc", Value(opening.gradeDesc)},
                      {"cardUserId", Value(opening.cardUserId)},
                      {"mobile", Value(opening.mobile)},
                      {"sendsMessage", Value(opening.sendsMessage)},
                      {"cardNum", Value(opening.cardNum)}}));
  return storeKept(opening.account, std::move(list)) && stored;
}

std::vector<VTMemberCardOpening> VTMemberCardOpening::kept(const std::string& account) {
  std::vector<VTMemberCardOpening> out;
  if (account.empty()) return out;
  const ValueArray list = keptOf(account);
  if (list.empty()) return out;
  store::CredentialDict passwords;
  if (auto secrets = store::CredentialStore::shared())
    passwords = secrets->readDictionary(passwordsItem(account)).value_or(passwords);
  for (const Value& v : list) {
    VTMemberCardOpening o;
    o.paymentId = v["paymentId"].asInt();
    o.account = account;
    if (auto doc = VTXMLDocument::documentWithXMLString(v["cinema"].asString()))
      o.cinema = doc->rootElement();
    o.gradeDesc = v["gradeDesc"].asString();
    o.cardUserId = v["cardUserId"].asString();
    o.mobile = v["mobile"].asString();
    o.sendsMessage = v["sendsMessage"].asBool();
    o.cardNum = v["cardNum"].asString();
    if (auto p = passwords.find(std::to_string(o.paymentId)); p != passwords.end())
      o.cardPass = p->second;
    out.push_back(std::move(o));
  }
  return out;
}

void VTMemberCardOpening::forget(const std::string& account, int64_t paymentId) {
  if (account.empty()) return;
  ValueArray list = keptOf(account);
  std::erase_if(list, [&](const Value& v) { return v["paymentId"].asInt() == paymentId; });
  storeKept(account, std::move(list));
  auto secrets = store::CredentialStore::shared();
  if (!secrets) return;
  auto passwords = secrets->readDictionary(passwordsItem(account));
  if (!passwords) return;
  passwords->erase(std::to_string(paymentId));
  if (passwords->empty())
    secrets->remove(passwordsItem(account));
  else
    secrets->write(passwordsItem(account), *passwords);
}
