#pragma once
// The WeChat kit stand-in: registration with the application id and the handling of addresses
// that WeChat would send back ("<app id>://…"). Nothing is ever opened from here.
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace rg::kits {

class WeChatKitDelegate {
 public:
  virtual ~WeChatKitDelegate() = default;
  // A request or response carried by an address; the application answers neither today.
  virtual void onReq(const ValueDict&) {}
  virtual void onResp(const ValueDict&) {}
};

class WeChatKit {
 public:
  static WeChatKit& shared();
  void registerApp(const std::string& appId) { appId_ = appId; }
  const std::string& appId() const { return appId_; }
  // The stand-in has no WeChat application; tests may pretend one is installed.
  bool isWXAppInstalled() const { return installed_; }
  void setInstalledForTesting(bool installed) { installed_ = installed; }

  // Addresses of the registered application id only ("wx…://pay/?returnKey=…&ret=0"): the
  // query becomes the response given to the delegate; YES when the address was ours.
  bool handleOpenURL(const std::string& url, const std::shared_ptr<WeChatKitDelegate>& delegate);
  void reset() { *this = WeChatKit(); }

 private:
  std::string appId_;
  bool installed_ = false;
};

}  // namespace rg::kits
