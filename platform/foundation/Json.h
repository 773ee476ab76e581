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
// Tests: while on, every parse runs out of memory as it builds its values, as on a device short
// of it.
void setOutOfMemoryForTesting(bool on);
// Objects wrapped in a Value are written as null.
std::string write(const Value& value, bool pretty = false);

}  // namespace rg::json
