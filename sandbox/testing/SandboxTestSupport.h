#pragma once
// Tests against the sandbox in-process: one started on a free port with its data file in the
// test's folder, and the shared HTTP client's requests for the address the application is
// configured with (http://127.0.0.1:8765) sent to that port instead.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/StreamingTransport.h"
#include "platform/testing/DataFolderTest.h"
#include "sandbox/Sandbox.h"

namespace rg::sandbox::testing {

// Where resources/AppConfig places the sandbox.
inline constexpr const char* kConfiguredAddress = "http://127.0.0.1:8765";

// Sends requests for the configured address to `base` over the real transport, and keeps the
// address of every request it sent. Downloads stream through it as through the real transport,
// so their progress shows as the bytes arrive.
class RedirectingTransport final : public net::StreamingHttpTransport {
 public:
  explicit RedirectingTransport(std::string base);
  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override;
  std::optional<net::HttpResponse> sendStreaming(const net::HttpRequest& request, Error* error,
                                                 const std::atomic<bool>* cancelled,
                                                 const Streaming& streaming) override;
  std::vector<std::string> urls() const;
  // How many requests went to an address containing `part`.
  size_t countContaining(const std::string& part) const;

 private:
  net::HttpRequest redirected(const net::HttpRequest& request);
  std::string base_;
  std::shared_ptr<net::StreamingHttpTransport> inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
};

// A sandbox listening on a free port of 127.0.0.1 whose data file is `folder`/sandbox.db
// (seeded on this first start); nothing when it cannot listen.
std::unique_ptr<Sandbox> startSandbox(const std::string& folder, SandboxOptions options = {});
// Points the shared HTTP client at `sandbox` through a RedirectingTransport, which it answers.
std::shared_ptr<RedirectingTransport> redirectTo(const Sandbox& sandbox);

// A fresh data folder per test (rg::testing::DataFolderTest) and, on request, a sandbox in it
// that the shared HTTP client reaches at the configured address.
class SandboxFolderTest : public rg::testing::DataFolderTest {
 protected:
  void TearDown() override;
  // Starts the sandbox (the test fails when it cannot) and redirects the shared client to it.
  void startSandbox(SandboxOptions options = {});
  // The shared client back to its own transport, then the sandbox stopped (before its folder goes).
  void stopSandbox();

  std::unique_ptr<Sandbox> sandbox;
  std::shared_ptr<RedirectingTransport> transport;  // none until startSandbox()
};

}  // namespace rg::sandbox::testing
