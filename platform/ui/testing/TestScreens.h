/*
 * LoggingScreen appends "name.event" entries to a shared journal for each lifecycle callback and
 * for its destruction, so tests can compare the exact order of calls across several screens.
 */
#pragma once
// Screens for the tests: each records its lifecycle calls into a shared journal.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace rg::test {

using Journal = std::shared_ptr<std::vector<std::string>>;

class LoggingScreen : public ViewController {
 public:
  LoggingScreen(std::string name, Journal journal)
      : name_(std::move(name)), journal_(std::move(journal)) {
    setTitle(name_);
  }
  // Logged on destruction, letting tests check that a screen was released.
  ~LoggingScreen() override { note("release"); }
  void viewDidLoad() override { note("load"); }
  void viewWillAppear(bool) override { note("willAppear"); }
  void viewDidAppear(bool) override { note("didAppear"); }
  void viewWillDisappear(bool) override { note("willDisappear"); }
  void viewDidDisappear(bool) override { note("didDisappear"); }
  const std::string& name() const { return name_; }

 protected:
  void note(const std::string& what) {
    // With a null journal the entry is dropped.
    if (journal_) journal_->push_back(name_ + "." + what);
  }

 private:
  std::string name_;
  Journal journal_;
};

inline Journal newJournal() { return std::make_shared<std::vector<std::string>>(); }

}  // namespace rg::test
