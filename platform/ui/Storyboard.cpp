/*
 * Keeps a process-wide map from storyboard name to one owned Storyboard, filled through define and
 * read through storyboardWithName. Each storyboard is set up by chained calls (addScreen,
 * setInitial, addSegue) that return it, then builds screens from its per-identifier factories.
 * Each built screen is stamped with a pointer back to its storyboard and the identifier it came
 * from. Segues are only stored and looked up here by source and segue identifier. Pointers from
 * storyboardWithName and those stamped into screens refer to storyboards that live only until
 * resetRegistry clears the map.
 */
#include "platform/ui/Storyboard.h"

#include <stdexcept>

#include "platform/foundation/Log.h"

namespace rg {
namespace {
// A function-local static, so the map is built on first use whatever order other files' static
// initializers run in.
std::map<std::string, std::unique_ptr<Storyboard>>& registry() {
  static std::map<std::string, std::unique_ptr<Storyboard>> r;
  return r;
}
}  // namespace

Storyboard* Storyboard::storyboardWithName(const std::string& name) {
  auto it = registry().find(name);
  if (it == registry().end()) {
    log("WARN", "no storyboard named \"" + name + "\"");
    return nullptr;
  }
  return it->second.get();
}

Storyboard& Storyboard::define(const std::string& name) {
  // operator[] inserts an empty slot for a new name and the check below fills it once, so a second
  // define("Main") returns the same storyboard with its screens kept.
  auto& slot = registry()[name];
  if (!slot) slot = std::make_unique<Storyboard>(name);
  return *slot;
}

void Storyboard::resetRegistry() { registry().clear(); }

std::vector<std::string> Storyboard::storyboardNames() {
  std::vector<std::string> names;
  // std::map iterates in key order, so names come out sorted, e.g. "Main" before
  // "VTMoreStoryboard", whatever the registration order.
  for (const auto& [name, storyboard] : registry()) names.push_back(name);
  return names;
}

std::vector<std::string> Storyboard::identifiers() const {
  std::vector<std::string> ids;
  for (const auto& [id, factory] : factories_) ids.push_back(id);
  return ids;
}

Storyboard& Storyboard::addScreen(const std::string& identifier, Factory factory) {
  // Two owners of one screen is a wiring fault, never an override.
  if (!factories_.emplace(identifier, std::move(factory)).second)
    throw std::logic_error("storyboard \"" + name_ + "\" already has a screen \"" + identifier +
                           "\"");
  return *this;
}

Storyboard& Storyboard::setInitial(const std::string& identifier) {
  initial_ = identifier;
  return *this;
}

Storyboard& Storyboard::addSegue(const std::string& source, const std::string& segue,
                                 const std::string& destination, SegueKind kind) {
  // Plain assignment, unlike addScreen's emplace, so a later addSegue with the same source and
  // segue identifiers replaces the earlier destination and kind.
  segues_[{source, segue}] = Segue{destination, kind};
  return *this;
}

ViewControllerPtr Storyboard::instantiateInitialViewController() {
  if (initial_.empty()) {
    log("WARN", "storyboard \"" + name_ + "\" has no initial screen");
    return nullptr;
  }
  return instantiateViewControllerWithIdentifier(initial_);
}

ViewControllerPtr Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) {
  auto it = factories_.find(identifier);
  // A registered but empty factory counts as missing and is logged rather than called, since
  // calling an empty std::function throws.
  if (it == factories_.end() || !it->second) {
    log("WARN", "storyboard \"" + name_ + "\" has no screen \"" + identifier + "\"");
    return nullptr;
  }
  auto vc = it->second();
  if (vc) {
    // Stamped only on a non-null result; a factory that returns null passes straight through with
    // no log line.
    vc->storyboard_ = this;
    vc->storyboardIdentifier_ = identifier;
  }
  return vc;
}

const Storyboard::Segue* Storyboard::segue(const std::string& source,
                                           const std::string& segue) const {
  auto it = segues_.find({source, segue});
  // Points into the map; std::map keeps it valid as long as that entry exists.
  return it == segues_.end() ? nullptr : &it->second;
}

}  // namespace rg
