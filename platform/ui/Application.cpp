/*
 * Implements the shared application object. It filters web and phone addresses by scheme before
 * they reach an opener, works out the status-bar style, and forwards launch, background,
 * foreground and termination events to the delegate. `shared()` creates one function-local
 * instance and registers its `reset()` with the shared-instance reset registry the first time it
 * is called. `launch` clears the `ended_` flag and `endRun` sets it, so the termination sequence
 * runs at most once per launch. `terminate` always goes through `endRun` before calling the hook
 * or exiting.
 */
#include "platform/ui/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"

extern char** environ;

namespace rg {
namespace {

std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  // Lowercased before the character check, so callers compare against lowercase names only.
  std::string scheme = text::lower(url.substr(0, colon));
  for (char c : scheme)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return {};
  return scheme;
}

// The desktop's opener, started directly (no shell) with the address as its only argument.
bool desktopOpen(const std::string& url) {
  // No dialler exists here, so the address is only logged, and true is returned so the caller
  // treats it as handled.
  if (schemeOf(url) == "tel") {
    log("INFO", "dialling is not available on this machine: " + url);
    return true;
  }
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  // `posix_spawnp` searches PATH for the program and passes the address as one argv entry, so
  // nothing parses it as a command line; a non-zero result means the process was never started.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0) {
    log("WARN", "no desktop opener for " + url);
    return false;
  }
  // The detached thread reaps the child so it does not linger as a zombie, and the caller returns
  // without waiting for the opener to finish.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace

Application& Application::shared() {
  static Application app;
  // The comma expression makes the registration part of the static's one-time initialisation, so
  // the reset is registered only on the first call.
  static const bool registered = (registerSharedReset("Application", [] { app.reset(); }), true);
  (void)registered;
  return app;
}

bool Application::openURL(const std::string& url) {
  std::string scheme = schemeOf(url);
  // Schemes added through `registerURLScheme` are refused here too; they only change what
  // `canOpenURL` answers.
  if (scheme != "http" && scheme != "https" && scheme != "tel") {
    log("WARN", "refused to open an address with scheme \"" + scheme + "\"");
    return false;
  }
  // An installed opener hook replaces the desktop opener entirely.
  return opener_ ? opener_(url) : desktopOpen(url);
}

bool Application::canOpenURL(const std::string& url) const {
  std::string scheme = schemeOf(url);
  if (scheme == "http" || scheme == "https" || scheme == "tel") return true;
  // The empty check keeps addresses that `schemeOf` rejected from matching an empty scheme that
  // may have been registered.
  return !scheme.empty() && std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
}

void Application::registerURLScheme(const std::string& scheme) {
  std::string s = text::lower(scheme);
  // Stored lowercased and without duplicates, matching the lowercase output of `schemeOf`.
  if (std::find(schemes_.begin(), schemes_.end(), s) == schemes_.end()) schemes_.push_back(s);
}

StatusBarStyle Application::statusBarStyle() const {
  if (statusBarStyle_) return *statusBarStyle_;
  auto w = Window::keyWindow();
  auto root = w ? w->rootViewController() : nullptr;
  if (!root) return StatusBarStyle::Default;
  auto vc = root;
  while (vc->presentedViewController()) vc = vc->presentedViewController();
  return vc->preferredStatusBarStyle();
}

void Application::setStatusBarStyle(StatusBarStyle s, bool) { statusBarStyle_ = s; }

void Application::terminate(int status) {
  // Runs first so the delegate gets its background and termination events even when the hook or
  // exit follows.
  endRun();
  if (terminateHook_)
    terminateHook_(status);
  else
    std::exit(status);
}

void Application::endRun() {
  if (!delegate_ || ended_) return;
  // A run ended while in front first passes through the background events, as the phone does.
  if (!inBackground_) enterBackground();
  ended_ = true;
  delegate_->applicationWillTerminate();
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const ValueDict& options) {
  delegate_ = std::move(delegate);
  // Cleared before the null check, so a failed launch also leaves the flags fresh.
  inBackground_ = ended_ = false;
  if (!delegate_) return false;
  bool ok = delegate_->didFinishLaunchingWithOptions(options);
  delegate_->applicationDidBecomeActive();
  return ok;
}

void Application::enterBackground() {
  if (!delegate_) return;
  inBackground_ = true;
  delegate_->applicationWillResignActive();
  delegate_->applicationDidEnterBackground();
}

void Application::enterForeground() {
  if (!delegate_) return;
  inBackground_ = false;
  delegate_->applicationWillEnterForeground();
  delegate_->applicationDidBecomeActive();
}

void Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
  if (delegate_) delegate_->openURL(url, sourceApplication, {});
}

void Application::reset() {
  delegate_.reset();
  opener_ = nullptr;
  terminateHook_ = nullptr;
  schemes_.clear();
  badge_ = 0;
  inBackground_ = ended_ = false;
  idleTimerDisabled_ = networkActivity_ = statusBarHidden_ = false;
  statusBarStyle_.reset();
}

}  // namespace rg
