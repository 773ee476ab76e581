/*
 * Runs the sandbox inside the test process, with its data file in a test's folder. Requests that
 * the shared HTTP client sends to the configured address are rewritten onto the sandbox's own base
 * URL, then passed to the real curl transport. The transport records every URL it sends, guarded
 * by a mutex, so tests can count the requests that reached given paths. A fixture starts the
 * sandbox, then redirects the client to it. Teardown runs in the reverse order: it drains the run
 * loop, detaches the transport, destroys the sandbox and only then removes the folder.
 */
#include "sandbox/testing/SandboxTestSupport.h"

namespace rg::sandbox::testing {

RedirectingTransport::RedirectingTransport(std::string base)
    : base_(std::move(base)),
      inner_(std::dynamic_pointer_cast<net::StreamingHttpTransport>(net::makeCurlTransport())) {}

net::HttpRequest RedirectingTransport::redirected(const net::HttpRequest& request) {
  net::HttpRequest r = request;
  const std::string configured = kConfiguredAddress;
  if (r.url.rfind(configured, 0) == 0) r.url = base_ + r.url.substr(configured.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every request is recorded in send order, whether or not it was rewritten.
    urls_.push_back(r.url);
  }
  return r;
}

std::optional<net::HttpResponse> RedirectingTransport::send(const net::HttpRequest& request,
                                                            Error* error,
                                                            const std::atomic<bool>* cancelled) {
  return inner_->send(redirected(request), error, cancelled);
}

std::optional<net::HttpResponse> RedirectingTransport::sendStreaming(
    const net::HttpRequest& request, Error* error, const std::atomic<bool>* cancelled,
    const Streaming& streaming) {
  return inner_->sendStreaming(redirected(request), error, cancelled, streaming);
}

std::vector<std::string> RedirectingTransport::urls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so callers can iterate over it without holding the mutex.
  return urls_;
}

size_t RedirectingTransport::countContaining(const std::string& part) const {
  size_t n = 0;
  // Counts substring matches over that snapshot. For example, with the URLs ".../seats" and
  // ".../seats/3", countContaining("seats") returns 2.
  for (const auto& u : urls())
    if (u.find(part) != std::string::npos) ++n;
  return n;
}

std::unique_ptr<Sandbox> startSandbox(const std::string& folder, SandboxOptions options) {
  options.dataFile = folder + "/sandbox.db";
  auto sandbox = std::make_unique<Sandbox>(options);
  // Port 0 asks for any free port. A result of zero or less means the sandbox could not listen, so
  // the caller gets nullptr.
  if (sandbox->start(0) <= 0) return nullptr;
  return sandbox;
}

std::shared_ptr<RedirectingTransport> redirectTo(const Sandbox& sandbox) {
  auto transport = std::make_shared<RedirectingTransport>(sandbox.baseUrl());
  // Replaces the transport of the process-wide client, so every later request goes through this
  // redirect until the transport is reset.
  net::HttpClient::shared().setTransport(transport);
  return transport;
}

void SandboxFolderTest::TearDown() {
  // Queued callbacks run first, while the sandbox and transport still exist. The sandbox then
  // stops before the base class removes the folder that holds its data file.
  RunLoop::main().drain();
  stopSandbox();
  DataFolderTest::TearDown();
}

void SandboxFolderTest::startSandbox(SandboxOptions options) {
  sandbox = testing::startSandbox(root, std::move(options));
  // On failure, ASSERT_TRUE returns only from this helper and leaves transport unset. The calling
  // test keeps running unless it checks for a fatal failure.
  ASSERT_TRUE(sandbox) << "the sandbox did not start";
  transport = redirectTo(*sandbox);
}

void SandboxFolderTest::stopSandbox() {
  // The client is detached first, so no request reaches the redirecting transport after the
  // sandbox is gone.
  net::HttpClient::shared().setTransport(nullptr);
  transport.reset();
  sandbox.reset();
}

}  // namespace rg::sandbox::testing
