#pragma once
// The HTTP library takes a while to open (it loads a few dozen libraries), on a thread of its own.
// It opens when first needed: a transfer on the main loop waits for it without blocking, and the
// opening then starts once the loop is idle, after the first frame (no thread can start while a
// library is being loaded); elsewhere the first caller waits for it. This starts it now.
namespace rg::net {

// Any thread; at most one opening ever starts, later calls do nothing.
void startOpeningHttpLibrary();

}  // namespace rg::net
