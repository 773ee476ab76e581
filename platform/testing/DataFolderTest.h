#pragma once
// A test that starts from nothing: its own data folder (removed with the test object), a fresh
// preferences file in it, an in-memory credential store, an empty run loop and every shared
// instance in its first state. Header only, so a
// test program needs no more than the foundation and store libraries it already links.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/store/CredentialStore.h"
#include "platform/testing/TempFolder.h"

namespace rg::testing {

class DataFolderTest : public ::testing::Test {
 protected:
  // The folder lives as long as the test object: the fixture's own members, made before SetUp
  // and destroyed after TearDown, keep their files in it too (and none in the test before).
  DataFolderTest() : folder_(std::make_unique<TempFolder>()), root(folder_->path()) {
    paths::setDataRootForTesting(root);
  }
  void SetUp() override {
    RunLoop::main();  // this thread is the main thread
    RunLoop::main().resetForTesting();
    // Tests of one program share a process: each starts from the first state of every shared
    // instance, as if it ran alone.
    resetSharedInstancesForTesting();
    paths::setDataRootForTesting(root);
    Preferences::resetStandard(root + "/preferences.json");
    store::CredentialStore::setShared(store::CredentialStore::makeInMemory());
  }
  void TearDown() override {
    RunLoop::main().drain();
    // Work of shared instances (the image loader's disk cache) ends before the folder goes.
    resetSharedInstancesForTesting();
    RunLoop::main().resetForTesting();
  }
  // Runs main-queue tasks until the condition holds (answers from worker threads included).
  bool waitFor(const std::function<bool()>& condition, double seconds = 15) {
    return RunLoop::main().runUntil(condition, seconds);
  }

 private:
  std::unique_ptr<TempFolder> folder_;

 protected:
  std::string root;
};

}  // namespace rg::testing
