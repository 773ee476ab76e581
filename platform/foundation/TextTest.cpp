/*
 * Checks the rg::text helpers: GB18030 and UTF-8 conversion and validation, MD5 hex digests, the
 * Regex wrapper, trimming, case mapping and searching, splitting, length and number parsing, digit
 * values, bounded random numbers, and the XML reference and character-data readers. Calls that can
 * fail answer an empty optional or false and, when given an Error, fill its domain and code. The
 * XML tests run tables of named cases, each starting from an output already holding "x", so what
 * was appended (or that nothing was) shows in the result.
 */
#include "Text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <set>

namespace rg {
namespace {

// Each pair is converted both ways, so one entry proves the encoder and decoder agree; the empty
// and all-ASCII entries pass through byte for byte.
TEST(TextTest, GB18030RoundTripIncludingFourByteSequences) {
  const std::pair<std::string, std::string> cases[] = {
      {"中文", "\xD6\xD0\xCE\xC4"},
      {"\xF0\xA0\x80\x80", "\x95\x32\x82\x36"},  // U+20000, outside the two-byte range
      {"é", "\xA8\xA6"},
      {"userId=U&userPass=P", "userId=U&userPass=P"},
      {"", ""},
  };
  for (const auto& [utf8, gb] : cases) {
    SCOPED_TRACE(utf8);
    auto encoded = text::toGB18030(utf8);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, gb);
    auto decoded = text::fromGB18030(gb);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, utf8);
  }
}

TEST(TextTest, InvalidBytesAreRefusedWithAnError) {
  // The first two are the GB18030 bytes of the first two cases cut short by one byte, so a
  // truncated two-byte or four-byte sequence must be refused rather than dropped.
  const std::string badGB[] = {"\xD6", "\x95\x32\x82", "\xFF\xA1", "ok\x80"};
  for (const auto& bytes : badGB) {
    Error e;
    EXPECT_FALSE(text::fromGB18030(bytes, &e)) << bytes.size();
    EXPECT_EQ(e.domain, text::kTextErrorDomain);
    EXPECT_EQ(e.code, text::kTextErrorInvalidInput);
  }
  // A lead byte with nothing after it, the three-byte form of a surrogate, and an invalid byte
  // after good text: each is rejected both by isValidUTF8 and by toGB18030.
  for (const std::string bad : {"\xC3", "\xED\xA0\x80", "a\xFF"}) {
    Error e;
    EXPECT_FALSE(text::isValidUTF8(bad));
    EXPECT_FALSE(text::toGB18030(bad, &e));
    EXPECT_EQ(e.code, text::kTextErrorInvalidInput);
  }
  EXPECT_TRUE(text::isValidUTF8("影院 ok"));
  // ASCII is taken eight bytes at a time: what follows a long run, or ends it, is still read.
  for (const std::string bad : {"0123456789abcdef\xFF", "01234567\xC3", "0123456789\xED\xA0\x80z"})
    EXPECT_FALSE(text::isValidUTF8(bad)) << bad.size();
  // Multi-byte characters right after a sixteen-byte ASCII run, with ASCII after them, must not be
  // taken for errors by the eight-byte path.
  EXPECT_TRUE(text::isValidUTF8("0123456789abcdef影院0123456789"));
}

// The second argument chooses upper-case hex, as the third vector shows.
TEST(TextTest, MD5KnownVectors) {
  EXPECT_EQ(text::md5Hex("", false), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(text::md5Hex("abc", false), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(text::md5Hex("The quick brown fox jumps over the lazy dog", true),
            "9E107D9D372BB6826BD81D3542A419D6");
  // The check value signs the GB18030 bytes of the text.
  EXPECT_EQ(text::md5Hex(*text::toGB18030("中文"), false), "bcce109775e8e1972e9f5fcda3e12895");
}

TEST(TextTest, RegexMatchesWholeTextOrSearches) {
  // Anchors hold: the number must be 1, then 3 to 9, then nine digits, so a second digit of 2 or a
  // twelfth digit fails.
  auto mobile = text::Regex::compile("^1[3-9][0-9]{9}$");
  ASSERT_TRUE(mobile);
  EXPECT_TRUE(mobile->matches("13812345678"));
  EXPECT_FALSE(mobile->matches("12812345678"));
  EXPECT_FALSE(mobile->matches("138123456789"));

  auto digits = text::Regex::compile("[0-9]+");
  ASSERT_TRUE(digits);
  // matches needs the pattern to cover the whole text, search only needs it somewhere; findAll
  // collects each match left to right, and replaceAll replaces each while leaving the Chinese text
  // between them as it was.
  EXPECT_FALSE(digits->matches("座位12排"));
  EXPECT_TRUE(digits->search("座位12排"));
  EXPECT_EQ(digits->findAll("3号厅12排5座"), (std::vector<std::string>{"3", "12", "5"}));
  EXPECT_EQ(digits->replaceAll("3号厅12排", "#"), "#号厅#排");

  // Unicode script properties are understood, so a pattern can pick out Han characters.
  auto han = text::Regex::compile("\\p{Script=Han}+");
  ASSERT_TRUE(han);
  EXPECT_TRUE(han->matches("影院通"));

  auto ci = text::Regex::compile("vip", true);
  ASSERT_TRUE(ci);
  EXPECT_TRUE(ci->matches("VIP"));
  // A copy of a compiled Regex keeps its case-insensitive setting.
  text::Regex copy = *ci;
  EXPECT_TRUE(copy.search("a Vip b"));
}

TEST(TextTest, InvalidRegexGivesAnError) {
  // An unclosed group, an unclosed class, bounds in reverse order, a quantifier with nothing to
  // repeat and a trailing backslash are each refused with kTextErrorInvalidPattern and a non-empty
  // reason.
  for (const char* bad : {"(", "[a-", "a{2,1}", "*x", "\\"}) {
    Error e;
    EXPECT_FALSE(text::Regex::compile(bad, false, &e)) << bad;
    EXPECT_EQ(e.domain, text::kTextErrorDomain);
    EXPECT_EQ(e.code, text::kTextErrorInvalidPattern);
    EXPECT_FALSE(e.failureReason.empty());
  }
}

TEST(TextTest, TrimCaseAndSearch) {
  // Unicode blanks, not only ASCII ones, are dropped at both ends; blanks inside the text are
  // kept.
  EXPECT_EQ(text::trim("  \t\n 影院 通 \r\n"), "影院 通");
  EXPECT_EQ(text::trim("\u3000全角空格\u3000"), "全角空格");  // ideographic space
  EXPECT_EQ(text::trim("\u00A0x\u2028"), "x");
  EXPECT_EQ(text::trim("   "), "");
  EXPECT_EQ(text::trim("a\xFF "), "a\xFF");  // stops at bytes it cannot read

  // containsCaseInsensitive matches the needle literally and ignores case only; an empty needle is
  // never found.
  EXPECT_TRUE(text::containsCaseInsensitive("IMAX 3D 影厅", "imax"));
  EXPECT_FALSE(text::containsCaseInsensitive("IMAX", "a.x"));  // literal, not a pattern
  EXPECT_FALSE(text::containsCaseInsensitive("abc", ""));
  // containsInsensitive also ignores accents, matches composed and decomposed forms alike, and
  // matches ß with SS.
  EXPECT_TRUE(text::containsInsensitive("Café Amélie", "cafe ame"));
  EXPECT_TRUE(text::containsInsensitive("CAFE", "café"));  // composed or not
  EXPECT_TRUE(text::containsInsensitive("Zürich", "ZU\u0308R"));
  EXPECT_TRUE(text::containsInsensitive("Straße", "STRASSE"));
  EXPECT_TRUE(text::containsInsensitive("乌鲁木齐", "木齐"));
  // 长沙 and 长春 share only their first character, so 长春 is not found in 长沙.
  EXPECT_FALSE(text::containsInsensitive("长沙", "长春"));
  EXPECT_FALSE(text::containsInsensitive("Cafe", "tea"));
  EXPECT_FALSE(text::containsInsensitive("Cafe", ""));
  EXPECT_FALSE(text::containsInsensitive("Cafe", "\u0301"));  // a mark alone is no text
  // Every match is replaced whatever its case, and the digits after each are left alone.
  EXPECT_EQ(text::replaceCaseInsensitive("Price: 40, price 400", "PRICE", "价格"),
            "价格: 40, 价格 400");
  // Neither the pattern nor the replacement is read as regex syntax: "$1" is found literally and a
  // lone backslash is inserted as is.
  EXPECT_EQ(text::replaceCaseInsensitive("a$1b", "$1", "\\"), "a\\b");
  // Case mapping follows Unicode: À lowers to à, Han characters stay as they are, and ß uppers to
  // SS, so upper can lengthen a string.
  EXPECT_EQ(text::lower("ÀBC 影院"), "àbc 影院");
  EXPECT_EQ(text::upper("straße"), "STRASSE");
}

// Blanks are read as ICU reads them, with the zero-width space and the byte-order mark, though
// most characters are answered without it.
TEST(TextTest, TrimTakesEveryBlankICUKnows) {
  // Every code point is tried alone; surrogates are skipped because they have no UTF-8 form. A
  // character trims to empty exactly when ICU calls it white space or it is U+200B or U+FEFF.
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    // U8_APPEND_UNSAFE writes without bounds checks; a buffer of U8_MAX_LENGTH bytes holds any
    // single code point.
    U8_APPEND_UNSAFE(bytes, length, c);
    const bool blank = u_isUWhiteSpace(c) || c == 0x200B || c == 0xFEFF;
    EXPECT_EQ(text::trim(std::string_view(bytes, static_cast<size_t>(length))).empty(), blank)
        << std::hex << c;
  }
}

// ASCII text takes a way of its own: it must map as the full rules do, which one character past
// ASCII brings in.
TEST(TextTest, AsciiCaseMapsAsUnicodeDoes) {
  std::string ascii;
  // Every ASCII character except NUL, so one string covers the whole fast path.
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  // Appending É sends the same ASCII through the full mapping; its ASCII part must come out
  // exactly as the fast path gives it.
  EXPECT_EQ(text::lower(ascii) + "é", text::lower(ascii + "É"));
  EXPECT_EQ(text::upper(ascii) + "É", text::upper(ascii + "é"));
  EXPECT_EQ(text::lower("HTTPS"), "https");
  // Only letters change; the neighbours of A–Z and a–z ([, ], {, `, @) stay as they are.
  EXPECT_EQ(text::upper("a[z]{`@"), "A[Z]{`@");
  // An embedded NUL is kept and the text after it still mapped, so the length comes from the
  // string_view, not a terminator.
  EXPECT_EQ(text::lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

TEST(TextTest, SplitLengthAndNumbers) {
  // Empty fields between adjacent separators are kept, and an empty input gives one empty field,
  // not none.
  EXPECT_EQ(text::split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(text::split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(text::split("k=v&k2=v2", "&"), (std::vector<std::string>{"k=v", "k2=v2"}));
  // length counts user-perceived characters: a letter with a combining accent is one, and emoji
  // joined by U+200D make one.
  EXPECT_EQ(text::length("影院通"), 3u);
  EXPECT_EQ(text::length("e\u0301"), 1u);  // e + combining accent
  EXPECT_EQ(text::length("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1u);  // one family emoji

  // Leading blanks are skipped, an optional sign is taken, reading stops at the first non-digit,
  // no digit gives 0, and overflow clamps: twenty nines give INT64_MAX while INT64_MIN itself
  // reads exactly.
  const std::pair<const char*, int64_t> ints[] = {
      {"42", 42},
      {"  -7abc", -7},
      {"+3", 3},
      {"12.9", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"99999999999999999999", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [s, v] : ints) EXPECT_EQ(text::integerValue(s), v) << s;
  // doubleValue reads the longest leading number, exponent included, and ignores what follows.
  EXPECT_DOUBLE_EQ(text::doubleValue(" 45.50元"), 45.5);
  EXPECT_DOUBLE_EQ(text::doubleValue(".5"), 0.5);
  EXPECT_DOUBLE_EQ(text::doubleValue("1e3x"), 1000.0);
  // parseLeadingDouble answers nothing, rather than 0, for text with no digits, the word nan
  // included.
  EXPECT_FALSE(text::parseLeadingDouble("nan"));
  EXPECT_FALSE(text::parseLeadingDouble("."));
}

TEST(TextTest, DecimalDigitValuesOfAnyScript) {
  // Only one character with a decimal digit value in any script counts: full-width and
  // Arabic-Indic digits do, while 七, a superscript two, two digits, an empty string or a bad byte
  // give -1.
  const std::pair<const char*, int> cases[] = {
      {"7", 7},  {"０", 0},  {"９", 9}, {"\u0667", 7},  // Arabic-Indic seven
      {"a", -1}, {"七", -1}, {"", -1},  {"12", -1},    {"\xff", -1}, {"²", -1}};
  for (const auto& [s, v] : cases) EXPECT_EQ(text::decimalDigitValue(s), v) << s;
}

TEST(TextTest, RandomStaysInRangeAndVaries) {
  std::set<uint64_t> seen;
  // 2000 draws from 90,000,000 values should repeat about 2000²/(2·90,000,000) ≈ 0.02 times, so
  // more than ten repeats would mean a poor spread.
  for (int i = 0; i < 2000; ++i) {
    uint64_t v = text::randomInRange(10000000, 99999999);
    ASSERT_GE(v, 10000000u);
    ASSERT_LE(v, 99999999u);
    seen.insert(v);
  }
  EXPECT_GT(seen.size(), 1990u);
  std::set<uint64_t> small;
  // Reversed bounds are swapped, and 200 draws from three values should reach all three.
  for (int i = 0; i < 200; ++i) small.insert(text::randomInRange(3, 1));  // bounds given backwards
  EXPECT_EQ(small, (std::set<uint64_t>{1, 2, 3}));
  EXPECT_EQ(text::randomInRange(5, 5), 5u);
  // That span holds 2^64 values, one more than uint64_t can count, so a span-plus-one divisor
  // would wrap to zero.
  text::randomInRange(0, UINT64_MAX);  // the full range must not divide by zero
}

}  // namespace
}  // namespace rg

namespace rg::text {
namespace {

// The call answers the bytes the reference used and appends its character. Only the five named
// references written in full count: numeric references, other names, a missing semicolon, a
// position not on & or one past the end give 0 and append nothing. At 5, "&amp;&amp;" reads its
// second reference.
TEST(TextXml, PredefinedReferences) {
  struct Case {
    const char* name;
    std::string_view bytes;
    size_t at;
    size_t used;
    std::string appended;
  } cases[] = {
      {"less than", "a&lt;b", 1, 4, "<"},     {"greater than", "&gt;", 0, 4, ">"},
      {"ampersand", "&amp;&amp;", 5, 5, "&"}, {"quote", "&quot;", 0, 6, "\""},
      {"apostrophe", "&apos;", 0, 6, "'"},    {"character reference", "&#38;", 0, 0, ""},
      {"unknown name", "&nbsp;", 0, 0, ""},   {"cut short", "&amp", 0, 0, ""},
      {"longer name", "&ampx;", 0, 0, ""},    {"not at a reference", "amp;", 0, 0, ""},
      {"past the end", "&lt;", 9, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "x";
    EXPECT_EQ(xmlPredefinedReferenceAt(c.bytes, c.at, out), c.used);
    EXPECT_EQ(out, "x" + c.appended);
  }
}

// Text and attribute values differ: tab and line feed pass only in text, < is refused in a value,
// and ]]> is refused only in text. Carriage returns and bytes such as 0x01 in text, other
// references and malformed UTF-8 are refused in any position, long runs included.
TEST(TextXml, CharacterDataUpToItsEnd) {
  struct Case {
    const char* name;
    std::string_view bytes;
    size_t at;
    char stop;
    bool inText;
    std::optional<std::string> read;  // nothing: refused
  } cases[] = {
      {"references resolved", "<a>1&lt;2&amp;&quot;3&gt;&apos;</a>", 3, '<', true, "1<2&\"3>'"},
      {"empty", "<a></a>", 3, '<', true, ""},
      {"the other quote in a value", "v=\"it's\"", 3, '"', false, "it's"},
      {"a quote in text", "say \"hi\"<", 0, '<', true, "say \"hi\""},
      {"tab and line feed in text", "a\tb\nc<", 0, '<', true, "a\tb\nc"},
      {"tab in a value", "a\tb\"", 0, '"', false, std::nullopt},
      {"line feed in a value", "a\nb'", 0, '\'', false, std::nullopt},
      {"brackets", "a]]b<", 0, '<', true, "a]]b"},
      {"end of a CDATA section in text", "a]]>b<", 0, '<', true, std::nullopt},
      {"end of a CDATA section in a value", "a]]>\"", 0, '"', false, "a]]>"},
      {"carriage return", "a\rb<", 0, '<', true, std::nullopt},
      {"control character", "a\x01<", 0, '<', true, std::nullopt},
      {"less-than in a value", "a<b\"", 0, '"', false, std::nullopt},
      {"other reference", "&nbsp;<", 0, '<', true, std::nullopt},
      {"reference cut by the end", "a&lt<", 0, '<', true, std::nullopt},
      {"no end", "abc", 0, '<', true, std::nullopt},
      {"past the end", "abc", 5, '<', true, std::nullopt},
      {"UTF-8", "\xE5\xBD\xB1\xE7\x89\x87<", 0, '<', true, "\xE5\xBD\xB1\xE7\x89\x87"},
      {"cut UTF-8", "\xE5\xBD<", 0, '<', true, std::nullopt},
      {"UTF-8 with a bad continuation byte", "\xE5\x41\xB1<", 0, '<', true, std::nullopt},
      {"a surrogate", "\xED\xA0\x80<", 0, '<', true, std::nullopt},
      {"U+FFFE", "\xEF\xBF\xBE<", 0, '<', true, std::nullopt},
      // Plain runs are read sixteen bytes at a time: what ends a block is found wherever it is.
      {"a long plain run", "0123456789abcdef0123456789abcdef~\x7F<", 0, '<', true,
       "0123456789abcdef0123456789abcdef~\x7F"},
      {"a reference ending a block", "0123456789abcde&lt;0123456789abcdef<", 0, '<', true,
       "0123456789abcde<0123456789abcdef"},
      {"a Chinese character after a block", "0123456789abcdef0\xE5\xBD\xB1x<", 0, '<', true,
       "0123456789abcdef0\xE5\xBD\xB1x"},
      {"a control character in a block",
       "0123456789\x01"
       "bcdef0123<",
       0, '<', true, std::nullopt},
      {"a line feed in a block of a value", "0123456789abcdef01\n3456789abcdef\"", 0, '"', false,
       std::nullopt},
      {"a byte that begins no character, in a block",
       "0123456789\xFF"
       "abcdef0123<",
       0, '<', true, std::nullopt},
      {"end of a CDATA section after a block", "0123456789abcdef]]>0<", 0, '<', true, std::nullopt},
      {"a block from inside the data", "xx<0123456789abcdef0123456789&quot;<", 3, '<', true,
       "0123456789abcdef0123456789\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "x";
    size_t at = c.at;
    const bool read = readXmlCharacterData(c.bytes, at, c.stop, c.inText, out);
    // A case with no expected string must be refused, and a refused read neither appends to out
    // nor moves at.
    ASSERT_EQ(read, c.read.has_value());
    if (read) {
      EXPECT_EQ(out, "x" + *c.read);
      // On success at is left on the stop byte itself, not past it.
      EXPECT_EQ(c.bytes[at], c.stop);
    } else {
      EXPECT_EQ(out, "x");  // nothing of a refused run is kept
      EXPECT_EQ(at, c.at);
    }
  }
}

}  // namespace
}  // namespace rg::text
