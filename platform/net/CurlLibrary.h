#pragma once
// libcurl, opened through the loader rather than linked, and initialised on a thread of its own
// (CurlLibrary.cpp says why; HttpLibrary.h says when it opens). Private to rg_net.
#include <curl/curl.h>

#include <functional>
#include <string>

namespace rg::net {

struct CurlLibrary {
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_reset) easyReset = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&curl_getdate) getdate = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) urlSet = nullptr;
  decltype(&curl_url_get) urlGet = nullptr;
  decltype(&curl_url_cleanup) urlCleanup = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_multi_init) multiInit = nullptr;
  decltype(&curl_multi_setopt) multiSetopt = nullptr;
  decltype(&curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&curl_multi_socket_action) multiSocketAction = nullptr;
  decltype(&curl_multi_info_read) multiInfoRead = nullptr;
  decltype(&curl_share_init) shareInit = nullptr;
  decltype(&curl_share_setopt) shareSetopt = nullptr;
  // Empty once the library is open, every function found and the library initialised.
  std::string error;

  bool ready() const { return error.empty(); }
};

// Any thread; waits until the library is open and initialised (opening it if nothing has yet).
const CurlLibrary& curlLibrary();

// Any thread, never waits: whether the opening is over (curlLibrary() then answers at once).
bool curlLibraryIsOpen();

// Main thread, never waits: runs `then` on the main thread once the opening is over, at once when
// it is. An opening not yet under way starts when the main loop is next idle (RunLoop::whenIdle),
// so a transfer asked for while the first screen is made does not hold up its first frame.
void whenCurlLibraryOpen(std::function<void()> then);

}  // namespace rg::net
