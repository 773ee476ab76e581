#pragma once
// How much work posted to the global queue (dispatchGlobal) has not finished yet: queued or
// running. Waits in tests let such work (an answer on its way) end before moving the clock on.
#include <cstddef>

namespace rg {

size_t globalWorkUnderWay();

// Joins the worker threads now, dropping work that has not started; work posted later is
// dropped. For the process's end (see Crypto.h): idempotent, and the pool's own end does this.
void stopGlobalWork();

// Work the main loop drives itself (a transfer on its descriptors) counts as under way too.
void beginLoopWork();
void endLoopWork();

}  // namespace rg
