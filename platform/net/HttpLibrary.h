#pragma once
// The HTTP library takes a while to open (it loads a few dozen libraries). The process entry
// starts opening it on a thread of its own before anything else, so the first frame does not wait
// for it; the first transfer waits for it to be ready.
namespace rg::net {

// Any thread; at most one opening ever starts, later calls do nothing.
void startOpeningHttpLibrary();

}  // namespace rg::net
