#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "Error.h"
#include "Value.h"

namespace rg::json {

inline constexpr const char* kJsonErrorDomain = "rg.json";
// The code of a text whose values cannot be held in memory.
inline constexpr int kJsonErrorCannotHold = 4;

// Malformed text gives an error and no value; never throws, not even when memory runs out.
std::optional<Value> parse(std::string_view text, Error* error = nullptr);
// Tests: while on, every parse runs out of memory as it builds its values, and every
// writeBounded as it writes its text, as on a device short of it.
void setOutOfMemoryForTesting(bool on);
// Objects wrapped in a Value are written as null.
std::string write(const Value& value, bool pretty = false);

// The code of a value whose text would pass the bound it is written within.
inline constexpr int kJsonErrorTooLarge = 5;
// The compact text of `value`, for a file read back with parse and a bound: refused as soon as
// it passes `maxBytes` (kJsonErrorTooLarge), when it cannot be held (kJsonErrorCannotHold) or
// when it nests deeper than parse reads (code 2). Never throws, and holds no more than the text
// so far. parse reads the text as the same value: a double stays a double; bytes of a text that
// are no UTF-8 are written as U+FFFD, and objects wrapped in a Value, NaN and infinities as null,
// as by write. Tests: setOutOfMemoryForTesting makes it run out of memory too.
std::optional<std::string> writeBounded(const Value& value, size_t maxBytes,
                                        Error* error = nullptr);

}  // namespace rg::json
