/*
 * Connect calls store app keys per platform, and getUserInfo turns those keys into a granted
 * identity, taken from an authorisation service or derived locally, and writes it to the
 * credential store. keyPlatform folds QQ and WeChat moments onto QQ zone and WeChat friends, so
 * keys, identities and stored credentials are all looked up under the folded number. Credentials
 * are read from the store on each call. Shares only record content and post one answer per
 * platform to the main run loop.
 */
#include "platform/kits/standins/ShareKit.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/store/CredentialStore.h"

namespace rg::kits {
namespace {

// Credential store item per folded platform: for example, kShareTypeQQSpace (6) gives
// "rg.share.6".
std::string itemName(int platform) { return "rg.share." + std::to_string(platform); }

// Any platform other than Sina, Tencent and QQ zone, WeChat friends included, takes the "wechat"
// prefix.
const char* uidPrefix(int platform) {
  switch (platform) {
    case kShareTypeSinaWeibo:
      return "sina";
    case kShareTypeTencentWeibo:
      return "tencent";
    case kShareTypeQQSpace:
      return "qq";
    default:
      return "wechat";
  }
}

}  // namespace

ShareKit& ShareKit::shared() {
  static ShareKit kit;
  static const bool registered = (registerSharedReset("ShareKit", [] { kit.reset(); }), true);
  (void)registered;
  return kit;
}

void ShareKit::registerApp(const std::string& appKey) { appKey_ = appKey; }

void ShareKit::connectSinaWeibo(const std::string& appKey, const std::string& appSecret,
                                const std::string& redirectUri) {
  keys_[kShareTypeSinaWeibo] = {appKey, appSecret, redirectUri};
}
void ShareKit::connectTencentWeibo(const std::string& appKey, const std::string& appSecret,
                                   const std::string& redirectUri) {
  keys_[kShareTypeTencentWeibo] = {appKey, appSecret, redirectUri};
}
void ShareKit::connectQZone(const std::string& appKey, const std::string& appSecret) {
  keys_[kShareTypeQQSpace] = {appKey, appSecret, {}};
}
void ShareKit::connectWeChat(const std::string& appId) {
  keys_[kShareTypeWeixiSession] = {appId, {}, {}};
}

// QQ shares the QQ zone keys; WeChat moments share the WeChat keys.
int ShareKit::keyPlatform(int platform) {
  if (platform == kShareTypeQQ) return kShareTypeQQSpace;
  if (platform == kShareTypeWeixiTimeline) return kShareTypeWeixiSession;
  return platform;
}

bool ShareKit::isConnected(int platform) const {
  auto it = keys_.find(keyPlatform(platform));
  // A connect call with an empty key does not count as connected.
  return it != keys_.end() && !it->second.key.empty();
}

void ShareKit::setLocalIdentity(int platform, SocialUser user, std::string token) {
  identities_[keyPlatform(platform)] = {std::move(user), std::move(token)};
}

std::optional<ShareKit::LocalIdentity> ShareKit::localIdentity(int platform) const {
  int p = keyPlatform(platform);
  if (auto it = identities_.find(p); it != identities_.end()) return it->second;
  auto keys = keys_.find(p);
  if (keys == keys_.end()) return std::nullopt;
  // A fixed identity per app key, so every run signs in as the same outside account.
  std::string digest = text::md5Hex(keys->second.key + ":" + std::to_string(p), false);
  LocalIdentity id;
  // Worked example: a digest starting "a3f0" gives 41968, and 41968 % 90000 + 10000 = 51968, so
  // the uid is "sina-51968". Four hex digits reach at most 65535, so the number lies in
  // 10000–75535 and always has five digits.
  id.user.uid = std::string(uidPrefix(p)) + "-" +
                std::to_string(10000 + std::stoul(digest.substr(0, 4), nullptr, 16) % 90000);
  // The nickname takes the uid's last four characters, "1968" in the example above.
  id.user.nickname = "影迷" + id.user.uid.substr(id.user.uid.size() - 4);
  // The token depends on key, secret and uid, so the same keys give the same token on every run.
  id.token = text::md5Hex(keys->second.key + ":" + keys->second.secret + ":" + id.user.uid, false);
  return id;
}

void ShareKit::grant(int platform, const SocialUser& user, const std::string& token) {
  store::CredentialDict item{
      {"uid", user.uid}, {"nickname", user.nickname}, {"access_token", token}};
  // Stored under the folded platform, so a grant for QQ also authorises QQ zone.
  store::CredentialStore::shared()->write(itemName(keyPlatform(platform)), item);
}

std::optional<SocialCredential> ShareKit::credential(int platform) const {
  auto item = store::CredentialStore::shared()->readDictionary(itemName(keyPlatform(platform)));
  // An item missing either its uid or its token counts as no credential.
  if (!item || (*item)["uid"].empty() || (*item)["access_token"].empty()) return std::nullopt;
  return SocialCredential{(*item)["uid"], (*item)["access_token"]};
}

bool ShareKit::hasAuthorized(int platform) const { return credential(platform).has_value(); }

void ShareKit::cancelAuthorize(int platform) {
  // Removes the folded platform's item, so cancelling QQ also cancels QQ zone.
  store::CredentialStore::shared()->remove(itemName(keyPlatform(platform)));
}

void ShareKit::getUserInfo(int platform, UserInfoHandler handler) {
  RG_ASSERT_MAIN_THREAD();
  // Answers sent through this wrapper are posted to the main run loop, so none of them reaches the
  // handler during the getUserInfo call.
  auto answer = [handler](std::optional<SocialUser> user, std::optional<Error> error) {
    RunLoop::main().post([handler, user, error] {
      if (handler) handler(user.has_value(), user, error);
    });
  };
  if (!isConnected(platform)) {
    answer(std::nullopt, Error(kShareErrorDomain, kShareErrorNotConnected, "分享平台尚未配置"));
    return;
  }
  // A stored credential answers at once, before refusal or the service is checked, so an
  // authorised platform is not asked again.
  if (auto item = store::CredentialStore::shared()->readDictionary(itemName(keyPlatform(platform)));
      item && !(*item)["uid"].empty() && !(*item)["access_token"].empty()) {
    answer(SocialUser{(*item)["uid"], (*item)["nickname"]}, std::nullopt);
    return;
  }
  if (userRefuses_) {
    answer(std::nullopt, Error(kShareErrorDomain, kShareErrorNotGranted, "用户取消授权"));
    return;
  }
  // isConnected has passed by now, so a keys entry exists and localIdentity returns a value.
  auto local = [this, platform, answer] {
    auto id = localIdentity(platform);
    grant(platform, id->user, id->token);
    answer(id->user, std::nullopt);
  };
  if (serviceUrl_.empty()) {
    local();
    return;
  }
  // The form carries the folded platform number and its app key; QQ sends platform 6 with the QQ
  // zone key.
  auto request = net::formPost(serviceUrl_,
                               {{"platform", std::to_string(keyPlatform(platform))},
                                {"app_key", keys_[keyPlatform(platform)].key}},
                               20);
  // An answer past kMaxAnswerBytes reaches the callback as an HTTP-layer error, as ShareKitTest
  // checks.
  request.maxAnswerBytes = kMaxAnswerBytes;
  net::HttpClient::shared().sendAsync(
      request,
      [this, platform, handler, local](std::optional<net::HttpResponse> response, OptError error) {
        if (response && response->status == 404) {  // no such service: the local stand-in grants
          local();
          return;
        }
        if (error || !response || response->status < 200 || response->status > 299) {
          // The client's own error is passed on unchanged; only a bad status with no error becomes
          // kShareErrorService.
          Error e =
              error ? *error : Error(kShareErrorDomain, kShareErrorService, "授权服务暂时不可用");
          if (handler) handler(false, std::nullopt, e);
          return;
        }
        auto json = json::parse(response->body);
        // JSON that cannot be parsed yields an empty uid and token, and so the same error as a
        // missing field.
        std::string uid = json ? (*json)["uid"].asString() : "",
                    token = json ? (*json)["access_token"].asString() : "";
        if (uid.empty() || token.empty()) {
          if (handler)
            handler(false, std::nullopt,
                    Error(kShareErrorDomain, kShareErrorService, "授权服务应答无效"));
          return;
        }
        SocialUser user{uid, (*json)["nickname"].asString()};
        grant(platform, user, token);
        if (handler) handler(true, user, std::nullopt);
      },
      false);
}

void ShareKit::share(const ShareContent& content, const std::vector<int>& platforms,
                     ShareHandler handler) {
  for (int p : platforms) {
    bool ok = isConnected(p);
    // Only connected platforms are recorded, but each platform gets its own posted answer, in the
    // order given.
    if (ok) shared_.push_back({p, content});
    RunLoop::main().post([handler, p, ok] {
      if (!handler) return;
      if (ok)
        handler(p, ShareState::Success, std::nullopt);
      else
        handler(p, ShareState::Fail,
                Error(kShareErrorDomain, kShareErrorNotConnected, "分享平台尚未配置"));
    });
  }
}

void ShareKit::reset() {
  // Removes the credential items under the four folded numbers the connect calls use, then assigns
  // a fresh ShareKit, which clears keys, identities, the service URL and refusal.
  for (int p :
       {kShareTypeSinaWeibo, kShareTypeTencentWeibo, kShareTypeQQSpace, kShareTypeWeixiSession})
    store::CredentialStore::shared()->remove(itemName(p));
  *this = ShareKit();
}

}  // namespace rg::kits
