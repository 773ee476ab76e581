#include "platform/net/CurlLibrary.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/net/HttpLibrary.h"

namespace rg::net {

namespace {

void open(CurlLibrary& c) {
  // libcurl initialises the crypto library: opened through its own facility first, its exit
  // comes after the worker pool's (Crypto.h).
  crypto::open();
  SharedLibrary lib("libcurl.so.4");
  decltype(&curl_global_init) globalInit = nullptr;
  lib.bind("curl_global_init", globalInit);
  lib.bind("curl_easy_init", c.easyInit);
  lib.bind("curl_easy_setopt", c.easySetopt);
  lib.bind("curl_easy_getinfo", c.easyGetinfo);
  lib.bind("curl_easy_perform", c.easyPerform);
  lib.bind("curl_easy_reset", c.easyReset);
  lib.bind("curl_easy_cleanup", c.easyCleanup);
  lib.bind("curl_easy_strerror", c.easyStrerror);
  lib.bind("curl_slist_append", c.slistAppend);
  lib.bind("curl_slist_free_all", c.slistFreeAll);
  lib.bind("curl_getdate", c.getdate);
  lib.bind("curl_url", c.url);
  lib.bind("curl_url_set", c.urlSet);
  lib.bind("curl_url_get", c.urlGet);
  lib.bind("curl_url_cleanup", c.urlCleanup);
  lib.bind("curl_free", c.free);
  lib.bind("curl_multi_init", c.multiInit);
  lib.bind("curl_multi_setopt", c.multiSetopt);
  lib.bind("curl_multi_cleanup", c.multiCleanup);
  lib.bind("curl_multi_add_handle", c.multiAddHandle);
  lib.bind("curl_multi_remove_handle", c.multiRemoveHandle);
  lib.bind("curl_multi_socket_action", c.multiSocketAction);
  lib.bind("curl_multi_info_read", c.multiInfoRead);
  lib.bind("curl_share_init", c.shareInit);
  lib.bind("curl_share_setopt", c.shareSetopt);
  c.error = lib.error();
  // Once, before any other call into the library.
  if (c.error.empty() && globalInit && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    c.error = "libcurl could not be initialised";
}

// The library is opened and initialised on a short-lived thread of its own, never on a worker:
// the thread-local state that initialisation leaves is freed when that thread ends, where a
// worker would keep it until the process exits. Waiting for it joins the thread.
class Opening {
 public:
  // A process ending before first use still lets the opening finish.
  ~Opening() {
    std::lock_guard lock(joining_);
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    std::call_once(started_, [this] {
      try {
        thread_ = std::thread([this] {
          open(*library_);
          opened();
        });
      } catch (const std::system_error&) {
        open(*library_);  // no thread to be had: open it here
        opened();
      }
    });
  }

  bool isOpen() const { return open_.load(std::memory_order_acquire); }

  // Main thread.
  void whenOpen(std::function<void()> then) {
    if (isOpen()) return then();
    waiting_->push_back(std::move(then));
    // Each time, since a test's loop reset drops what was kept for the idle moment.
    RunLoop::main().whenIdle([this] { start(); });
  }

  const CurlLibrary& wait() {
    if (!finished_.load(std::memory_order_acquire)) {
      std::lock_guard lock(joining_);
      if (thread_.joinable()) thread_.join();
      finished_.store(true, std::memory_order_release);
    }
    return *library_;
  }

 private:
  // What waits for the library is run on the main thread once it is open.
  void opened() {
    open_.store(true, std::memory_order_release);
    RunLoop::main().post([this] {
      auto waiting = std::move(*waiting_);
      waiting_->clear();
      for (auto& then : waiting) then();
    });
  }

  std::once_flag started_;
  std::thread thread_;
  std::mutex joining_;
  std::atomic<bool> finished_{false};  // joined
  std::atomic<bool> open_{false};      // opened, whether or not it could be
  // Never freed: transfers still under way as the process exits may read it.
  CurlLibrary* library_ = new CurlLibrary;
  // Main thread; never freed either: what still waits as the process ends is dropped with it,
  // its captures never released in the middle of the exit.
  std::vector<std::function<void()>>* waiting_ = new std::vector<std::function<void()>>;
};

Opening& opening() {
  static Opening o;
  return o;
}

}  // namespace

void startOpeningHttpLibrary() { opening().start(); }

bool curlLibraryIsOpen() { return opening().isOpen(); }

void whenCurlLibraryOpen(std::function<void()> then) { opening().whenOpen(std::move(then)); }

const CurlLibrary& curlLibrary() {
  Opening& o = opening();
  o.start();
  return o.wait();
}

}  // namespace rg::net
