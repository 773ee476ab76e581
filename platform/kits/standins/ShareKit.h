#pragma once
// The sharing and social sign-in kit stand-in. Authorising a platform asks the configured
// authorisation service (the sandbox's, when it has one) and otherwise a local stand-in that
// grants a fixed identity per platform; shares are recorded, not sent anywhere.
// Access tokens live in the credential store only. Main thread only; answers come on the main
// run loop.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace rg::kits {

// Each platform by the number the sign-in and share screens pass to the kit.
enum SharePlatform : int {
  kShareTypeSinaWeibo = 1,
  kShareTypeTencentWeibo = 2,
  kShareTypeQQSpace = 6,
  kShareTypeWeixiSession = 22,
  kShareTypeWeixiTimeline = 23,
  kShareTypeQQ = 24,
};

inline constexpr const char* kShareErrorDomain = "RGShareErrorDomain";
enum ShareErrorCode : int {
  kShareErrorNotConnected = -1,  // the platform was never connected with its keys
  kShareErrorNotGranted = -103,  // the user refused the authorisation
  kShareErrorService = -104,     // the authorisation service failed or answered nonsense
};

struct SocialUser {
  std::string uid;
  std::string nickname;
};

struct SocialCredential {
  std::string uid;
  std::string token;  // the access token; never logged
};

struct ShareContent {
  std::string content, title, description, url, imagePath;
  int mediaType = 0;  // 0 text, 1 web link
};

enum class ShareState { Success, Fail, Cancel };

struct ShareRecord {
  int platform = 0;
  ShareContent content;
};

class ShareKit {
 public:
  static ShareKit& shared();

  void registerApp(const std::string& appKey);
  const std::string& appKey() const { return appKey_; }
  void connectSinaWeibo(const std::string& appKey, const std::string& appSecret,
                        const std::string& redirectUri);
  void connectTencentWeibo(const std::string& appKey, const std::string& appSecret,
                           const std::string& redirectUri);
  // QQ zone and QQ (both served by the QQ keys).
  void connectQZone(const std::string& appKey, const std::string& appSecret);
  // WeChat friends and moments.
  void connectWeChat(const std::string& appId);
  bool isConnected(int platform) const;

  // The authorisation service: POST form {"platform","app_key"}, JSON answer {"uid","nickname",
  // "access_token"}. Empty, or a 404 answer: the local stand-in decides.
  void setAuthorizationServiceURL(std::string url) { serviceUrl_ = std::move(url); }
  // The most an answer of the authorisation service can be: an identity and a token.
  static constexpr int64_t kMaxAnswerBytes = int64_t{32} << 10;
  // The identity the local stand-in grants for a platform (default: derived from its app key).
  void setLocalIdentity(int platform, SocialUser user, std::string token);

  // Authorises when needed, then answers the user; one call of the handler on the main thread.
  using UserInfoHandler =
      std::function<void(bool ok, std::optional<SocialUser>, std::optional<Error>)>;
  void getUserInfo(int platform, UserInfoHandler handler);
  std::optional<SocialCredential> credential(int platform) const;
  bool hasAuthorized(int platform) const;
  void cancelAuthorize(int platform);

  // Records each share and answers Success per platform (Fail for a platform not connected).
  using ShareHandler = std::function<void(int platform, ShareState, std::optional<Error>)>;
  void share(const ShareContent& content, const std::vector<int>& platforms, ShareHandler handler);
  const std::vector<ShareRecord>& sharedRecords() const { return shared_; }

  // Tests: the user refuses the next authorisations.
  void setUserRefuses(bool refuses) { userRefuses_ = refuses; }
  void reset();

 private:
  struct Keys {
    std::string key, secret, redirect;
  };
  struct LocalIdentity {
    SocialUser user;
    std::string token;
  };
  static int keyPlatform(int platform);
  void grant(int platform, const SocialUser& user, const std::string& token);
  std::optional<LocalIdentity> localIdentity(int platform) const;

  std::string appKey_;
  std::string serviceUrl_;
  std::map<int, Keys> keys_;
  std::map<int, LocalIdentity> identities_;
  std::vector<ShareRecord> shared_;
  bool userRefuses_ = false;
};

}  // namespace rg::kits
