#pragma once
// A window on the manual clock with the keyboard and application state reset, for drawing and
// input tests of the renderer and the shell.
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"

namespace rg::render::testing {

class ManualClockWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<ManualClock>();
    RunLoop::main().setClock(clock_);
    Keyboard::shared().reset();
    Application::shared().reset();
  }
  void TearDown() override {
    if (window_) window_->endEditing(true);
    RunLoop::main().drain();
    Keyboard::shared().reset();
    window_.reset();
    RunLoop::main().setClock(std::make_shared<RealClock>());
  }
  void advance(double seconds) {
    clock_->advance(seconds);
    RunLoop::main().drain();
  }

  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Window> window_;
};

}  // namespace rg::render::testing
