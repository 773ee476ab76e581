/*
 * Checks the text functions of Json.h: that write and parse round-trip every value type, compact
 * and pretty, that malformed or over-deep text is refused with an error, that the out-of-memory
 * switch makes parse and writeBounded fail with kJsonErrorCannotHold and leaves later calls
 * unaffected, that writeBounded matches write's compact text and refuses past its bound or depth,
 * and how numbers are typed when read.
 */
#include "Json.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace rg {
namespace {

TEST(JsonTest, RoundTripKeepsEveryType) {
  // 9007199254740993 is 2^53 + 1, which no double holds exactly, so equality after the round trip
  // shows this integer came back unchanged.
  Value v(ValueDict{
      {"name", "影院 \"A\"\n"},
      {"count", 3},
      {"big", static_cast<long long>(9007199254740993LL)},
      {"price", 45.5},
      {"ok", true},
      {"none", nullptr},
      {"list", ValueArray{1, "two", ValueArray{}, ValueDict{}}},
  });
  // Both the compact and the pretty text must read back equal to the original.
  for (bool pretty : {false, true}) {
    Error e;
    auto back = json::parse(json::write(v, pretty), &e);
    ASSERT_TRUE(back) << e.failureReason;
    EXPECT_EQ(*back, v);
  }
  // Keys are written in ascending order, not in the order the dict was built, and the compact text
  // has no spaces.
  EXPECT_EQ(json::write(Value(ValueDict{{"b", 1}, {"a", "x"}})), R"({"a":"x","b":1})");
}

TEST(JsonTest, MalformedTextGivesAnErrorAndNoValue) {
  // Each case fails for its own reason: empty text, unclosed containers, a missing value, a
  // cut-off literal, trailing text, a number past the range of a double and a single-quoted
  // string.
  for (const char* bad :
       {"", "{", "{\"a\":}", "[1,2", "nul", "{\"a\":1} trailing", "1e400", "'x'"}) {
    SCOPED_TRACE(bad);
    Error e;
    EXPECT_FALSE(json::parse(bad, &e));
    EXPECT_EQ(e.domain, json::kJsonErrorDomain);
    EXPECT_FALSE(e.failureReason.empty());
  }
  // 100000 open brackets nest far deeper than parse reads, so the text is refused even though its
  // brackets balance.
  std::string deep(100000, '[');
  Error e;
  EXPECT_FALSE(json::parse(deep + std::string(100000, ']'), &e));
}

// A text whose values cannot be held fails like any unreadable one, with its own code, and
// never throws; the next parse reads as before.
TEST(JsonTest, ATextThatCannotBeHeldGivesAnErrorAndNoValue) {
  for (const char* text : {R"({"result":"0","list":[1,2,{"a":"b"}]})", "[[[]]]", "\"text\"", "1"}) {
    SCOPED_TRACE(text);
    json::setOutOfMemoryForTesting(true);
    Error e;
    const auto value = json::parse(text, &e);
    json::setOutOfMemoryForTesting(false);
    EXPECT_FALSE(value);
    EXPECT_EQ(e.domain, json::kJsonErrorDomain);
    EXPECT_EQ(e.code, json::kJsonErrorCannotHold);
    // With the switch off again the same text parses, so the failure left nothing behind.
    EXPECT_TRUE(json::parse(text));
  }
}

// The bounded writer's text reads back as the value it was written from, compact.
TEST(JsonTest, ABoundedWriteReadsBackAsTheSameValue) {
  struct Case {
    const char* what;
    Value value;
  } cases[] = {
      {"texts", ValueDict{{"城市", "广州"},
                          {"quoted", "a \"b\" \\c/ \x01\x1f\x7f\ttab\nline"},
                          {"four bytes", "\xf0\x9f\x8e\xac"},
                          {"", ""}}},
      {"numbers",
       ValueArray{0, -1, static_cast<long long>(INT64_MIN), static_cast<long long>(INT64_MAX), 1.0,
                  -0.5, 0.1, 1e300, 5e-324, 123456789.0, 45.5}},
      {"containers",
       ValueDict{{"list", ValueArray{ValueArray{}, ValueDict{}, nullptr, true, false}},
                 {"kept", ValueDict{{"13800000000", ValueArray{ValueDict{{"paymentId", "2024"},
                                                                         {"total", 112.5}}}}}}}},
      {"a text alone", "x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error e;
    // 1 << 20 is 1048576 bytes, far above any of these texts, so only the encoding is under test
    // here.
    auto text = json::writeBounded(c.value, 1 << 20, &e);
    ASSERT_TRUE(text) << e.description;
    EXPECT_EQ(*text, json::write(c.value)) << "not compact as write's";
    auto back = json::parse(*text, &e);
    ASSERT_TRUE(back) << e.failureReason << ": " << *text;
    EXPECT_EQ(*back, c.value);
    // A double stays a double, an integer an integer.
    if (c.value.isArray())
      for (size_t i = 0; i < c.value.asArray().size(); ++i)
        EXPECT_EQ(back->asArray()[i].type(), c.value.asArray()[i].type()) << i;
  }
  // What cannot be read back as it is goes as write's: bytes that are no UTF-8 as U+FFFD,
  // wrapped objects and non-finite numbers as null.
  const Value odd(ValueDict{{"bytes", "a\xff\xc0\x80\xed\xa0\x80z"},
                            {"nan", std::nan("")},
                            {"object", Value::object(std::make_shared<int>(1))}});
  auto text = json::writeBounded(odd, 1 << 20);
  ASSERT_TRUE(text);
  auto back = json::parse(*text);
  ASSERT_TRUE(back) << *text;
  EXPECT_EQ((*back)["bytes"].asString(),
            "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
            "\xef\xbf\xbd\xef\xbf\xbdz");
  EXPECT_TRUE((*back)["nan"].isNull());
  EXPECT_TRUE((*back)["object"].isNull());
}

// Past the bound, nested deeper than parse reads or out of memory: no text, an error, and the
// writer held no more than the bound.
TEST(JsonTest, ABoundedWriteRefusesWhatItCannotWrite) {
  const Value v(ValueDict{{"a", "bcd"}, {"list", ValueArray{1, 2.5}}});
  const std::string whole = json::write(v);
  Error e;
  // A bound equal to the text's length passes and one byte less fails: maxBytes is inclusive.
  EXPECT_EQ(json::writeBounded(v, whole.size(), &e), whole);
  EXPECT_FALSE(json::writeBounded(v, whole.size() - 1, &e));
  EXPECT_EQ(e.domain, json::kJsonErrorDomain);
  EXPECT_EQ(e.code, json::kJsonErrorTooLarge);

  const auto nested = [](int levels) {
    Value deep = 1;
    for (int i = 0; i < levels; ++i) deep = Value(ValueArray{deep});
    return deep;
  };
  // 512 levels of arrays are written and read back; one more level is refused by writeBounded with
  // code 2, and write's text of it is refused by parse, so both stop at the same depth.
  auto text = json::writeBounded(nested(512), 1 << 20, &e);
  ASSERT_TRUE(text);
  EXPECT_TRUE(json::parse(*text));
  e = {};
  EXPECT_FALSE(json::writeBounded(nested(513), 1 << 20, &e));
  EXPECT_EQ(e.code, 2);
  EXPECT_FALSE(json::parse(json::write(nested(513)))) << "written deeper than it is read";

  json::setOutOfMemoryForTesting(true);
  e = {};
  EXPECT_FALSE(json::writeBounded(v, 1 << 20, &e));
  json::setOutOfMemoryForTesting(false);
  EXPECT_EQ(e.code, json::kJsonErrorCannotHold);
  EXPECT_EQ(json::writeBounded(v, 1 << 20), whole);
}

TEST(JsonTest, NumbersAndObjects) {
  // 18446744073709551615 is the largest unsigned 64-bit value, beyond a signed integer, so it is
  // read as a Double; 1.0 stays a Double though whole, and a quoted number stays text.
  auto v = json::parse(R"({"u":18446744073709551615,"i":-5,"d":1.0,"s":"12"})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["u"].type(), Value::Type::Double);
  EXPECT_EQ((*v)["i"].asInt(), -5);
  EXPECT_EQ((*v)["d"].type(), Value::Type::Double);
  EXPECT_EQ((*v)["s"].type(), Value::Type::Text);
  EXPECT_EQ(json::write(Value::object(std::make_shared<int>(1))), "null");
  EXPECT_EQ(json::write(Value(NAN)), "null");
}

}  // namespace
}  // namespace rg
