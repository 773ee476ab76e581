/*
 * Serves the sandbox's SOAP side: sign-in and credential links, verification codes, and payments
 * whose paid-for work is handed to PhoneService, all kept in one Store whose mutex the handlers
 * hold while they use it. SoapService::handle parses an envelope and checks the SOAPAction against
 * the operation's namespace, the service path and the operation name. It then runs the handler
 * registered under that name and wraps its content in the Response and Result elements; handlers
 * shape content with SoapService::data. A payment moves in stages: RequestToken stores the
 * operations to run once paid, CreatePayment opens one payment per token, and settlePayment runs
 * or refuses them and records the outcome. expirePayments, run first by RequestToken,
 * CreatePayment, QueryPayment and settlePayment, closes whatever lapsed.
 */
#include "sandbox/SoapServices.h"

#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "sandbox/Store.h"
#include "sandbox/actions/ActionSupport.h"

namespace rg::sandbox {

namespace {

using Lock = StoreLock;
const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Indexed by the credential type number kept in the store. Slot 0 is never matched, so an unknown
// name maps to 0, which authenticate resolves to no account.
const char* kCredentialNames[] = {"",          "AUTH_ID",    "GWACCOUNT",     "PHONE",
                                  "EMAIL",     "OAUTH_SINA", "OAUTH_TENCENT", "OAUTH_ALIPAY",
                                  "MEMBERCARD"};

int credentialType(const std::string& name) {
  for (int i = 1; i <= 8; ++i)
    if (name == kCredentialNames[i]) return i;
  return 0;
}

// Removes one pair of surrounding double quotes, which a SOAPAction header often carries. A value
// quoted on one side only, or a lone quote, is left as it is.
std::string trimQuotes(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// Code and message are escaped; handle sends every fault with HTTP status 500.
std::string fault(const std::string& code, const std::string& message) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") + kEnvNs +
         "\"><s:Body><s:Fault><faultcode>" + xmlEscape(code) + "</faultcode><faultstring>" +
         xmlEscape(message) + "</faultstring></s:Fault></s:Body></s:Envelope>";
}

// Handlers throw this to stop with a client fault; handle catches SoapFault and answers it as a
// fault envelope.
[[noreturn]] void clientFault(const std::string& message) { throw SoapFault{"s:Client", message}; }

// hasPassword tells an absent Password element apart from an empty one.
struct Credential {
  int type = 0;
  std::string identifier, password, cinemaLinkId, userId, userPass;
  bool hasPassword = false;
};

// A request without the credential element is a client fault; an unknown type name leaves type 0.
Credential readCredential(const XNode& req, const std::string& typeField,
                          const std::string& credField) {
  Credential c;
  c.type = credentialType(req.childText(typeField));
  const XNode* node = req.child(credField);
  if (!node) clientFault("缺少 " + credField);
  c.identifier = node->childText("Identifier");
  c.hasPassword = node->has("Password");
  c.password = node->childText("Password");
  c.cinemaLinkId = node->childText("CinemaLinkId");
  c.userId = node->childText("UserId");
  c.userPass = node->childText("UserPass");
  return c;
}

// Type 1 names an account by its auth id in accounts; every other type is looked up among linked
// credentials. An empty answer means nobody holds the identifier.
std::string credentialOwner(Store& store, int type, const std::string& identifier) {
  if (type == 1) {
    auto q = store.query("SELECT name FROM accounts WHERE auth_id=?", identifier);
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }
  // A mobile number is held without its "+86": both ways of writing it name one number.
  auto q = store.query("SELECT account FROM credentials WHERE type=? AND identifier=?", type,
                       type == 3 ? support::bareMobile(identifier) : identifier);
  return q.executeStep() ? q.getColumn(0).getString() : "";
}

// False when the account is missing; otherwise the password is checked against the stored salt and
// hash.
bool accountPassword(Store& store, const std::string& account, const std::string& password) {
  auto q = store.query("SELECT salt, pass_hash FROM accounts WHERE name=?", account);
  return q.executeStep() &&
         store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(), password);
}

// The wallet user behind an access token (identifier = authorisation code when given).
std::string alipayUid(Store& store, const std::string& code, const std::string& token) {
  // Without a code, every granted row is tried in turn and the first whose hash matches the token
  // wins; with a code, only that code's rows are tried. Rows whose token_hash is still NULL, codes
  // never exchanged, never match.
  SQLite::Statement q(
      store.db(),
      code.empty() ? "SELECT uid, salt, token_hash FROM alipay_grants WHERE token_hash IS NOT NULL"
                   : "SELECT uid, salt, token_hash FROM alipay_grants WHERE code=? AND token_hash "
                     "IS NOT NULL");
  if (!code.empty()) q.bind(1, code);
  while (q.executeStep())
    if (store.checkSecret(q.getColumn(1).getString(), q.getColumn(2).getString(), token))
      return q.getColumn(0).getString();
  return "";
}

// Whether the social authorisation endpoint issued this token for this uid.
bool socialGrant(Store& store, int type, const std::string& uid, const std::string& token) {
  // One uid may hold several grants, so each stored hash is tried and any match proves the token.
  auto g =
      store.query("SELECT salt, token_hash FROM social_grants WHERE type=? AND uid=?", type, uid);
  while (g.executeStep())
    if (store.checkSecret(g.getColumn(0).getString(), g.getColumn(1).getString(), token))
      return true;
  return false;
}

// Resolves a credential that proves an account; empty when it does not.
std::string authenticate(PhoneContext& ctx, const Credential& c) {
  // Type 1 resolves from the identifier alone. Types 2 and 3 need the account password, and 5 and
  // 6 a stored secret or, failing that, a token from the grant table. Type 7 needs a granted
  // wallet token, mapped to its uid, and 8 the service account plus the card's password. Type 4
  // and unknown types fall to default and resolve nothing.
  Store& store = ctx.store;
  switch (c.type) {
    case 1:
      return credentialOwner(store, 1, c.identifier);
    case 2:
    case 3: {
      std::string account = credentialOwner(store, c.type, c.identifier);
      return !account.empty() && accountPassword(store, account, c.password) ? account : "";
    }
    case 5:
    case 6: {
      auto q = store.query(
          "SELECT account, salt, secret_hash FROM credentials WHERE type=? AND identifier=?",
          c.type, c.identifier);
      if (!q.executeStep()) return "";
      // A stored secret that does not match still falls through to the grant check below, so
      // either the stored secret or an issued token proves the identity.
      if (!q.getColumn(1).isNull() &&
          store.checkSecret(q.getColumn(1).getString(), q.getColumn(2).getString(), c.password))
        return q.getColumn(0).getString();
      return socialGrant(store, c.type, c.identifier, c.password) ? q.getColumn(0).getString() : "";
    }
    case 7: {
      std::string uid = alipayUid(store, c.identifier, c.password);
      return uid.empty() ? "" : credentialOwner(store, 7, uid);
    }
    case 8: {
      // The service account is checked first. The join lists the card's linked accounts in rowid
      // order; only the first row's password check decides, and it answers that first-linked
      // account.
      if (c.userId != ctx.options.userId || c.userPass != ctx.options.userPass) return "";
      auto q = store.query(
          "SELECT m.salt, m.pass_hash, r.account FROM member_cards m JOIN card_relations r "
          "ON r.card_no=m.card_no WHERE m.card_no=? AND (m.cinema_link_id=? OR ?='113') ORDER BY "
          "r.rowid",
          c.identifier, c.cinemaLinkId, c.cinemaLinkId);
      if (!q.executeStep()) return "";
      return store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(), c.password)
                 ? q.getColumn(2).getString()
                 : "";
    }
    default:
      return "";
  }
}

// A Sina Weibo, QQ or wallet identity that its token proves but that no account holds.
bool unlinkedOutsideIdentity(Store& store, const Credential& c) {
  // Asked only after authentication failed, to answer "214" instead of a plain failure; types
  // other than 5, 6 and 7 never count.
  if (c.type == 5 || c.type == 6)
    return socialGrant(store, c.type, c.identifier, c.password) &&
           credentialOwner(store, c.type, c.identifier).empty();
  if (c.type == 7) {
    std::string uid = alipayUid(store, c.identifier, c.password);
    return !uid.empty() && credentialOwner(store, 7, uid).empty();
  }
  return false;
}

std::string authIdOf(Store& store, const std::string& account) {
  auto q = store.query("SELECT auth_id FROM accounts WHERE name=?", account);
  return q.executeStep() ? q.getColumn(0).getString() : "";
}

// The a: prefix is bound by handle to the operation namespace plus "/data".
std::string leaf(const std::string& name, const std::string& text) {
  return "<a:" + name + ">" + xmlEscape(text) + "</a:" + name + ">";
}

// A repeated Key keeps the last Value; children other than KeyValueOfstringstring are ignored.
std::map<std::string, std::string> additionInfo(const XNode& req) {
  std::map<std::string, std::string> out;
  if (const XNode* info = req.child("AdditionInfo"))
    for (const auto& kv : info->children)
      if (kv.name == "KeyValueOfstringstring") out[kv.childText("Key")] = kv.childText("Value");
  return out;
}

}  // namespace

// detailIsText chooses how detail is written: true escapes it as the text of one Detail leaf,
// false splices it in as ready-made XML. An empty detail drops the Detail element either way, so
// clients read a missing Detail as nothing to report. Example: data("0", m, token, true) gives
// Data holding Result 0, Message m and Detail token.
std::string SoapService::data(const std::string& result, const std::string& message,
                              const std::string& detail, bool detailIsText) {
  std::string out = "<a:Data>" + leaf("Result", result) + leaf("Message", message);
  if (detailIsText) {
    if (!detail.empty()) out += leaf("Detail", detail);
  } else if (!detail.empty()) {
    out += "<a:Detail>" + detail + "</a:Detail>";
  }
  return out + "</a:Data>";
}

// Checks run in a fixed order, each answering a 500 fault: the envelope must parse, the trimmed
// SOAPAction must equal namespace/path/operation, and the operation must be registered. Example:
// namespace N, path_ "AuthenticationService" and operation Authenticate require the header
// N/AuthenticationService/Authenticate. An operation without a namespace is always refused.
SoapReply SoapService::handle(const std::string& body, const std::string& soapActionHeader) const {
  Envelope env = parseEnvelope(body);
  if (!env.error.empty()) return {500, fault("s:Client", "请求格式错误：" + env.error)};
  const XNode& op = env.operation;
  const std::string soapAction = trimQuotes(soapActionHeader);
  if (op.ns.empty() || soapAction != op.ns + "/" + path_ + "/" + op.name)
    return {500, fault("s:Client", "SOAPAction 与请求不符")};
  auto it = ops_.find(op.name);
  if (it == ops_.end()) return {500, fault("s:Client", "未知的操作：" + op.name)};
  std::string content;
  try {
    content = it->second(op, env);
  } catch (const SoapFault& f) {
    return {500, fault(f.code, f.message)};
  } catch (const std::exception&) {
    return {500, fault("s:Server", "服务暂时不可用")};
  }
  // The handler's content is spliced in raw; only the namespace is escaped.
  std::string out =
      std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") + kEnvNs +
      "\"><s:Body><" + op.name + "Response xmlns=\"" + xmlEscape(op.ns) + "\"><" + op.name +
      "Result xmlns:a=\"" + xmlEscape(op.ns) + "/data\" xmlns:i=\"" + kXsiNs + "\">" + content +
      "</" + op.name + "Result></" + op.name + "Response></s:Body></s:Envelope>";
  return {200, out};
}

// ---- captchas --------------------------------------------------------------------------------

std::string createCaptcha(PhoneContext& ctx, const std::string& identity) {
  // Stores a fresh random token for the identity with the configured code, marked unused, and puts
  // the code in the sandbox's outbox for that identity. The token is what a client later presents
  // as RequestId. Both inserts run under the store lock but outside a transaction.
  Lock lock(ctx.store.mutex());
  std::string token = Store::randomToken();
  ctx.store
      .query("INSERT INTO captchas VALUES(?,?,?,?,0)", token, identity, ctx.options.captchaCode,
             ctx.store.now())
      .exec();
  ctx.store
      .query("INSERT INTO messages(phone_no, content, invoke_type, at) VALUES(?,?,?,?)", identity,
             "您的验证码是：" + ctx.options.captchaCode, "captcha", ctx.store.now())
      .exec();
  return token;
}

// Takes no lock; its callers, Verify and Associate, already hold the store mutex. A code is
// refused when the token is unknown or used, when the code differs, or when created + 600 is below
// now. Example: created 1000 still passes at now 1600 and fails at 1601. disposable marks the
// token used at once.
std::string checkCaptcha(PhoneContext& ctx, const std::string& token, const std::string& code,
                         bool disposable) {
  auto q =
      ctx.store.query("SELECT identity, code, created, used FROM captchas WHERE token=?", token);
  if (!q.executeStep() || q.getColumn(3).getInt() != 0 || q.getColumn(1).getString() != code ||
      q.getColumn(2).getInt64() + 600 < ctx.store.now())
    return "";
  std::string identity = q.getColumn(0).getString();
  if (disposable) {
    ctx.store.query("UPDATE captchas SET used=1 WHERE token=?", token).exec();
  }
  return identity;
}

// ---- authentication --------------------------------------------------------------------------

void addAuthOperations(SoapService& auth, PhoneContext& ctx) {
  // readCredential runs before the lock, so a request missing its credential faults without
  // waiting for the store.
  auth.add("Authenticate", [&ctx](const XNode& req, const Envelope&) {
    Credential c = readCredential(req, "CredentialType", "Credential");
    Lock lock(ctx.store.mutex());
    std::string account = authenticate(ctx, c);
    if (account.empty()) {
      // No account holds the name or number: "212"; a proven outside identity that no account
      // holds yet: "214" (the client completes it with an account). A wrong password and an
      // unknown account read alike.
      if ((c.type == 2 || c.type == 3) && credentialOwner(ctx.store, c.type, c.identifier).empty())
        return SoapService::data("212", "用户名或密码错误", "", true);
      if (unlinkedOutsideIdentity(ctx.store, c))
        return SoapService::data("214", "该账号尚未绑定", "", true);
      return SoapService::data("1", "用户名或密码错误", "", true);
    }
    // Success answers the account's auth id and its name as raw XML under Detail.
    return SoapService::data(
        "0", "成功", leaf("AuthId", authIdOf(ctx.store, account)) + leaf("Identifier", account),
        false);
  });

  // Detail is the name of the account holding the credential; an identifier nobody holds gives an
  // empty owner, so Detail is left out.
  auth.add("CheckCredentialAvailability", [&ctx](const XNode& req, const Envelope&) {
    Credential c = readCredential(req, "CredentialType", "Credential");
    if (c.type == 0 || c.identifier.empty()) clientFault("缺少凭据");
    Lock lock(ctx.store.mutex());
    return SoapService::data("0", "成功", credentialOwner(ctx.store, c.type, c.identifier), true);
  });

  // The raw credential proves the account, and the new one is the identity to link to it. With
  // IgnoreCredentialAssociated "true", an identity held by another account is moved to this one.
  auth.add("Associate", [&ctx](const XNode& req, const Envelope&) {
    Credential raw = readCredential(req, "RawCredentialType", "RawCredential");
    Credential fresh = readCredential(req, "NewCredentialType", "NewCredential");
    bool ignore = req.childText("IgnoreCredentialAssociated") == "true";
    auto info = additionInfo(req);
    Lock lock(ctx.store.mutex());
    std::string account = authenticate(ctx, raw);
    if (account.empty()) return SoapService::data("1", "账号验证失败", "", true);
    std::string identifier, salt, hash;
    switch (fresh.type) {
      // For a phone link the identifier is a captcha token and the password its code. checkCaptcha
      // is told not to consume it yet, and the number is stored in bare form.
      case 3:
        identifier =
            support::bareMobile(checkCaptcha(ctx, fresh.identifier, fresh.password, false));
        break;
      case 5:
      case 6:
        // Only a uid the token was issued for can be linked.
        if (!socialGrant(ctx.store, fresh.type, fresh.identifier, fresh.password)) break;
        identifier = fresh.identifier;
        salt = Store::newSalt();
        hash = Store::hashSecret(salt, fresh.password);
        break;
      case 7:
        identifier = alipayUid(ctx.store, fresh.identifier, fresh.password);
        break;
      default:
        return SoapService::data("1", "不支持的账号类型", "", true);
    }
    if (identifier.empty())
      return SoapService::data("1", fresh.type == 3 ? "验证码错误" : "授权无效", "", true);
    std::string holder = credentialOwner(ctx.store, fresh.type, identifier);
    if (!holder.empty() && holder != account && !ignore)
      return SoapService::data("301", "该账号已绑定其他用户，", "", true);
    StoreTransaction tx(ctx.store);
    if (fresh.type == 3) {  // the code is used up only once the link is made
      ctx.store.query("UPDATE captchas SET used=1 WHERE token=?", fresh.identifier).exec();
    }
    // Removes both this account's earlier link of the type and any account's link of this
    // identifier, so a type holds one identity per account and an identity one account.
    ctx.store
        .query("DELETE FROM credentials WHERE type=? AND (account=? OR identifier=?)", fresh.type,
               account, identifier)
        .exec();
    // Three of the six columns are bound here. bind with no value binds NULL, so salt and hash
    // stay NULL except for the social types, which store a secret.
    auto ins = ctx.store.query("INSERT INTO credentials VALUES(?,?,?,?,?,?)", account, fresh.type,
                               identifier);
    if (salt.empty())
      ins.bind(4);
    else
      ins.bind(4, salt);
    if (hash.empty())
      ins.bind(5);
    else
      ins.bind(5, hash);
    // The display name comes from AdditionInfo's DisplayName when sent, else the identifier
    // itself.
    ins.bind(6, info.count("DisplayName") ? info["DisplayName"] : identifier);
    ins.exec();
    tx.commit();
    return SoapService::data(
        "0", "成功", leaf("RawIdentifier", raw.identifier) + leaf("NewIdentifier", identifier),
        false);
  });

  auth.add("Dissociate", [&ctx](const XNode& req, const Envelope&) {
    Credential c = readCredential(req, "CredentialType", "Credential");
    int drop = credentialType(req.childText("DissociateCredentialType"));
    Lock lock(ctx.store.mutex());
    std::string account =
        c.type == 1 ? credentialOwner(ctx.store, 1, c.identifier) : authenticate(ctx, c);
    if (account.empty()) return SoapService::data("1", "账号验证失败", "", true);
    // Types below 3 (unknown, AUTH_ID and GWACCOUNT) and MEMBERCARD cannot be dropped.
    if (drop < 3 || drop == 8) return SoapService::data("1", "该类型账号不能解绑", "", true);
    auto del = ctx.store.query("DELETE FROM credentials WHERE account=? AND type=?", account, drop);
    // exec answers the number of rows deleted; zero means the account had no link of that type.
    if (del.exec() == 0) return SoapService::data("1", "未绑定该类型账号", "", true);
    return SoapService::data("0", "成功", "", true);
  });

  // Only a type 1 credential names the account here. Every link is listed in type order with its
  // display name under AdditionInfo.
  auth.add("QueryAssociatedCredentials", [&ctx](const XNode& req, const Envelope&) {
    Credential c = readCredential(req, "CredentialType", "Credential");
    Lock lock(ctx.store.mutex());
    std::string account = c.type == 1 ? credentialOwner(ctx.store, 1, c.identifier) : "";
    if (account.empty()) return SoapService::data("1", "账号验证失败", "", true);
    auto q = ctx.store.query(
        "SELECT type, identifier, display_name FROM credentials WHERE account=? ORDER BY type",
        account);
    std::string detail;
    while (q.executeStep()) {
      int type = q.getColumn(0).getInt();
      detail += "<a:AssociatedCredentialInfo>" +
                leaf("Type", type >= 1 && type <= 8 ? kCredentialNames[type] : "") +
                leaf("Identifier", q.getColumn(1).getString()) +
                "<a:AdditionInfo><a:KeyValueOfstringstring>" + leaf("Key", "DisplayName") +
                leaf("Value", q.getColumn(2).getString()) +
                "</a:KeyValueOfstringstring></a:AdditionInfo></a:AssociatedCredentialInfo>";
    }
    return SoapService::data("0", "成功", detail, false);
  });

  auth.add("ResetPassword", [&ctx](const XNode& req, const Envelope&) {
    Credential c = readCredential(req, "CredentialType", "Credential");
    if (c.type != 3) return SoapService::data("1", "只能通过手机号找回密码", "", true);
    Lock lock(ctx.store.mutex());
    std::string account = credentialOwner(ctx.store, 3, c.identifier);
    if (account.empty()) return SoapService::data("1", "该手机号未注册", "", true);
    // The new password goes to the phone by text message (the sandbox's outbox); only its hash is
    // kept.
    std::string password = Store::randomDigits(8);
    std::string salt = Store::newSalt();
    // The new hash and the outbox message are written in one transaction, so neither is kept
    // without the other.
    StoreTransaction tx(ctx.store);
    ctx.store
        .query("UPDATE accounts SET salt=?, pass_hash=? WHERE name=?", salt,
               Store::hashSecret(salt, password), account)
        .exec();
    ctx.store
        .query("INSERT INTO messages(phone_no, content, invoke_type, at) VALUES(?,?,?,?)",
               c.identifier, "您的新密码是：" + password, "resetPassword", ctx.store.now())
        .exec();
    tx.commit();
    return SoapService::data("0", "新密码已通过短信发送", "", true);
  });

  // Touches no store: the random target is not kept, and the request string points the client at
  // the sandbox's own /wallet/authorize endpoint. The answer is a bare RequestString leaf, without
  // the Result and Message of data().
  auth.add("CreateAlipayAuthRequest", [&ctx](const XNode&, const Envelope&) {
    std::string target = Store::randomToken();
    return leaf("RequestString",
                "apiname=\"com.alipay.account.auth\"&app_name=\"mc\"&auth_type=\"AUTHACCOUNT\""
                "&target_id=\"" +
                    target + "\"&sandbox=\"" + ctx.baseUrl + "/wallet/authorize\"");
  });

  auth.add("OAuthTokenExchange", [&ctx](const XNode& req, const Envelope&) {
    Credential c = readCredential(req, "CredentialType", "Credential");
    if (c.type != 7) return SoapService::data("1", "不支持的授权类型", "", true);
    Lock lock(ctx.store.mutex());
    // Only a code not yet exchanged matches, since exchanging sets its token_hash; a second
    // exchange of the same code is refused.
    auto q = ctx.store.query("SELECT uid FROM alipay_grants WHERE code=? AND token_hash IS NULL",
                             c.identifier);
    if (!q.executeStep()) return SoapService::data("1", "授权码无效或已使用", "", true);
    std::string uid = q.getColumn(0).getString();
    // The access token leaves only in this answer and is kept as a salted hash; the refresh token
    // is sent but not stored.
    std::string token = Store::randomToken(), refresh = Store::randomToken(),
                salt = Store::newSalt();
    ctx.store
        .query("UPDATE alipay_grants SET salt=?, token_hash=? WHERE code=?", salt,
               Store::hashSecret(salt, token), c.identifier)
        .exec();
    return SoapService::data(
        "0", "成功", leaf("Uid", uid) + leaf("RefreshToken", refresh) + leaf("AccessToken", token),
        false);
  });
}

// ---- verification ----------------------------------------------------------------------------

void addVerifyOperations(SoapService& verify, PhoneContext& ctx) {
  // Both elements must be present, though either may be empty. Verifying does not use the code up,
  // and success answers the identity the code was sent to.
  verify.add("Verify", [&ctx](const XNode& req, const Envelope&) {
    if (!req.has("RequestId") || !req.has("VerifyCode"))
      clientFault("缺少 RequestId 或 VerifyCode");
    Lock lock(ctx.store.mutex());
    std::string identity =
        checkCaptcha(ctx, req.childText("RequestId"), req.childText("VerifyCode"), false);
    if (identity.empty()) return SoapService::data("1", "验证码错误或已过期", "", true);
    return SoapService::data("0", "成功", identity, true);
  });
  // The receiver must be 11 digits, starting with 1 and then a digit from 3 to 9, with no country
  // prefix. Success answers the captcha token as Detail.
  verify.add("RequestVerify", [&ctx](const XNode& req, const Envelope&) {
    const XNode* info = req.child("VerifyInfo");
    std::string receiver = info ? info->childText("Reciever") : "";
    static const std::regex mobile("^1[3-9][0-9]{9}$");
    if (req.childText("VerifyType") != "PHONE" || !std::regex_match(receiver, mobile))
      return SoapService::data("1", "只支持手机验证码", "", true);
    return SoapService::data("0", "成功", createCaptcha(ctx, receiver), true);
  });
}

// ---- payment ---------------------------------------------------------------------------------

namespace {

// Splits on '&' and each pair at its first '=', so a value may hold '=' but not '&'. A pair
// without '=', with an empty key or repeating a key sets ok to false and answers the pairs read so
// far. Example: "a=1&b=x=y" gives a = 1 and b = x=y; "a=1&a=2" fails.
Params parseParameters(const std::string& text, bool& ok) {
  Params out;
  ok = true;
  std::istringstream in(text);
  std::string pair;
  while (std::getline(in, pair, '&')) {
    auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0 || out.count(pair.substr(0, eq))) {
      ok = false;
      return out;
    }
    out[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return out;
}

// The service account is the sandbox's own: checked when the operations are handed over, and
// never written into their record.
std::string withoutServiceAccount(const std::string& text) {
  // Keeps the other pairs in their order. Example: userId=u&userPass=p&orderNo=5 becomes
  // orderNo=5.
  static const std::set<std::string> account = {"userId", "userPass"};
  std::string out;
  std::istringstream in(text);
  std::string pair;
  while (std::getline(in, pair, '&'))
    if (!account.count(pair.substr(0, pair.find('=')))) out += (out.empty() ? "" : "&") + pair;
  return out;
}

// Name tables indexed by the status numbers stored in payments and pay_operations; slot 0 is never
// written. A payment starts at trade 2, operations 1 and refund 1, and an operation at 1.
const char* kTrade[] = {"", "TRADE_CLOSED_OR_INVALID", "TRADE_PENDING",
                        "TRADE_SUCCESS_OR_FINISHED"};
const char* kOps[] = {"", "OPERATIONS_PENDING", "OPERATIONS_SUCCESS", "OPERATIONS_FAILED"};
const char* kRefund[] = {"", "REFUND_NOT_EXIST", "REFUND_PENDING", "REFUND_SUCCESS",
                         "REFUND_FAILED"};
const char* kOpStatus[] = {"", "OPERATION_READY", "OPERATION_SUCCESS", "OPERATION_FAILED",
                           "OPERATION_UNKNOWN"};

// Trade 3 reads ORDER_SUCCESS, 1 ORDER_CLOSED and anything else ORDER_STARTED.
std::string externalOrder(int64_t id, const std::string& subject, const std::string& description,
                          const std::string& total, int trade) {
  return "<a:ExternalOrderInfo>" + leaf("Id", std::to_string(id)) + leaf("PayType", "ALIPAY") +
         leaf("Subject", subject) + leaf("Description", description) + leaf("Total", total) +
         leaf("Status", trade == 3   ? "ORDER_SUCCESS"
                        : trade == 1 ? "ORDER_CLOSED"
                                     : "ORDER_STARTED") +
         "</a:ExternalOrderInfo>";
}

// Quotes and ampersands are dropped from the subject so it cannot end its quoted value or start a
// new pair. total needs no cleaning, having passed CreatePayment's amount pattern.
std::string requestString(int64_t id, const std::string& subject, const std::string& total) {
  std::string clean;
  for (char ch : subject)
    if (ch != '"' && ch != '&') clean += ch;
  return "partner=\"sandbox\"&out_trade_no=\"" + std::to_string(id) + "\"&subject=\"" + clean +
         "\"&total_fee=\"" + total + "\"&service=\"mobile.securitypay.pay\"";
}

}  // namespace

void addPaymentOperations(SoapService& payment, PhoneContext& ctx) {
  // Every PaymentOperation must parse and carry the sandbox's service account, which is checked
  // here and stripped before the parameters are stored; other children of OperationsOnPayDone are
  // skipped. The token row and all operations go in one transaction, each operation at status 1.
  // Their ids later fix the order in which settlement runs them.
  payment.add("RequestToken", [&ctx](const XNode& req, const Envelope&) {
    expirePayments(ctx);
    static const std::set<std::string> types = {"MEMBERCARD_CREATE", "MEMBERCARD_CHARGE",
                                                "FIX_CASH_ORDER", "FIX_POS_CASH_HOLD",
                                                "MEMBERCARD_CREATE_V2"};
    std::string type = req.childText("OperationsType");
    if (!types.count(type)) return SoapService::data("1", "OperationsType 错误", "", true);
    const XNode* ops = req.child("OperationsOnPayDone");
    std::vector<std::pair<std::string, std::string>> list;
    if (ops)
      for (const auto& op : ops->children)
        if (op.name == "PaymentOperation") {
          bool ok = false;
          Params p = parseParameters(op.childText("Parameters"), ok);
          if (!ok || op.childText("Name").empty())
            return SoapService::data("1", "支付后操作参数错误", "", true);
          if (p["userId"] != ctx.options.userId || p["userPass"] != ctx.options.userPass)
            return SoapService::data("1", "接入账号或密码错误", "", true);
          list.emplace_back(op.childText("Name"),
                            withoutServiceAccount(op.childText("Parameters")));
        }
    if (list.empty()) return SoapService::data("1", "缺少支付后操作", "", true);
    Lock lock(ctx.store.mutex());
    StoreTransaction tx(ctx.store);
    std::string token = Store::randomToken();
    ctx.store.query("INSERT INTO pay_tokens VALUES(?,?,?)", token, type, ctx.store.now()).exec();
    for (const auto& [name, params] : list) {
      ctx.store
          .query("INSERT INTO pay_operations(token, name, params, status) VALUES(?,?,?,1)", token,
                 name, params)
          .exec();
    }
    tx.commit();
    return SoapService::data("0", "成功", token, true);
  });

  // Checks run before the lock: the one supported payment type, the patron equal to the service
  // account, and a total above zero with up to 9 integer digits and at most 2 decimals. Example:
  // "12.5" passes, "0.00" matches the pattern but is refused, and "1e3" fails the pattern.
  payment.add("CreatePayment", [&ctx](const XNode& req, const Envelope&) {
    expirePayments(ctx);
    const XNode* trade = req.child("TradeInfo");
    if (!trade) clientFault("缺少 TradeInfo");
    std::string token = req.childText("Token");
    if (req.childText("Type") != "ALIPAY")
      return SoapService::data("1", "不支持的支付方式", "", true);
    if (trade->childText("BelongPatron") != ctx.options.userId)
      return SoapService::data("1", "接入账号错误", "", true);
    static const std::regex amount("^[0-9]{1,9}(\\.[0-9]{1,2})?$");
    std::string total = trade->childText("Total");
    if (!std::regex_match(total, amount) || std::stod(total) <= 0)
      return SoapService::data("1", "支付金额错误", "", true);
    Lock lock(ctx.store.mutex());
    auto t = ctx.store.query("SELECT 1 FROM pay_tokens WHERE token=?", token);
    if (!t.executeStep()) return SoapService::data("1", "支付令牌无效", "", true);
    // One payment per token: a repeated creation answers the payment made first.
    auto prior = ctx.store.query(
        "SELECT id, subject, description, total, trade_status FROM payments WHERE token=?", token);
    if (!prior.executeStep()) {
      ctx.store
          .query(
              "INSERT INTO payments(token, subject, description, total, cinema, user, "
              "trade_status, "
              "operations_status, refund_status) VALUES(?,?,?,?,?,?,2,1,1)",
              token, trade->childText("Subject"), trade->childText("Description"), total,
              trade->childText("BelongCinema"), trade->childText("BelongUser"))
          .exec();
      // Re-running the same select reads back the row just inserted, so both paths answer from
      // prior. A repeated call keeps the first payment's total and subject and ignores the new
      // ones.
      prior.reset();
      prior.executeStep();
    }
    int64_t id = prior.getColumn(0).getInt64();
    std::string subject = prior.getColumn(1).getString();
    std::string detail =
        externalOrder(id, subject, prior.getColumn(2).getString(), prior.getColumn(3).getString(),
                      prior.getColumn(4).getInt()) +
        leaf("RequestString", requestString(id, subject, prior.getColumn(3).getString()));
    return SoapService::data("0", "成功", detail, false);
  });

  payment.add("QueryPayment", [&ctx](const XNode& req, const Envelope&) {
    expirePayments(ctx);
    // Any positive 64-bit id (up to 19 digits); one past the range is an unknown id, not a crash.
    static const std::regex digits("^[0-9]{1,19}$");
    std::string idText = req.childText("PaymentId");
    if (!std::regex_match(idText, digits)) return SoapService::data("1", "支付编号错误", "", true);
    int64_t paymentId = 0;
    try {
      paymentId = static_cast<int64_t>(std::stoll(idText));
    } catch (const std::out_of_range&) {
      return SoapService::data("1", "支付编号错误", "", true);
    }
    Lock lock(ctx.store.mutex());
    auto q = ctx.store.query(
        "SELECT id, token, subject, description, total, trade_status, operations_status, "
        "refund_status FROM payments WHERE id=?",
        paymentId);
    if (!q.executeStep()) return SoapService::data("1", "支付不存在", "", true);
    int trade = q.getColumn(5).getInt(), ops = q.getColumn(6).getInt(),
        refund = q.getColumn(7).getInt();
    std::string detail =
        leaf("TradeStatus", kTrade[trade]) + leaf("OperationsStatus", kOps[ops]) +
        leaf("RefundStatus", kRefund[refund]) +
        externalOrder(q.getColumn(0).getInt64(), q.getColumn(2).getString(),
                      q.getColumn(3).getString(), q.getColumn(4).getString(), trade);
    auto o = ctx.store.query(
        "SELECT id, name, result, status FROM pay_operations WHERE token=? ORDER BY id",
        q.getColumn(1).getString());
    detail += "<a:InternalOrderInfo>";
    // OpDependency is always written as 0.
    while (o.executeStep()) {
      // The operation's parameters hold the service account and card passwords: never echoed.
      detail += "<a:InternalOpeartionInfo>" + leaf("Id", o.getColumn(0).getString()) +
                leaf("OpDependency", "0") + leaf("OpName", o.getColumn(1).getString()) +
                leaf("OpResult", o.getColumn(2).getString()) +
                leaf("Status", kOpStatus[o.getColumn(3).getInt()]) + "</a:InternalOpeartionInfo>";
    }
    detail += "</a:InternalOrderInfo>";
    return SoapService::data("0", "成功", detail, false);
  });

  // Registered so the names are known operations, yet each always answers a client fault.
  for (const char* op : {"MPosInit", "MPosExecute", "MPosQuery"})
    payment.add(op,
                [](const XNode&, const Envelope&) -> std::string { clientFault("该操作未开通"); });
}

// Takes the lock itself, so callers run it before taking theirs. A token lapses when it was
// created before now minus paymentSeconds: with now 10000 and paymentSeconds 900, that is any
// token created before 9100. The changed-row counts are summed so that checkpoint runs only when
// something was written.
void expirePayments(PhoneContext& ctx) {
  Lock lock(ctx.store.mutex());
  const int64_t before = ctx.store.now() - ctx.options.paymentSeconds;
  int changed = 0;
  {
    StoreTransaction expiry(ctx.store);
    // ?1 is a numbered parameter, so the one bound cutoff serves every place the subquery is
    // pasted.
    const std::string lapsed = "SELECT token FROM pay_tokens WHERE created<?1";
    changed += ctx.store
                   .query("UPDATE payments SET trade_status=1 WHERE trade_status=2 AND token IN (" +
                              lapsed + ")",
                          before)
                   .exec();
    const std::string unpaid = lapsed +
                               " AND NOT EXISTS(SELECT 1 FROM payments p WHERE "
                               "p.token=pay_tokens.token)";
    // Operations go before their tokens because the unpaid subquery reads pay_tokens; deleting the
    // tokens first would leave their operations behind.
    changed += ctx.store.query("DELETE FROM pay_operations WHERE token IN (" + unpaid + ")", before)
                   .exec();
    changed +=
        ctx.store.query("DELETE FROM pay_tokens WHERE token IN (" + unpaid + ")", before).exec();
    // Every closed payment, whether it lapsed just now or was closed earlier, loses its
    // operations' parameters.
    changed += ctx.store
                   .query(
                       "UPDATE pay_operations SET params=NULL WHERE params IS NOT NULL AND token "
                       "IN (SELECT token FROM payments WHERE trade_status=1)")
                   .exec();
    expiry.commit();
  }
  if (changed > 0) ctx.store.checkpoint();
}

// Answers false only for an unknown payment or for paying one already closed. Every other case
// answers true, including a repeat, a failed outcome, a refund and a success, with message saying
// which applied.
bool settlePayment(PhoneContext& ctx, PhoneService& phone, int64_t paymentId, bool success,
                   std::string& message) {
  expirePayments(ctx);
  // The whole settlement holds the store: a second settlement of the same payment waits and then
  // finds it settled, and no other request sees an operation that may yet be undone.
  Lock lock(ctx.store.mutex());
  std::string token, total;
  {
    auto q =
        ctx.store.query("SELECT token, trade_status, total FROM payments WHERE id=?", paymentId);
    if (!q.executeStep()) {
      message = "支付不存在";
      return false;
    }
    const int trade = q.getColumn(1).getInt();
    if (trade == 1 && success) {  // closed (cancelled or lapsed): it can no longer be paid
      message = "支付已关闭";
      return false;
    }
    if (trade != 2) {  // settled before: nothing runs twice
      message = "支付已处理";
      return true;
    }
    token = q.getColumn(0).getString();
    total = q.getColumn(2).getString();
  }
  // Whatever the outcome, the operations' secrets are gone from the file and its log once it
  // is written.
  struct Checkpoint {
    Store& store;
    ~Checkpoint() { store.checkpoint(); }
  } checkpoint{ctx.store};
  // checkpoint is declared before the transaction, so the transaction ends first and the
  // checkpoint then runs on every return below, thrown exceptions included.
  StoreTransaction settlement(ctx.store);
  ctx.store.query("UPDATE payments SET trade_status=? WHERE id=?", success ? 3 : 1, paymentId)
      .exec();
  if (!success) {
    // The operations will never run: what they would have needed (card passwords, check values)
    // is not kept.
    ctx.store.query("UPDATE pay_operations SET params=NULL WHERE token=?", token).exec();
    settlement.commit();
    message = "支付已关闭";
    return true;
  }
  // ok records whether the stored parameters parsed; params get the service account back, since
  // RequestToken stripped it.
  struct Operation {
    int64_t id;
    std::string name;
    Params params;
    bool ok;
  };
  std::vector<Operation> ops;
  {
    auto o = ctx.store.query(
        "SELECT id, name, params FROM pay_operations WHERE token=? ORDER BY id", token);
    while (o.executeStep()) {
      Operation op{o.getColumn(0).getInt64(), o.getColumn(1).getString(), {}, false};
      op.params = parseParameters(o.getColumn(2).getString(), op.ok);
      op.params["userId"] = ctx.options.userId;
      op.params["userPass"] = ctx.options.userPass;
      ops.push_back(std::move(op));
    }
  }
  // Each operation's record keeps its name, result and status; its parameters, with the secrets
  // among them, go once it ran or was refused.
  auto finish = [&](const std::vector<std::string>& results, bool allOk) {
    // results must hold one entry per operation. All operations take status 2 on success or 3 on
    // refusal, and a refusal marks the refund as done (3) rather than absent (1).
    for (size_t i = 0; i < ops.size(); ++i)
      ctx.store
          .query("UPDATE pay_operations SET result=?, status=?, params=NULL WHERE id=?", results[i],
                 allOk ? 2 : 3, ops[i].id)
          .exec();
    // A refused operation gives the money back: the payer never pays for what did not happen.
    ctx.store
        .query("UPDATE payments SET operations_status=?, refund_status=? WHERE id=?", allOk ? 2 : 3,
               allOk ? 1 : 3, paymentId)
        .exec();
    settlement.commit();
  };

  // The operator runs nothing it was not paid for: the operations' amount at the sandbox's own
  // prices must be the payment's total, else every operation is refused and the payment refunded.
  int64_t due = 0, paid = -1;
  // Any unparsable total, malformed operation or operation without a price makes priced false,
  // which refuses the payment whatever the sums. Example: two operations due 4500 each need a
  // total that parses to 9000.
  bool priced = support::parseYuan(total, paid);
  for (const auto& op : ops) {
    auto amount = op.ok ? phone.amountDue(op.name, op.params) : std::nullopt;
    priced = priced && amount.has_value();
    if (amount) due += *amount;
  }
  if (!priced || due != paid) {
    const std::string refused =
        PhoneService::innerDocument(PhoneAnswer::fail(kRefuseAmount, "支付金额与订单金额不符"));
    finish(std::vector<std::string>(ops.size(), refused), false);
    message = "支付金额与订单金额不符，已退款";
    return true;
  }

  // The operations stand together or not at all: the first refusal undoes those before it, the
  // rest do not run, and each of them answers with that refusal.
  std::vector<std::string> results;
  std::optional<PhoneAnswer> refusal;
  {
    // A nested transaction around the operations alone: left uncommitted on refusal, it drops only
    // their writes, while finish still records the outcome through settlement.
    StoreTransaction operations(ctx.store);
    std::string openedCard;  // a card opened by an earlier operation, for the ones that follow
    static const std::regex cardRe("<card cardFacadeCd=\"([0-9]+)\"");
    for (const auto& op : ops) {
      Params params = op.params;
      // A card key from the stored parameters is always removed. Only a card opened by an earlier
      // createMemberCard or createMemberCardWithBalance in this payment is passed on, as its
      // cardFacadeCd digits.
      params.erase(kPayDoneCardKey);
      if (!openedCard.empty()) params[kPayDoneCardKey] = openedCard;
      PhoneAnswer answer = op.ok ? phone.call(op.name, params, true)
                                 : PhoneAnswer::fail(kRefuseMalformed, "参数格式错误");
      if (answer.result != 0) {
        refusal = answer;
        break;
      }
      results.push_back(PhoneService::innerDocument(answer));
      std::smatch m;
      if ((op.name == "createMemberCard" || op.name == "createMemberCardWithBalance") &&
          std::regex_search(answer.content, m, cardRe))
        openedCard = m[1].str();
    }
    if (!refusal) operations.commit();
  }
  // On refusal every operation, including those that ran and were undone, records the same refusal
  // document.
  if (refusal) results.assign(ops.size(), PhoneService::innerDocument(*refusal));
  finish(results, !refusal);
  // The settlement itself succeeded even when the operations were refused; the outcome lives in
  // the recorded statuses.
  message = "成功";
  return true;
}

}  // namespace rg::sandbox
