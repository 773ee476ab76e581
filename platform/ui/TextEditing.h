#pragma once
// Editing helpers shared by the text inputs: code-point ranges of UTF-8 text.
#include <string>

#include "platform/ui/TextField.h"

namespace rg::detail {

size_t codePointCount(const std::string& s);
// Byte offset of the code point at `index` (the end when past it).
size_t byteOffset(const std::string& s, size_t index);
std::string replaced(const std::string& s, TextRange range, const std::string& with);
// `range` cut to the code points `s` has.
TextRange clamped(const std::string& s, TextRange range);

}  // namespace rg::detail
