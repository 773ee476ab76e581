#pragma once
// A test that starts from nothing: its own data folder (removed again afterwards), a fresh
// preferences file in it, an in-memory credential store and an empty run loop. Header only, so a
// test program needs no more than the foundation and store libraries it already links.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/CredentialStore.h"

namespace rg::testing {

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main();  // this thread is the main thread
    RunLoop::main().resetForTesting();
    root = freshFolder();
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
  bool waitFor(const std::function<bool()>& condition, double seconds = 15) {
    return RunLoop::main().runUntil(condition, seconds);
  }

  std::string root;

 private:
  // An empty folder named after this process and test, so that test programs run side by side.
  static std::string freshFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
    std::string folder =
        (std::filesystem::temp_directory_path() / ("rg-" + std::to_string(getpid()) + "-" + name)).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }
};

}  // namespace rg::testing
