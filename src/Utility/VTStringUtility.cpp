/*
 * Implements the VTString validators and formatters and the VTDate formatters on top of the
 * platform's text and date services. Each validator compiles its pattern on every call through the
 * two local helpers, which answer false when the pattern does not compile. The date helpers only
 * pass a fixed or given pattern to rg::dates parse and format, so formatting a parsed text with
 * the same pattern gives the text back.
 */
#include "src/Utility/VTStringUtility.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/foundation/Text.h"

namespace {
// Two forms: matches tests the whole text here, while search at findMatch accepts an occurrence
// anywhere, so findMatch's callers anchor their patterns with ^ and $ to get a whole-text test
// too.
bool wholeMatch(const char* pattern, const std::string& text, bool caseInsensitive = false) {
  auto re = rg::text::Regex::compile(pattern, caseInsensitive);
  return re && re->matches(text);
}
bool findMatch(const char* pattern, const std::string& text, bool caseInsensitive = false) {
  auto re = rg::text::Regex::compile(pattern, caseInsensitive);
  return re && re->search(text);
}
}  // namespace

namespace VTString {

std::string MD5Encryption(const std::string& text) {
  std::string bytes = rg::text::toGB18030(text).value_or(std::string());
  // strlen stops at the first zero byte, so the bytes are cut there if one occurs; a failed
  // conversion leaves empty bytes.
  bytes = bytes.substr(0, std::min(bytes.size(), std::strlen(bytes.c_str())));
  return rg::text::md5Hex(bytes, true);
}

std::string getRandKey() {
  uint64_t r = rg::text::randomInRange(0, 0xFFFFFFFFull);
  // The remainder lies in 0..89999999, so adding 10000000 always gives eight digits: r = 0 gives
  // "10000000", r = 89999999 gives "99999999".
  return std::to_string(r % 90000000ull + 10000000ull);
}

bool validateEmail(const std::string& text) {
  return wholeMatch("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}", text);
}

bool validateMobileNumber(const std::string& text) {
  std::string s = text;
  // The prefix is stripped only when something follows it, so "+86" alone reaches the pattern
  // unchanged and fails on its plus sign.
  if (s.size() > 3 && s.compare(0, 3, "+86") == 0) s = s.substr(3);
  return wholeMatch("^1[3-9][0-9]{9}$", s);
}

bool validateIDCard(const std::string& text) {
  // Accepts 15 digits, 18 digits, or 17 digits followed by a digit, X or x.
  return wholeMatch("^(\\d{15}$|^\\d{18}$|^\\d{17}(\\d|X|x))$", text);
}

bool validateUserName(const std::string& text) {
  return findMatch("^([a-zA-Z0-9\u4e00-\u9fa5_]){3,20}$", text, true);
}

bool validateUserPasswd(const std::string& text) {
  return findMatch("^[a-zA-Z0-9]{6,16}$", text, true);
}

// "\d" takes decimal digits of every script (full-width ones too): every rule compares digit
// values, so "1１1１1１" is six equal digits.
bool validateMemberCardPassword(const std::string& text) {
  // The pattern only admits six characters that \d takes as digits; the loop then decodes each
  // UTF-8 character to its value and refuses the text if a character cannot be decoded or has no
  // value.
  if (!wholeMatch("^\\d{6}$", text)) return false;
  std::vector<int> digits;
  for (size_t at = 0; at < text.size();) {
    const size_t n = rg::text::utf8CharacterAt(text, at);
    if (n == 0) return false;
    digits.push_back(rg::text::decimalDigitValue(std::string_view(text).substr(at, n)));
    if (digits.back() < 0) return false;
    at += n;
  }
  if (std::all_of(digits.begin(), digits.end(), [&](int d) { return d == digits[0]; }))
    return false;
  // Sorting first makes a run count in any order: "351624" sorts to 1..6, each one more than the
  // last, so it is refused; "123455" breaks the run at 5,5 and is accepted.
  std::sort(digits.begin(), digits.end());
  bool run = true;
  for (size_t i = 1; i < digits.size(); ++i)
    if (digits[i] != digits[i - 1] + 1) run = false;
  return !run;
}

bool validateReplenishSum(const std::string& text) {
  // An empty text fails because at least one digit must lead; the dot may carry zero to two
  // decimals, so "100." fits but "100.555" does not.
  return wholeMatch("^[0-9]+(\\.[0-9]{0,2})?$", text);
}

bool validateStringEqualToValid(const std::string& text) { return !rg::text::trim(text).empty(); }

std::optional<rg::dates::Date> formatDateString(const std::string& text) {
  return rg::dates::parse(text, "yyyy-MM-dd");
}
std::optional<rg::dates::Date> formatDateTimeString(const std::string& text) {
  return rg::dates::parse(text, "yyyy-MM-dd HH:mm:ss");
}
std::optional<rg::dates::Date> formatDateTimeStringWithPattern(const std::string& text,
                                                               const std::string& pattern) {
  return rg::dates::parse(text, pattern);
}

// Pads up to four characters into HH:mm: "930" gives "0" + "9" + ":" + "30" = "09:30"; five or
// more characters fall to default and give an empty text.
std::string formatTimeString(const std::string& t) {
  std::string out;
  switch (t.size()) {
    case 0:
      out = "00:00";
      break;
    case 1:
      out.append("00:0").append(t);
      break;
    case 2:
      out.append("00:").append(t);
      break;
    case 3:
      out.append("0").append(t, 0, 1).append(":").append(t, 1, 2);
      break;
    case 4:
      out.append(t, 0, 2).append(":").append(t, 2, 2);
      break;
    default:
      break;
  }
  return out;
}

std::string cardTail(const std::string& number) {
  // A number of three characters or fewer is returned whole; "123456" gives "456".
  return number.size() >= 4 ? number.substr(number.size() - 3) : number;
}

}  // namespace VTString

namespace VTDate {
std::string formatDate(rg::dates::Date date) { return rg::dates::format(date, "yyyy-MM-dd"); }
std::string formatDateTime(rg::dates::Date date) {
  return rg::dates::format(date, "yyyy-MM-dd HH:mm:ss");
}
std::string formatDateTimeWithPattern(rg::dates::Date date, const std::string& pattern) {
  return rg::dates::format(date, pattern);
}
}  // namespace VTDate
