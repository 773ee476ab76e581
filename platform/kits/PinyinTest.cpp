#include <gtest/gtest.h>

#include "platform/kits/Pinyin.h"
#include "platform/kits/PinyinIndex.h"

namespace rg::kits {
namespace {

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

TEST(PinyinTest, InitialIsTheFirstCharacterOfTheKey) {
  EXPECT_EQ(Pinyin::initial("长沙"), "c");
  EXPECT_EQ(Pinyin::initial("厦门"), "x");
  EXPECT_EQ(Pinyin::initial("Beijing"), "b");
  EXPECT_EQ(Pinyin::initial("《影》"), "《");
  EXPECT_EQ(Pinyin::initial(""), "");
}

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
