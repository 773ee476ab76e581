#pragma once
// Process-wide instances (the HTTP client, image loader, object store, application, keyboard,
// kits, operator settings, service hooks...) each register, when first made, how they return to
// their first state. A test fixture calls resetSharedInstancesForTesting() once instead of
// knowing every one of them; an instance added later is reset without touching any fixture.
#include <functional>
#include <string>
#include <vector>

namespace rg {

// Any thread. The resets run on the main thread, the newest first.
void registerSharedReset(const std::string& name, std::function<void()> reset);

// Main thread: runs every registered reset (only instances made so far are registered).
void resetSharedInstancesForTesting();

// The names registered so far, oldest first (tests of the fixtures read them).
std::vector<std::string> registeredSharedInstances();

}  // namespace rg
