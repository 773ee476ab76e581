#pragma once
// What a proxy call handed its handler, for tests: the proxies answer on the main queue, exactly
// once, with data or an error.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"

namespace soaptest {

template <class Data>
struct Outcome {
  int calls = 0;
  std::shared_ptr<Data> data;
  rg::OptError error;
  std::function<void(std::shared_ptr<Data>, rg::OptError)> handler() {
    return [this](std::shared_ptr<Data> d, rg::OptError e) {
      ++calls;
      data = std::move(d);
      error = std::move(e);
    };
  }
  // Runs the main queue until the handler ran, then checks it ran once.
  void wait() {
    ASSERT_TRUE(rg::RunLoop::main().runUntil([this] { return calls > 0; }, 30));
    rg::RunLoop::main().drain();
    EXPECT_EQ(calls, 1);
  }
};

}  // namespace soaptest
