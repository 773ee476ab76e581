#pragma once
// A fresh data folder, preferences file and in-memory credential store per test.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/CredentialStore.h"

namespace rg::kits::testsupport {

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main();  // this thread is the main thread
    RunLoop::main().resetForTesting();
    root = (std::filesystem::temp_directory_path() /
            ("standins-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    paths::setDataRootForTesting(root);
    Preferences::resetStandard(root + "/preferences.json");
    store::CredentialStore::setShared(store::CredentialStore::makeInMemory());
  }
  void TearDown() override {
    RunLoop::main().drain();
    RunLoop::main().resetForTesting();
    std::filesystem::remove_all(root);
  }
  // Runs main-queue tasks until the condition holds (answers from worker threads included).
  bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return RunLoop::main().runUntil(condition, seconds);
  }
  std::string root;
};

}  // namespace rg::kits::testsupport
