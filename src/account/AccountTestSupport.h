/*
 * Test scaffolding for the account code. Each test gets its own data root under the temporary
 * directory, a fresh preferences file and an in-memory credential store. A test that needs the
 * server calls `startSandbox`, which starts a sandbox on a free port and installs a transport that
 * rewrites the configured prefix to that port. `TearDown` undoes all of this in a set order: it
 * drains the main run loop, removes the transport, stops the sandbox, and finally deletes the
 * files.
 */
#pragma once
// A fresh preferences file and in-memory credential store per test, and a transport that sends
// the configured sandbox address (127.0.0.1:8765) to a sandbox started on a free port.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/store/CredentialStore.h"
#include "sandbox/Sandbox.h"

namespace accounttest {

class RedirectingTransport final : public rg::net::HttpTransport {
 public:
  explicit RedirectingTransport(std::string base) : base_(std::move(base)), inner_(rg::net::makeCurlTransport()) {}
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error* error,
                                            const std::atomic<bool>* cancelled) override {
    rg::net::HttpRequest r = request;
    const std::string configured = "http://127.0.0.1:8765";
    // A prefix test: only URLs that begin with the configured origin are rewritten. For example,
    // "<configured>/phone?a=1" becomes base_ + "/phone?a=1". Any other URL goes out unchanged.
    if (r.url.rfind(configured, 0) == 0) r.url = base_ + r.url.substr(configured.size());
    return inner_->send(r, error, cancelled);
  }

 private:
  std::string base_;
  std::shared_ptr<rg::net::HttpTransport> inner_;
};

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rg::RunLoop::main();
    // The process id and the test name make the directory unique across parallel runs and across
    // tests, so no test sees another's files.
    root = (std::filesystem::temp_directory_path() /
            ("account-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    // Clears whatever an earlier run with the same id and name left behind, before the directory
    // is created again.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    rg::paths::setDataRootForTesting(root);
    rg::Preferences::resetStandard(root + "/preferences.json");
    rg::store::CredentialStore::setShared(rg::store::CredentialStore::makeInMemory());
  }
  void TearDown() override {
    // Pending main-loop work runs while the transport and sandbox still exist. Only after that are
    // they removed, and then the files are deleted.
    rg::RunLoop::main().drain();
    rg::net::HttpClient::shared().setTransport(nullptr);
    sandbox.reset();
    std::filesystem::remove_all(root);
  }
  void startSandbox() {
    rg::sandbox::SandboxOptions options;
    options.dataFile = root + "/sandbox.db";
    sandbox = std::make_unique<rg::sandbox::Sandbox>(options);
    // Port 0 lets the sandbox pick a free port. If start fails, the assertion returns from this
    // method, so no redirecting transport is installed.
    ASSERT_GT(sandbox->start(0), 0);
    rg::net::HttpClient::shared().setTransport(std::make_shared<RedirectingTransport>(sandbox->baseUrl()));
  }
  bool waitFor(const std::function<bool()>& condition, double seconds = 15) {
    // Runs the main loop until the condition holds or the time runs out, and returns runUntil's
    // answer.
    return rg::RunLoop::main().runUntil(condition, seconds);
  }
  std::string root;
  std::unique_ptr<rg::sandbox::Sandbox> sandbox;
};

}  // namespace accounttest
