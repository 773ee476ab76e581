#pragma once
// The application object: windows, the URL opener, badge, idle timer, network activity
// indicator, status-bar style, termination; the delegate the application class implements.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace rg {

// The system version the platform reports.
inline constexpr double kSystemVersion = 8.0;
inline constexpr const char* kSystemVersionText = "8.0";

// What a push that asked for fetching brought.
enum class BackgroundFetchResult { NewData, NoData, Failed };

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(const ValueDict&) { return true; }
  virtual void applicationWillResignActive() {}
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationWillTerminate() {}
  virtual bool openURL(const std::string& /*url*/, const std::string& /*sourceApplication*/,
                       const Value& /*annotation*/) {
    return false;
  }
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::string&) {}
  virtual void didFailToRegisterForRemoteNotificationsWithError(const std::string&) {}
  virtual void didReceiveRemoteNotification(const ValueDict&) {}
  // A push that asks for fetching: the completion is told what came. Unless the delegate takes
  // it, it goes to the plain form and nothing new is reported.
  virtual void didReceiveRemoteNotification(
      const ValueDict& notification,
      const std::function<void(BackgroundFetchResult)>& completionHandler) {
    didReceiveRemoteNotification(notification);
    if (completionHandler) completionHandler(BackgroundFetchResult::NoData);
  }
  virtual void didReceiveLocalNotification(const ValueDict&) {}
  virtual void didRegisterUserNotificationSettings(const ValueDict& /*settings*/) {}
  // The action chosen on a notification; the completion is the delegate's to call.
  virtual void handleActionWithIdentifier(const std::string& /*identifier*/,
                                          const ValueDict& /*notification*/, bool /*remote*/,
                                          const std::function<void()>& /*completionHandler*/) {}
  std::shared_ptr<Window> window;
};

class Application {
 public:
  static Application& shared();

  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  std::shared_ptr<Window> keyWindow() const { return Window::keyWindow(); }
  // The delegate's window, else the key window: where what belongs to no screen (a toast) goes.
  std::shared_ptr<Window> window() const {
    return delegate_ && delegate_->window ? delegate_->window : Window::keyWindow();
  }

  // Only http, https and tel addresses are handed on, to the opener hook (the desktop's opener in
  // the application, a recorder in tests); never through a shell. Other schemes answer false.
  bool openURL(const std::string& url);
  // http, https, tel and the schemes registered here (kits register theirs).
  bool canOpenURL(const std::string& url) const;
  void registerURLScheme(const std::string& scheme);
  using Opener = std::function<bool(const std::string& url)>;
  void setOpener(Opener opener) { opener_ = std::move(opener); }

  int applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(int n) { badge_ = n; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
  bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
  StatusBarStyle statusBarStyle() const;  // the key window's visible screen's preference unless set
  void setStatusBarStyle(StatusBarStyle s, bool animated = false);
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
  void cancelAllLocalNotifications() {}

  // Ends the process with `status` after ending the run (tests set a hook instead).
  void terminate(int status = 0);
  // Ends the run as the phone ends a running application: to the background first when it is in
  // front, then the termination event; once per launch. Closing the window, a termination
  // signal and the end of a headless run come here, so the delegate can save what is pending.
  void endRun();
  void setTerminateHook(std::function<void(int)> hook) { terminateHook_ = std::move(hook); }

  // Launch and state changes, as the process entry and the window shell report them.
  bool launch(std::shared_ptr<ApplicationDelegate> delegate, const ValueDict& options = {});
  void enterBackground();
  void enterForeground();
  void handleOpenURL(const std::string& url, const std::string& sourceApplication = {});

  // Back to defaults (tests).
  void reset();

 private:
  std::shared_ptr<ApplicationDelegate> delegate_;
  Opener opener_;
  std::function<void(int)> terminateHook_;
  std::vector<std::string> schemes_;
  int badge_ = 0;
  bool inBackground_ = false, ended_ = false;
  bool idleTimerDisabled_ = false, networkActivity_ = false, statusBarHidden_ = false;
  std::optional<StatusBarStyle> statusBarStyle_;
};

}  // namespace rg
