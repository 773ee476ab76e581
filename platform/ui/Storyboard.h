#pragma once
// Storyboards are registries in code: a name, an initial screen, a factory per identifier and
// the segues declared between screens. The same screen class may be registered in several.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace rg {

enum class SegueKind { Push, Modal };

class Storyboard {
 public:
  using Factory = std::function<ViewControllerPtr()>;

  // The registered storyboard of that name; null (with a WARN log line) when none.
  static Storyboard* storyboardWithName(const std::string& name);
  // Makes or returns the storyboard of that name for registration.
  static Storyboard& define(const std::string& name);
  // Forgets every storyboard (tests).
  static void resetRegistry();
  // The names of the registered storyboards, in name order.
  static std::vector<std::string> storyboardNames();

  const std::string& name() const { return name_; }
  // Registers a screen; an identifier already registered throws std::logic_error, so a screen has
  // exactly one owner and nothing is silently replaced.
  Storyboard& addScreen(const std::string& identifier, Factory factory);
  template <class T>
  Storyboard& addScreen(const std::string& identifier) {
    return addScreen(
        identifier, [] { return std::static_pointer_cast<ViewController>(std::make_shared<T>()); });
  }
  Storyboard& setInitial(const std::string& identifier);
  // A segue from a source screen (by identifier) to a destination screen (by identifier).
  Storyboard& addSegue(const std::string& sourceIdentifier, const std::string& segueIdentifier,
                       const std::string& destinationIdentifier, SegueKind kind);
  bool hasScreen(const std::string& identifier) const { return factories_.count(identifier) > 0; }
  // Every registered screen identifier, in name order (the initial one among them).
  std::vector<std::string> identifiers() const;
  // The identifier of the initial screen; empty when none was set.
  const std::string& initialIdentifier() const { return initial_; }

  // A fresh screen; null (with a WARN log line) for an unknown identifier.
  ViewControllerPtr instantiateInitialViewController();
  ViewControllerPtr instantiateViewControllerWithIdentifier(const std::string& identifier);

  struct Segue {
    std::string destination;
    SegueKind kind;
  };
  const Segue* segue(const std::string& sourceIdentifier, const std::string& segueIdentifier) const;

  explicit Storyboard(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_, initial_;
  std::map<std::string, Factory> factories_;
  std::map<std::pair<std::string, std::string>, Segue> segues_;
};

}  // namespace rg
