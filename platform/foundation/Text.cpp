/*
 * Byte-level and ICU-backed text routines that share a few private helpers: toUnicode and toUtf8
 * carry text into and out of ICU's UTF-16 strings, setError fills an optional Error, and one
 * thread-local GB18030 converter, reset on each fetch, serves both conversion directions. The XML
 * readers build on utf8CharacterAt, which the header's xmlCharacterAt calls, and on one reference
 * lookup shared by readXmlCharacterData and xmlPredefinedReferenceAt. Trimming, case mapping and
 * the searches take ASCII or byte-level shortcuts where they can and pass the rest to ICU. Regex
 * keeps a compiled ICU pattern behind Impl and makes a new matcher on each call, so its const
 * methods hold no match state.
 */
#include "Text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "platform/foundation/Crypto.h"

namespace rg::text {

namespace {

// A caller that passes no Error gets no report, only the empty result; the reason defaults to
// empty.
void setError(Error* error, int code, std::string description, std::string reason = {}) {
  if (error) *error = Error(kTextErrorDomain, code, std::move(description), std::move(reason));
}

// ICU's fromUTF8 turns ill-formed byte sequences into U+FFFD, so callers that must reject bad
// input validate it first.
icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// GB18030 converters are not thread-safe; one per thread.
struct Converter {
  // Stays null when ICU cannot open GB18030; both conversions check for that and report it.
  UConverter* cnv = nullptr;
  Converter() {
    UErrorCode status = U_ZERO_ERROR;
    cnv = ucnv_open("GB18030", &status);
    if (U_FAILURE(status)) {
      cnv = nullptr;
      return;
    }
    // Stop at the first byte or character that has no mapping, instead of substituting.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  ~Converter() {
    if (cnv) ucnv_close(cnv);
  }
};

// Each call resets the thread's converter, so state left by an earlier conversion, such as one
// stopped mid-sequence, cannot carry into the next; null when opening failed.
UConverter* gb18030() {
  thread_local Converter c;
  if (c.cnv) ucnv_reset(c.cnv);
  return c.cnv;
}

// ASCII, and whatever lies past the ideographic space (the last blank Unicode has) but the
// byte-order mark, is answered without ICU: a start trims a city name and leaves ICU unread.
bool isSpace(UChar32 c) {
  // Tab through carriage return (0x09 to 0x0D) and the space.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  // U+3000 itself falls through to ICU below.
  if (c > 0x3000) return c == 0xFEFF;
  // U+200B is added explicitly alongside ICU's white-space test.
  return u_isUWhiteSpace(c) || c == 0x200B;
}

}  // namespace

// On success *stretch is left at 1 whatever the length; only a failure sets it to the longest
// valid start. Past the end both the answer and *stretch are 0.
size_t utf8CharacterAt(std::string_view bytes, size_t at, size_t* stretch) {
  if (stretch) *stretch = at < bytes.size() ? 1 : 0;
  if (at >= bytes.size()) return 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
  const unsigned char c = byte(0);
  size_t len = 0;
  // Only four lead bytes narrow these: E0 (overlong forms), ED (surrogates), F0 (overlong forms)
  // and F4 (past U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c < 0x80) {
    len = 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // E0 followed by 80 to 9F would encode a value below U+0800 in three bytes.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    // F0 followed by 80 to 8F would encode a value below U+10000; F4 above 8F would pass U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0 and C1 (overlong two-byte leads), a continuation byte 80 to BF where a character should
    // begin, and F5 to FF.
    return 0;
  }
  size_t k = 1;
  // Stops at the end of the view too, so a truncated sequence leaves k below len; E2 82 AC gives
  // 3, while E2 82 41 breaks at k = 2.
  for (; k < len && at + k < bytes.size(); ++k) {
    const unsigned char b = byte(k);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  if (k == len) return len;
  // k counts the bytes that passed, at least 1 since the lead byte counts; in the E2 82 41 case it
  // is 2.
  if (stretch) *stretch = k;
  return 0;
}

namespace {
// The predefined reference at bytes[at]: its length, with its character in `ch`; 0 for none.
size_t predefinedReference(std::string_view bytes, size_t at, char& ch) {
  // std::min keeps substr from throwing when `at` is past the end; rest is then empty and 0 is
  // answered.
  const std::string_view rest = bytes.substr(std::min(at, bytes.size()));
  // Four bytes is the shortest reference ("&lt;"), which also makes rest[1] and rest[2] readable
  // below.
  if (rest.size() < 4 || rest[0] != '&') return 0;
  // Told apart by their second letter, so a reference costs one comparison.
  std::string_view ref;
  switch (rest[1]) {
    case 'l':
      ref = "&lt;", ch = '<';
      break;
    case 'g':
      ref = "&gt;", ch = '>';
      break;
    case 'q':
      ref = "&quot;", ch = '"';
      break;
    case 'a':
      // Both "&amp;" and "&apos;" begin "&a"; the third byte decides which one to test.
      if (rest[2] == 'm')
        ref = "&amp;", ch = '&';
      else
        ref = "&apos;", ch = '\'';
      break;
    default:
      return 0;
  }
  // The switch only picked a candidate; the whole reference, semicolon included, must be present,
  // so "&lx;" or "&am" give 0.
  return rest.starts_with(ref) ? ref.size() : 0;
}
}  // namespace

size_t xmlPredefinedReferenceAt(std::string_view bytes, size_t at, std::string& out) {
  char ch = 0;
  const size_t used = predefinedReference(bytes, at, ch);
  if (used) out += ch;
  return used;
}

namespace {
// Bytes that character data holds as they stand: printable ASCII but "<", "&" and "]".
constexpr auto kPlainDataByte = [] {
  // Starts all false; 0x20 to 0x7F inclusive are marked, then the three bytes that need a closer
  // look are cleared.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = true;
  for (unsigned char c : {'<', '&', ']'}) plain[c] = false;
  return plain;
}();
}  // namespace

// Nothing is appended and `at` is untouched on any false answer; `at` moves only on success.
bool readXmlCharacterData(std::string_view bytes, size_t& at, char stop, bool inText,
                          std::string& out) {
  if (at >= bytes.size()) return false;
  // The data ends at the first `stop` byte: no character or reference holds one.
  const void* found = std::memchr(bytes.data() + at, stop, bytes.size() - at);
  if (!found) return false;
  const size_t end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
  // The view runs from the start of `bytes`, so indices match `bytes`, but stops at `stop`, so no
  // lookahead below (characters, "]]>", references) can read past it.
  const std::string_view data = bytes.substr(0, end);
  const char* p = data.data();
  auto byte = [p](size_t k) { return static_cast<unsigned char>(p[k]); };
  // Written in place: resolved data is never longer than its source.
  const size_t base = out.size();
  // One output byte per input byte is the most needed; e.g. "a&lt;b" reserves 6 and is cut back to
  // 3 at the end.
  out.resize(base + (end - at));
  char* w = out.data() + base;
  // Every rejecting branch returns through this, dropping the partly written bytes.
  auto fail = [&] {
    out.resize(base);
    return false;
  };
  size_t i = at;
  while (i < end) {
    const unsigned char c = byte(i);
    if (kPlainDataByte[c]) {
#ifdef __SSE2__
      // A run of plain bytes goes sixteen at a time while sixteen are left: each block is
      // copied whole, and the place moves past the plain bytes it begins with. `out` has room,
      // since the block lies within the data and what is written never outruns what is read.
      while (i + 16 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Below 0x20 as signed bytes: the controls and every byte from 0x80.
        const __m128i special =
            _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(']')))));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        // The lowest set bit marks the first special byte: mask 0b1000 means bytes 0 to 2 are
        // plain, so 3 are kept, and the copied fourth byte is overwritten by whatever it resolves
        // to.
        const size_t plain = mask ? static_cast<size_t>(__builtin_ctz(mask)) : 16;
        w += plain, i += plain;
        if (mask) break;
      }
      // After a block stopped on a special byte this test fails and the outer loop handles that
      // byte; with fewer than sixteen left it copies one plain byte per pass.
      if (i < end && kPlainDataByte[byte(i)]) *w++ = p[i++];
#else
      *w++ = p[i++];
#endif
    } else if (c >= 0x80) {
      // Measured within `data`, so a multi-byte character cannot borrow the `stop` byte or
      // anything beyond it.
      const size_t len = xmlCharacterAt(data, i);
      if (!len) return fail();
      for (size_t k = 0; k < len; ++k) *w++ = p[i++];
    } else if (c == '\t' || c == '\n') {
      // Values reject tab and line feed outright.
      if (!inText) return fail();
      *w++ = p[i++];
    } else if (c == ']') {
      // Only text forbids "]]>"; in a value the bytes are copied.
      if (inText && data.substr(i, 3) == "]]>") return fail();
      *w++ = p[i++];
    } else if (c == '&') {
      // The references an escaped document is made of are told apart where they stand.
      const std::string_view rest = data.substr(i, 6);
      char ch = 0;
      size_t used = 0;
      if (rest.starts_with("&lt;")) {
        ch = '<', used = 4;
      } else if (rest.starts_with("&gt;")) {
        ch = '>', used = 4;
      } else if (rest == "&quot;") {
        ch = '"', used = 6;
      } else if (!(used = predefinedReference(data, i, ch))) {
        return fail();
      }
      *w++ = ch;
      i += used;
    } else {
      return fail();  // "<" in a value, a carriage return (line ends are normalised), a control
    }
  }
  // Cuts `out` back to the bytes actually written, which references make fewer than the source.
  out.resize(static_cast<size_t>(w - out.data()));
  // Left on the `stop` byte, not past it.
  at = end;
  return true;
}

bool isValidUTF8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t len = static_cast<int32_t>(bytes.size());
  // U8_NEXT indexes with int32_t, so longer input is refused.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  int32_t i = 0;
  while (i < len) {
    // ASCII eight bytes at a time, the rest one character at a time.
    if (len - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      // No high bit set in any of the eight bytes means all ASCII; otherwise one character is
      // decoded and the word test is tried again from there.
      if (!(word & 0x8080808080808080ull)) {
        i += 8;
        continue;
      }
    }
    UChar32 c;
    // A negative c marks an ill-formed sequence, including encoded surrogates and values past
    // U+10FFFF.
    U8_NEXT(s, i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> toGB18030(std::string_view utf8, Error* error) {
  // Checked first because toUnicode would otherwise turn bad bytes into U+FFFD and encode that
  // without complaint.
  if (!isValidUTF8(utf8)) {
    setError(error, kTextErrorInvalidInput, "文本不是有效的UTF-8编码。");
    return std::nullopt;
  }
  icu::UnicodeString u = toUnicode(utf8);
  UConverter* cnv = gb18030();
  if (!cnv) {
    setError(error, kTextErrorInvalidInput, "GB18030编码转换不可用。");
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  // A preflight with no buffer: ICU answers the needed length with U_BUFFER_OVERFLOW_ERROR, which
  // is expected here, not a failure.
  int32_t need = ucnv_fromUChars(cnv, nullptr, 0, u.getBuffer(), u.length(), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    setError(error, kTextErrorInvalidInput, "文本无法以GB18030编码写出。", u_errorName(status));
    return std::nullopt;
  }
  // No room for a terminator; ICU then reports U_STRING_NOT_TERMINATED_WARNING, a warning that
  // U_FAILURE does not count.
  std::string out(static_cast<size_t>(need), '\0');
  status = U_ZERO_ERROR;
  // Clears what the preflight left in the converter so the real pass starts from its first state.
  ucnv_reset(cnv);
  ucnv_fromUChars(cnv, out.data(), need, u.getBuffer(), u.length(), &status);
  if (U_FAILURE(status)) {
    setError(error, kTextErrorInvalidInput, "文本无法以GB18030编码写出。", u_errorName(status));
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> fromGB18030(std::string_view bytes, Error* error) {
  UConverter* cnv = gb18030();
  if (!cnv) {
    setError(error, kTextErrorInvalidInput, "GB18030编码转换不可用。");
    return std::nullopt;
  }
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
    setError(error, kTextErrorInvalidInput, "数据过大。");
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = static_cast<int32_t>(bytes.size());
  // Preflight as in toGB18030; with the stop callback, an unmapped or malformed byte sequence
  // fails here.
  int32_t need = ucnv_toUChars(cnv, nullptr, 0, bytes.data(), len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    setError(error, kTextErrorInvalidInput, "数据不是有效的GB18030文本。", u_errorName(status));
    return std::nullopt;
  }
  icu::UnicodeString u;
  // One unit more than needed, room for the terminator ICU writes when it fits.
  UChar* buf = u.getBuffer(need + 1);
  status = U_ZERO_ERROR;
  ucnv_reset(cnv);
  int32_t got = ucnv_toUChars(cnv, buf, need + 1, bytes.data(), len, &status);
  // Must be called before `u` is used again; on failure the length is set to 0 so nothing partial
  // is kept.
  u.releaseBuffer(U_SUCCESS(status) ? got : 0);
  if (U_FAILURE(status)) {
    setError(error, kTextErrorInvalidInput, "数据不是有效的GB18030文本。", u_errorName(status));
    return std::nullopt;
  }
  return toUtf8(u);
}

std::string trim(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, len, c);
    // An ill-formed byte ends the scan, so it and everything after it are kept.
    if (c < 0 || !isSpace(c)) break;
    begin = next;
  }
  int32_t end = len;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (c < 0 || !isSpace(c)) break;
    end = prev;
  }
  return std::string(s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

namespace {
// A literal, case-insensitive pattern for `needle`.
std::unique_ptr<icu::RegexMatcher> literalMatcher(std::string_view needle,
                                                  const icu::UnicodeString& input) {
  UErrorCode status = U_ZERO_ERROR;
  // UREGEX_LITERAL matches the needle as plain text, so "." or "(" in it match only themselves.
  auto m = std::make_unique<icu::RegexMatcher>(toUnicode(needle), input,
                                               UREGEX_LITERAL | UREGEX_CASE_INSENSITIVE, status);
  if (U_FAILURE(status)) return nullptr;
  return m;
}
}  // namespace

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return false;
  icu::UnicodeString input = toUnicode(haystack);
  auto m = literalMatcher(needle, input);
  UErrorCode status = U_ZERO_ERROR;
  return m && m->find(0, status) && U_SUCCESS(status);
}

std::string replaceCaseInsensitive(std::string_view s, std::string_view what,
                                   std::string_view with) {
  if (what.empty()) return std::string(s);
  icu::UnicodeString input = toUnicode(s);
  auto m = literalMatcher(what, input);
  if (!m) return std::string(s);
  icu::UnicodeString out;
  icu::UnicodeString replacement = toUnicode(with);
  int32_t last = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Each find() resumes after the previous match; the text between matches is copied from `input`,
  // so only matched parts change.
  while (m->find() && U_SUCCESS(status)) {
    int32_t b = m->start(status), e = m->end(status);
    out.append(input, last, b - last).append(replacement);
    last = e;
  }
  // The tail after the last match; with no match at all this copies the whole input.
  out.append(input, last, input.length() - last);
  return toUtf8(out);
}

namespace {
// The text as a search that ignores case and diacritics reads it: decomposed, its nonspacing
// marks dropped, case folded. A collator's string search does the same comparison at some
// hundred times the cost, which a search on every keystroke cannot pay.
icu::UnicodeString foldedForSearch(std::string_view s) {
  icu::UnicodeString u = toUnicode(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(u, status);
    // If NFD is unavailable, the text goes on undecomposed, and precomposed accented letters then
    // keep their accents.
    if (U_SUCCESS(status)) u = std::move(decomposed);
  }
  icu::UnicodeString out;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    // "é" decomposes to "e" plus U+0301; the mark is dropped and "e" remains.
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    // A supplementary character takes two UTF-16 units.
    i += U16_LENGTH(c);
  }
  return out.foldCase();
}
}  // namespace

bool containsInsensitive(std::string_view haystack, std::string_view needle) {
  if (needle.empty() || haystack.empty()) return false;
  const icu::UnicodeString pattern = foldedForSearch(needle);
  // A needle of marks only folds to empty and is never found.
  return !pattern.isEmpty() && foldedForSearch(haystack).indexOf(pattern) >= 0;
}

namespace {
// ASCII text maps letter by letter under the root locale's rules: no ICU needed (nor its code
// paged in, for the schemes and keys a start lowers).
std::optional<std::string> asciiMapped(std::string_view s, char from, int by) {
  std::string out(s);
  for (char& c : out) {
    // A single non-ASCII byte sends the whole string to ICU.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    // The 26 letters from `from`; for lower, 'A' (65) plus 32 gives 'a' (97).
    if (c >= from && c <= from + ('z' - 'a')) c = static_cast<char>(c + by);
  }
  return out;
}
}  // namespace

std::string lower(std::string_view s) {
  if (auto ascii = asciiMapped(s, 'A', 'a' - 'A')) return *std::move(ascii);
  icu::UnicodeString u = toUnicode(s);
  // The root locale applies language-neutral rules, so "I" lowers to "i" as it does outside
  // Turkish.
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string upper(std::string_view s) {
  if (auto ascii = asciiMapped(s, 'a', 'A' - 'a')) return *std::move(ascii);
  icu::UnicodeString u = toUnicode(s);
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::vector<std::string> split(std::string_view s, std::string_view separator) {
  std::vector<std::string> parts;
  // An empty separator gives the whole string as one part.
  if (separator.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    // Adjacent separators give empty parts: "a,,b" on "," gives "a", "", "b"; a trailing separator
    // gives a trailing empty part.
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + separator.size();
  }
}

size_t length(std::string_view utf8) {
  icu::UnicodeString u = toUnicode(utf8);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator, code points are counted instead.
  if (U_FAILURE(status)) return static_cast<size_t>(u.countChar32());
  it->setText(u);
  size_t n = 0;
  // Counts each boundary after the first; "" gives 0, and "e" followed by U+0301 gives 1.
  for (int32_t p = it->first(); (p = it->next()) != icu::BreakIterator::DONE;) ++n;
  return n;
}

int decimalDigitValue(std::string_view utf8Character) {
  if (utf8Character.empty() ||
      utf8Character.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return -1;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8Character.data());
  const auto len = static_cast<int32_t>(utf8Character.size());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, len, c);
  // Any byte left after the first character fails, so "12" gives -1.
  if (c < 0 || i != len || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(c);
}

namespace {
// Leading white space, sign and digits; `end` gets the number of bytes read.
std::string_view skipSpace(std::string_view s) {
  // Only the six ASCII white-space bytes; Unicode spaces stop the skip.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' ||
                          s[i] == '\f' || s[i] == '\v'))
    ++i;
  return s.substr(i);
}
}  // namespace

std::optional<int64_t> parseLeadingInteger(std::string_view s) {
  s = skipSpace(s);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  // A negative value may reach 2^63, the magnitude of INT64_MIN; a positive one only INT64_MAX.
  uint64_t limit =
      negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t v = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(s[i] - '0');
    // The same test as v * 10 + d > limit without overflowing: for a positive 922337203685477580,
    // d = 8 overflows while d = 7 gives exactly INT64_MAX.
    if (v > (limit - d) / 10) overflow = true;
    // Digits are still consumed after overflow, so the answer saturates instead of stopping early.
    if (!overflow) v = v * 10 + d;
  }
  if (overflow)
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (negative)
    return v == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                    : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

std::optional<double> parseLeadingDouble(std::string_view s) {
  s = skipSpace(s);
  // Only decimal notation: no hex, "inf" or "nan" from outside text.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers and "."
  // alone is not.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // The exponent is taken only when a digit follows, so "1e" and "1e+" read as 1.
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      i = j;
    }
  }
  // strtod sees only the checked slice, so "0x1" reads as 0 and "inf" is never passed to it.
  std::string number(s.substr(0, i));
  return std::strtod(number.c_str(), nullptr);
}

int64_t integerValue(std::string_view s) { return parseLeadingInteger(s).value_or(0); }
double doubleValue(std::string_view s) { return parseLeadingDouble(s).value_or(0.0); }

std::string md5Hex(std::string_view bytes, bool upperCase) {
  auto digest = crypto::md5(bytes);
  if (!digest) throw std::runtime_error("MD5 is not available from OpenSSL");
  static const char* lowerDigits = "0123456789abcdef";
  static const char* upperDigits = "0123456789ABCDEF";
  const char* d = upperCase ? upperDigits : lowerDigits;
  std::string out;
  out.reserve(digest->size() * 2);
  for (unsigned char byte : *digest) {
    // High nibble first: the byte 0xAB becomes "ab", or "AB" in upper case.
    out.push_back(d[byte >> 4]);
    out.push_back(d[byte & 0xF]);
  }
  return out;
}

uint64_t randomInRange(uint64_t lo, uint64_t hi) {
  if (lo > hi) std::swap(lo, hi);
  uint64_t span = hi - lo;  // inclusive span - 1
  auto next = [] {
    uint64_t v;
    if (!crypto::randomBytes(&v, sizeof v))
      throw std::runtime_error("the random number source failed");
    return v;
  };
  // The whole 64-bit range: every value qualifies, and span + 1 would wrap to 0.
  if (span == std::numeric_limits<uint64_t>::max()) return next();
  uint64_t n = span + 1;
  // Rejection sampling keeps every value equally likely.
  uint64_t limit =
      std::numeric_limits<uint64_t>::max() - (std::numeric_limits<uint64_t>::max() % n + 1) % n;
  for (;;) {
    uint64_t v = next();
    if (v <= limit) return lo + v % n;
  }
}

// ---- Regex

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
namespace {
std::unique_ptr<Regex::Impl> cloneImpl(const std::unique_ptr<Regex::Impl>& from) {
  if (!from) return nullptr;  // moved-from
  auto copy = std::make_unique<Regex::Impl>();
  // A clone, so copies never share a pattern.
  copy->pattern.reset(from->pattern->clone());
  return copy;
}
}  // namespace

Regex::Regex(const Regex& o) : impl_(cloneImpl(o.impl_)) {}
Regex& Regex::operator=(const Regex& o) {
  if (this != &o) impl_ = cloneImpl(o.impl_);
  return *this;
}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive, Error* error) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe{};
  std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
      toUnicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, pe, status));
  // The reason names ICU's status and the offset in the pattern where parsing stopped.
  if (U_FAILURE(status) || !p) {
    setError(error, kTextErrorInvalidPattern, "正则表达式无效。",
             std::string(u_errorName(status)) + " at offset " + std::to_string(pe.offset));
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->pattern = std::move(p);
  // The only place a Regex is made with an Impl; a moved-from Regex has none, and the methods
  // answer it as no match.
  return Regex(std::move(impl));
}

namespace {
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& p,
                                              const icu::UnicodeString& input) {
  UErrorCode status = U_ZERO_ERROR;
  // The pattern stays shared and unchanged; the matcher holds the match state, which is why each
  // call makes its own.
  std::unique_ptr<icu::RegexMatcher> m(p.matcher(input, status));
  if (U_FAILURE(status)) return nullptr;
  return m;
}
}  // namespace

bool Regex::matches(std::string_view text) const {
  if (!impl_) return false;
  icu::UnicodeString input = toUnicode(text);
  auto m = matcherFor(*impl_->pattern, input);
  UErrorCode status = U_ZERO_ERROR;
  // matches() needs the whole input to match, unlike find().
  return m && m->matches(status) && U_SUCCESS(status);
}

bool Regex::search(std::string_view text) const {
  if (!impl_) return false;
  icu::UnicodeString input = toUnicode(text);
  auto m = matcherFor(*impl_->pattern, input);
  return m && m->find();
}

std::vector<std::string> Regex::findAll(std::string_view text) const {
  std::vector<std::string> out;
  if (!impl_) return out;
  icu::UnicodeString input = toUnicode(text);
  auto m = matcherFor(*impl_->pattern, input);
  if (!m) return out;
  UErrorCode status = U_ZERO_ERROR;
  while (m->find() && U_SUCCESS(status)) out.push_back(toUtf8(m->group(status)));
  return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  if (!impl_) return std::string(text);
  icu::UnicodeString input = toUnicode(text);
  auto m = matcherFor(*impl_->pattern, input);
  if (!m) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = m->replaceAll(toUnicode(replacement), status);
  // A failure, such as a group reference the pattern does not have, returns the text unchanged.
  if (U_FAILURE(status)) return std::string(text);
  return toUtf8(out);
}

}  // namespace rg::text
