#include "platform/net/CurlLibrary.h"

#include "platform/foundation/SharedLibrary.h"

namespace rg::net {

namespace {

const CurlLibrary& load() {
  static const CurlLibrary loaded = [] {
    CurlLibrary c;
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
    c.error = lib.error();
    // Once, before any other call into the library (the static's initialisation is guarded).
    if (c.error.empty() && globalInit && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      c.error = "libcurl could not be initialised";
    return c;
  }();
  return loaded;
}

// Opened and initialised at start, before any worker thread: the crypto library's exit handler
// then runs after the worker pool is joined, so a worker's crypto state is freed as its thread
// ends. Initialising the crypto library alone at start is not enough: libcurl, initialised later
// on a worker, left a worker's crypto state behind at exit (a leak the sanitizer reports).
[[maybe_unused]] const bool g_openedAtStart = (load(), true);

}  // namespace

const CurlLibrary& curlLibrary() { return load(); }

}  // namespace rg::net
