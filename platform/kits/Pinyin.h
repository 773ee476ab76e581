#pragma once
// The pinyin converter: Chinese characters become their reading in lower case without tones,
// "ü" written "v", readings joined without a separator (北京 → "beijing"); other text is kept
// as written, in lower case. ICU's Han-Latin reading is used, except for a few place names it
// reads wrongly (长沙, 长春, 厦门, 成都, 单县, 绿地), which take the reading people type.
// Safe to call from any thread.
#include <string>
#include <string_view>

namespace rg::kits {

class Pinyin {
 public:
  static std::string convert(std::string_view utf8);
  // The same reading with every run of Chinese characters read by ICU whole, as convert must
  // answer; slower by far.
  static std::string convertThroughIcu(std::string_view utf8);
  // The first character of the converted text as a one-character text; empty for empty text.
  static std::string initial(std::string_view utf8);
};

}  // namespace rg::kits
