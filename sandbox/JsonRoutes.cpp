#include "sandbox/JsonRoutes.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "sandbox/PhoneService.h"
#include "sandbox/SoapServices.h"
#include "sandbox/Store.h"
#include "sandbox/actions/ActionSupport.h"

namespace rg::sandbox {

namespace {

using nlohmann::json;

JsonReply answer(const json& body, int status = 200) { return {status, body.dump()}; }

// The text field `key` of a JSON object, or "".
std::string text(const json& in, const char* key) {
  return in.is_object() && in.contains(key) && in[key].is_string() ? in[key].get<std::string>()
                                                                   : std::string();
}

// {"Type": "mobile", "Identity": <mobile number>} → a captcha token; the code goes to the outbox.
JsonReply captchaRequest(const JsonCall& call) {
  json in = json::parse(call.request.body, nullptr, false);
  // The number as typed: a leading "+86" is the same number, and the code's check answers it.
  const std::string identity = text(in, "Identity");
  if (text(in, "Type") != "mobile" || !support::validMobileWithPrefix(identity))
    return answer({{"Code", 1}, {"Message", "手机号码格式错误"}});
  std::string token = createCaptcha(call.ctx, identity);
  return answer({{"Code", 0}, {"Message", "验证码已发送"}, {"Token", token}});
}

// {"Token", "Code", "Disposable"}: whether the code is the token's.
JsonReply captchaVerify(const JsonCall& call) {
  json in = json::parse(call.request.body, nullptr, false);
  if (text(in, "Token").empty() || text(in, "Code").empty())
    return answer({{"Code", 1}, {"Message", "缺少参数"}});
  StoreLock lock(call.ctx.store.mutex());
  bool ok =
      !checkCaptcha(call.ctx, text(in, "Token"), text(in, "Code"), text(in, "Disposable") == "true")
           .empty();
  return ok ? answer({{"Code", 0}, {"Message", "验证成功"}})
            : answer({{"Code", 1}, {"Message", "验证码错误或已过期"}});
}

// Form {feature, system=iPhone}: the newest version, never forced.
JsonReply upgradeCheck(const JsonCall& call) {
  const auto& req = call.request;
  if (!req.has_param("feature") || req.get_param_value("system") != "iPhone")
    return answer({{"result", "1"}, {"message", "参数错误"}});
  return answer({{"result", "0"},
                 {"message", "成功"},
                 {"versionCode", "1"},
                 {"forcedUpdate", "0"},
                 {"updateInfo", "当前已是最新版本"},
                 {"downloadUrl", call.ctx.baseUrl + "/upgrade/download/reelgate"}});
}

// The wallet stand-in settles a payment made by CreatePayment: {"paymentId": 7, "outcome":
// "success"|"cancel"}.
JsonReply walletSettle(const JsonCall& call) {
  json in = json::parse(call.request.body, nullptr, false);
  int64_t id = 0;
  if (in.is_object() && in.contains("paymentId")) {
    if (in["paymentId"].is_number_integer()) {
      id = in["paymentId"].get<int64_t>();
    } else if (in["paymentId"].is_string()) {
      try {
        id = std::stoll(in["paymentId"].get<std::string>());
      } catch (...) {
        id = 0;
      }
    }
  }
  const std::string outcome = text(in, "outcome");
  if (id <= 0 || (outcome != "success" && outcome != "cancel"))
    return answer({{"result", "1"}, {"message", "参数错误"}}, 400);
  std::string message;
  bool ok = settlePayment(call.ctx, call.phone, id, outcome == "success", message);
  return answer({{"result", ok ? "0" : "1"}, {"message", message}}, ok ? 200 : 404);
}

// The social sign-in kit's authorisation: form {platform, app_key} → {uid, nickname,
// access_token}. One identity per platform and app key; the token is kept hashed and proves the
// uid to Authenticate.
JsonReply socialAuthorize(const JsonCall& call) {
  const auto& req = call.request;
  const std::string platform = req.get_param_value("platform"),
                    appKey = req.get_param_value("app_key");
  const int type = platform == "1" ? 5 : (platform == "2" || platform == "6") ? 6 : 0;
  if (type == 0 || appKey.empty() || appKey.size() > 128)
    return answer({{"result", "1"}, {"message", "不支持的平台或缺少 app_key"}}, 400);
  const std::string uid = Store::socialUid(type == 5 ? "1" : platform, appKey);
  const std::string token = Store::randomToken(), salt = Store::newSalt();
  Store& store = call.ctx.store;
  StoreLock lock(store.mutex());
  store.query("DELETE FROM social_grants WHERE created<?", store.now() - 30 * 86400).exec();
  store
      .query("INSERT INTO social_grants VALUES(?,?,?,?,?)", type, uid, salt,
             Store::hashSecret(salt, token), store.now())
      .exec();
  return answer(
      {{"uid", uid}, {"nickname", "影迷" + uid.substr(uid.size() - 4)}, {"access_token", token}});
}

// The wallet stand-in's sign-in: issues an authorisation code for a wallet user.
JsonReply walletAuthorize(const JsonCall& call) {
  std::string code = Store::randomToken(), uid = "2088000000000001";
  Store& store = call.ctx.store;
  StoreLock lock(store.mutex());
  store.query("INSERT INTO alipay_grants(code, uid) VALUES(?,?)", code, uid).exec();
  return answer({{"result", "0"}, {"auth_code", code}, {"alipay_user_id", uid}});
}

// The map provider's place search, as the map kit's geocoder asks it: {"address": <text>} →
// {"places": [{"address", "city", "latitude", "longitude"}]}, every cinema whose address the text
// holds, at the cinema's own coordinates; none for an empty text or an address no cinema has.
JsonReply mapGeocode(const JsonCall& call) {
  json in = json::parse(call.request.body, nullptr, false);
  if (!in.is_object() || !in.contains("address") || !in["address"].is_string())
    return answer({{"message", "参数错误"}}, 400);
  const std::string address = text(in, "address");
  json places = json::array();
  if (!address.empty()) {
    Store& store = call.ctx.store;
    StoreLock lock(store.mutex());
    auto q = store.query(
        "SELECT city, address, latitude, longitude FROM cinemas "
        "WHERE address<>'' AND instr(?, address)>0 ORDER BY rowid",
        address);
    while (q.executeStep())
      places.push_back({{"city", q.getColumn(0).getString()},
                        {"address", q.getColumn(1).getString()},
                        {"latitude", q.getColumn(2).getDouble()},
                        {"longitude", q.getColumn(3).getDouble()}});
  }
  return answer({{"places", places}});
}

}  // namespace

const std::vector<JsonRoute>& jsonRoutes() {
  static const std::vector<JsonRoute> routes = {
      // A doubled '/' after the base address reaches these too (runs of '/' count as one).
      {.path = "/mobileapi/api/captchas/requests", .run = captchaRequest},
      {.path = "/mobileapi/api/captchas/verify", .run = captchaVerify},
      {.path = "/upgrade/download/update/qryphoneversion", .run = upgradeCheck},
      {.path = "/wallet/settle", .fault = "WalletSettle", .run = walletSettle},
      {.path = "/social", .run = socialAuthorize},
      {.path = "/wallet/authorize", .run = walletAuthorize},
      {.path = "/map/geocode", .run = mapGeocode},
  };
  return routes;
}

}  // namespace rg::sandbox
