/*
 * FolderTest gives each test its own folder under the temp directory, named from the process id
 * and the test name, and points data paths and preferences there. startSandbox starts a sandbox on
 * a port the sandbox picks and installs a RedirectingTransport as the shared client's transport.
 * That transport rewrites the configured prefix to the sandbox's base and records each URL it
 * sends, so tests can count requests. TearDown drains the main loop before it unsets the transport
 * and deletes the folder.
 */
#pragma once
// Test support: a fresh data folder, local store and image cache per test, and a transport that
// sends the configured sandbox address (127.0.0.1:8765) to a sandbox started on a free port.
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageLoader.h"
#include "sandbox/Sandbox.h"

namespace contenttest {

class RedirectingTransport final : public rg::net::HttpTransport {
 public:
  explicit RedirectingTransport(std::string base) : base_(std::move(base)), inner_(rg::net::makeCurlTransport()) {}
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error* error,
                                            const std::atomic<bool>* cancelled) override {
    rg::net::HttpRequest r = request;
    const std::string configured = "http://127.0.0.1:8765";
    if (r.url.rfind(configured, 0) == 0) r.url = base_ + r.url.substr(configured.size());
    {
      // The lock lets urls() read the log while sends are writing to it.
      std::lock_guard<std::mutex> lock(mutex_);
      urls_.push_back(r.url);
    }
    return inner_->send(r, error, cancelled);
  }
  std::vector<std::string> urls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy is returned, so callers read it outside the lock.
    return urls_;
  }
  // This is a substring match, so one part can count URLs of several kinds.
  size_t countContaining(const std::string& part) const {
    size_t n = 0;
    for (const auto& u : urls())
      if (u.find(part) != std::string::npos) ++n;
    return n;
  }

 private:
  std::string base_;
  std::shared_ptr<rg::net::HttpTransport> inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
};

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rg::RunLoop::main();
    root = (std::filesystem::temp_directory_path() /
            ("content-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    // Removes leftovers from an earlier run with the same pid and test name before the folder is
    // created again.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    rg::paths::setDataRootForTesting(root);
    rg::Preferences::resetStandard(root + "/preferences.json");
    rg::net::ImageLoader::shared().clear();
  }
  void TearDown() override {
    // Pending main-loop work runs before the transport and folder it may use are removed.
    rg::RunLoop::main().drain();
    rg::net::HttpClient::shared().setTransport(nullptr);
    rg::net::ImageLoader::shared().clear();
    std::filesystem::remove_all(root);
  }
  void startSandbox() {
    rg::sandbox::SandboxOptions options;
    options.dataFile = root + "/sandbox.db";
    sandbox = std::make_unique<rg::sandbox::Sandbox>(options);
    ASSERT_GT(sandbox->start(0), 0);
    transport = std::make_shared<RedirectingTransport>(sandbox->baseUrl());
    rg::net::HttpClient::shared().setTransport(transport);
  }
  bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return rg::RunLoop::main().runUntil(condition, seconds);
  }
  std::string root;
  std::unique_ptr<rg::sandbox::Sandbox> sandbox;
  std::shared_ptr<RedirectingTransport> transport;
};

}  // namespace contenttest
