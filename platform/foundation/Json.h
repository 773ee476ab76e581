#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "Error.h"
#include "Value.h"

namespace rg::json {

inline constexpr const char* kJsonErrorDomain = "rg.json";

// Malformed text gives an error and no value; never throws.
std::optional<Value> parse(std::string_view text, Error* error = nullptr);
// Objects wrapped in a Value are written as null.
std::string write(const Value& value, bool pretty = false);

}  // namespace rg::json
