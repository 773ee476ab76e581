#pragma once
// Text helpers over ICU and OpenSSL.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"

namespace rg::text {

inline constexpr const char* kTextErrorDomain = "rg.text";
enum TextErrorCode : int { kTextErrorInvalidInput = 1, kTextErrorInvalidPattern = 2 };

// GB18030 bytes to and from UTF-8; invalid input gives an error and no text.
std::optional<std::string> toGB18030(std::string_view utf8, Error* error = nullptr);
std::optional<std::string> fromGB18030(std::string_view bytes, Error* error = nullptr);
bool isValidUTF8(std::string_view bytes);
// The UTF-8 character at bytes[at]: its length in bytes when well formed (1 for ASCII; no
// surrogates, nothing past U+10FFFF), else 0 with *stretch set to the length of its longest
// well-formed start (at least 1: the bytes one replacement character stands for).
size_t utf8CharacterAt(std::string_view bytes, size_t at, size_t* stretch = nullptr);
// One of XML's five predefined references ("&lt;" ... "&apos;") at bytes[at]: appends its
// character to `out` and answers its length, or 0 (and appends nothing) for anything else.
size_t xmlPredefinedReferenceAt(std::string_view bytes, size_t at, std::string& out);
// The XML declarations plain readings take as they stand (those writers put first); any other
// declaration is left to the parser to judge.
inline constexpr std::string_view kPlainXmlDeclarations[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
    "<?xml version=\"1.0\"?>"};
// What a byte can be in an ASCII XML name without a prefix: 1 its first byte (a letter or "_"), 2
// a later byte only (a digit, "." or "-"), 0 neither.
inline constexpr auto kAsciiNameByte = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = 1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = 2;
  t['_'] = 1;
  t['.'] = t['-'] = 2;
  return t;
}();
// The length of the well-formed UTF-8 XML character (U+FFFE and U+FFFF are none) that begins with
// the byte from 0x80 at bytes[at], or 0.
inline size_t xmlCharacterAt(std::string_view bytes, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char c = p[at];
  // Most Chinese characters: a three-byte sequence with no overlong or surrogate form.
  if (c >= 0xE1 && c <= 0xEC && at + 2 < bytes.size() && (p[at + 1] & 0xC0) == 0x80 &&
      (p[at + 2] & 0xC0) == 0x80)
    return 3;
  const size_t len = utf8CharacterAt(bytes, at);
  if (len < 2 || (len == 3 && c == 0xEF && p[at + 1] == 0xBF && p[at + 2] >= 0xBE)) return 0;
  return len;
}
// XML character data from bytes[at] up to the first `stop` byte ('<' for text, the opening quote
// for an attribute value), appended to `out` with the predefined references resolved; `at` is
// left on `stop`. Only what a plain parse keeps as it stands is accepted: well-formed UTF-8 XML
// characters, tab and line feed where `inText` (never in a value, which a parser normalises),
// no "]]>" in text, no other reference. Anything else, or no `stop` before the end: false, with
// `at` and `out` as they were.
bool readXmlCharacterData(std::string_view bytes, size_t& at, char stop, bool inText,
                          std::string& out);

std::string trim(std::string_view s);  // white space and newlines, Unicode-aware
// Literal (not a pattern); an empty needle is never found, as on the phone.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);
std::string replaceCaseInsensitive(std::string_view s, std::string_view what,
                                   std::string_view with);
std::string lower(std::string_view s);
std::string upper(std::string_view s);
std::vector<std::string> split(std::string_view s, std::string_view separator);
// Number of user-perceived characters (for length rules on Chinese text).
size_t length(std::string_view utf8);
// The value of one character that is a decimal digit of any script ("7", "７" and "٧" are 7);
// -1 for anything else, more than one character included.
int decimalDigitValue(std::string_view utf8Character);

// Case- and diacritic-insensitive containment ("Cafe" is found in "café"); empty needle: false.
bool containsInsensitive(std::string_view haystack, std::string_view needle);

// Numbers read from text the phone platform's way: leading white space, optional sign, digits
// (a fraction for doubleValue), the rest ignored; 0 when there are no digits.
int64_t integerValue(std::string_view s);
double doubleValue(std::string_view s);
// As above, but nothing when the text holds no number at its start.
std::optional<int64_t> parseLeadingInteger(std::string_view s);
std::optional<double> parseLeadingDouble(std::string_view s);

std::string md5Hex(std::string_view bytes, bool upperCase);
// A strong random integer in [lo, hi].
uint64_t randomInRange(uint64_t lo, uint64_t hi);

// An ICU regular expression. Invalid patterns give an error from compile().
class Regex {
 public:
  static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false,
                                      Error* error = nullptr);
  bool matches(std::string_view text) const;  // the whole text
  bool search(std::string_view text) const;   // anywhere
  // Every match (whole match text) in order.
  std::vector<std::string> findAll(std::string_view text) const;
  // "$1" in the replacement stands for the first group; "\\$" for a dollar sign.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

  Regex(const Regex&);
  Regex& operator=(const Regex&);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();
  struct Impl;

 private:
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::text
