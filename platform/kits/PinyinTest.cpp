/*
 * Checks Pinyin::convert against fixed readings, including table place names, ICU phrases,
 * compatibility and supplementary characters, and non-Chinese text. It also checks that the
 * per-character and phrase caching gives the same output as convertThroughIcu, which hands whole
 * runs to ICU. That comparison covers every character of several blocks, random mixes, and each
 * phrase taken from ICU's own Han-Latin rules. The last tests check Pinyin::initial, and
 * PinyinIndex sectioning and filtering.
 */
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "platform/kits/Pinyin.h"
#include "platform/kits/PinyinIndex.h"

namespace rg::kits {
namespace {

// Two table names side by side ("长沙绿地广场") are each matched by the table. In "IMAX 厅" the space
// stays and the Latin part is lower-cased.
TEST(PinyinTest, PlaceNamesGiveTheKeysPeopleType) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"重庆", "chongqing"},
      {"绿地", "lvdi"},
      {"长沙", "changsha"},
      {"厦门", "xiamen"},
      {"女", "nv"},
      {"吕梁", "lvliang"},
      {"北京", "beijing"},
      {"广州市", "guangzhoushi"},
      {"成都", "chengdu"},
      {"单县", "shanxian"},
      {"长春", "changchun"},
      {"哈尔滨", "haerbin"},
      {"7号厅", "7haoting"},
      {"IMAX 厅", "imax ting"},
      {"", ""},
      {"Xi'an", "xi'an"},
      {"长沙绿地广场", "changshalvdiguangchang"},
  };
  for (auto& c : cases) EXPECT_EQ(Pinyin::convert(c.name), c.key) << c.name;
}

// Readings that hang on a character's neighbours (ICU's phrases), characters it reads through
// a normalisation (compatibility and traditional forms, supplementary planes), syllables whose
// marks are dropped, and text that is not Chinese.
TEST(PinyinTest, ReadingsOfPhrasesMarksAndOtherScripts) {
  // "長沙" is not a table entry, so ICU reads 長 as zhang. In "长长沙" the table matches only from the
  // second character, so the first 长 is read alone. Symbols such as 々 and ㊀ come back unchanged.
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"重", "zhong"},
      {"重重庆", "zhongchongqing"},
      {"庆重", "qingzhong"},
      {"重 庆", "zhong qing"},
      {"藏", "cang"},
      {"西藏文化", "xizangwenhua"},
      {"沈", "shen"},
      {"沈阳", "shenyang"},
      {"秘书", "mishu"},
      {"秘鲁", "bilu"},
      {"長沙", "zhangsha"},
      {"长长沙", "zhangchangsha"},
      {"厦厦门", "shaxiamen"},
      {"长沙市长", "changshashizhang"},
      {"銀幕", "yinmu"},
      {"\uF900", "qi"},      // a compatibility ideograph
      {"\U00020000", "he"},  // beyond the basic plane
      {"\u3400", "qiu"},
      {"嗯", "n"},
      {"呣", "m"},
      {"略", "lve"},
      {"々", "々"},
      {"㊀", "㊀"},
      {"１号", "１hao"},
      {"万达IMAX厅", "wandaimaxting"},
      {"北京，朝阳", "beijing，chaoyang"},
      {"影城（南站店）", "yingcheng（nanzhandian）"},
      {"乌鲁木齐", "wulumuqi"},
  };
  for (auto& c : cases) EXPECT_EQ(Pinyin::convert(c.name), c.key) << c.name;
}

// Readings are kept character by character; they must be what ICU gives each run read whole, for
// every character of the main and compatibility blocks and for runs that mix the characters of
// its phrases with others.
TEST(PinyinTest, KeptReadingsAreWhatIcuGivesWholeRuns) {
  // Encodes only the three- and four-byte UTF-8 forms, which is enough because every code point
  // passed is 0x2F00 or above.
  auto utf8 = [](char32_t c) {
    std::string s;
    if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 63));
    }
    s += static_cast<char>(0x80 | ((c >> 6) & 63));
    s += static_cast<char>(0x80 | (c & 63));
    return s;
  };
  std::vector<std::string> alone;
  // These four ranges are the CJK Unified Ideographs block, Kangxi Radicals, CJK Compatibility
  // Ideographs and its supplement.
  for (char32_t c = 0x4E00; c < 0xA000; ++c) alone.push_back(utf8(c));
  for (char32_t c = 0x2F00; c < 0x2FE0; ++c) alone.push_back(utf8(c));
  for (char32_t c = 0xF900; c < 0xFB00; ++c) alone.push_back(utf8(c));
  for (char32_t c = 0x2F800; c < 0x2FA20; ++c) alone.push_back(utf8(c));
  // ASSERT stops at the first mismatch instead of reporting thousands of them.
  for (const auto& s : alone) ASSERT_EQ(Pinyin::convert(s), Pinyin::convertThroughIcu(s)) << s;

  // Mixes ICU's phrase characters and the table characters with arbitrary single characters.
  const std::vector<std::string> phrase = {"重", "庆", "藏", "文", "沈", "阳", "秘",
                                           "鲁", "长", "沙", "厦", "门", "北", "京"};
  // A fixed seed makes the 5000 generated strings the same on every run.
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int k = 0; k < 5000; ++k) {
    std::string s;
    // Each string has 1 to 5 pieces, each either a phrase or table character or any character from
    // the ranges above.
    for (uint32_t j = 0, n = 1 + next() % 5; j < n; ++j)
      s += next() % 2 ? phrase[next() % phrase.size()] : alone[next() % alone.size()];
    ASSERT_EQ(Pinyin::convert(s), Pinyin::convertThroughIcu(s)) << s;
  }
}

// Each phrase ICU's own rules name ("{重}' '?庆 > chóng;"): its characters alone, together and
// among others read as ICU reads the run whole.
TEST(PinyinTest, EveryPhraseOfIcusRulesReadsAsIcuReadsIt) {
  // Reads ICU's own Han-Latin rules, so the test follows whatever phrases the installed ICU
  // defines.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> hanLatin(
      icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
  ASSERT_TRUE(U_SUCCESS(status) && hanLatin);
  icu::UnicodeString rules;
  hanLatin->toRules(rules, true);
  std::string text;
  rules.toUTF8String(text);
  std::vector<std::string> phrases;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Skips blank lines, set definitions and "::" directives; the remaining lines are context
    // rules.
    if (line.empty() || line[0] == '[' || line.rfind("::", 0) == 0) continue;
    // What the rule matches, its context included, without the rule's own syntax.
    icu::UnicodeString left = icu::UnicodeString::fromUTF8(line.substr(0, line.find(" > ")));
    icu::UnicodeString han;
    // After unescaping, only non-ASCII characters are kept, which drops braces, quotes, "?" and
    // spaces. For example, "{重}' '?庆" becomes "重庆".
    left = left.unescape();
    for (int32_t i = 0; i < left.length(); i = left.moveIndex32(i, 1))
      if (left.char32At(i) > 0x7F) han.append(left.char32At(i));
    std::string phrase;
    han.toUTF8String(phrase);
    ASSERT_FALSE(phrase.empty()) << line;
    phrases.push_back(phrase);
  }
  // There must be at least as many phrases as the four the converter knows of.
  EXPECT_GE(phrases.size(), 4u);
  // Tries each phrase alone, after 北, before 京, repeated after 长, and as its first three bytes
  // (one character when it lies in the basic plane) followed by 京.
  for (const auto& p : phrases)
    for (const std::string& s : {p, "北" + p, p + "京", "长" + p + p, p.substr(0, 3) + "京"})
      EXPECT_EQ(Pinyin::convert(s), Pinyin::convertThroughIcu(s)) << s;
}

// The initial is the first code point of the converted text, so a leading 《 comes back unchanged.
TEST(PinyinTest, InitialIsTheFirstCharacterOfTheKey) {
  EXPECT_EQ(Pinyin::initial("长沙"), "c");
  EXPECT_EQ(Pinyin::initial("厦门"), "x");
  EXPECT_EQ(Pinyin::initial("Beijing"), "b");
  EXPECT_EQ(Pinyin::initial("《影》"), "《");
  EXPECT_EQ(Pinyin::initial(""), "");
}

// 深圳 ("shenzhen") lands in section 18, 's' minus 'a'. 保定 and "bj" join 北京 under B in list order,
// and both "123影城" and the empty name fall under #.
TEST(PinyinIndexTest, FilesNamesUnderTheirLettersInListOrderAndTheRestUnderHash) {
  PinyinIndex index({"深圳", "北京", "广州", "上海", "保定", "123影城", "", "bj"});
  EXPECT_EQ(index.nonEmptyTitles(), (std::vector<std::string>{"B", "G", "S", "#"}));
  EXPECT_EQ(index.nonEmptyBuckets(),
            (std::vector<std::vector<int>>{{1, 4, 7}, {2}, {0, 3}, {5, 6}}));
  EXPECT_EQ(index.section(0), 18);
  EXPECT_EQ(index.key(2), "guangzhou");
  EXPECT_EQ(index.initial(0), "s");
  EXPECT_EQ(PinyinIndex::sectionTitles().size(), 27u);
  EXPECT_EQ(PinyinIndex::sectionTitles().back(), "#");
}

// "chang" finds 长沙 but not 重庆 ("chongqing"), and "BEI" matches after lower-casing.
TEST(PinyinIndexTest, FilterMatchesTypedTextOrLowerCasedPinyin) {
  PinyinIndex index({"北京", "南京", "重庆", "长沙"});
  EXPECT_EQ(index.filter("bei"), (std::vector<int>{0}));
  EXPECT_EQ(index.filter("BEI"), (std::vector<int>{0}));
  EXPECT_EQ(index.filter("京"), (std::vector<int>{0, 1}));
  EXPECT_EQ(index.filter("jing"), (std::vector<int>{0, 1}));
  EXPECT_EQ(index.filter("cs"), (std::vector<int>{}));
  EXPECT_EQ(index.filter("chang"), (std::vector<int>{3}));
  EXPECT_EQ(index.filter(""), (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace rg::kits
