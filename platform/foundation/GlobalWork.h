#pragma once
// How much work posted to the global queue (dispatchGlobal) has not finished yet: queued or
// running. Waits in tests let such work (an answer on its way) end before moving the clock on.
#include <cstddef>

namespace rg {

size_t globalWorkUnderWay();

}  // namespace rg
