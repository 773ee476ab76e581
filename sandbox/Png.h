#pragma once
// The sandbox draws its own seed pictures, so no outside picture is needed; this writes them.
#include <string>

namespace rg::sandbox {

// An 8-bit PNG, grey or RGB. `rows` holds each row's filter byte (0) followed by its samples.
std::string encodePng(int width, int height, const std::string& rows, bool rgb);

}  // namespace rg::sandbox
