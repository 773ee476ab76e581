#include "Json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rg {
namespace {

TEST(JsonTest, RoundTripKeepsEveryType) {
  Value v(ValueDict{
      {"name", "影院 \"A\"\n"},
      {"count", 3},
      {"big", static_cast<long long>(9007199254740993LL)},
      {"price", 45.5},
      {"ok", true},
      {"none", nullptr},
      {"list", ValueArray{1, "two", ValueArray{}, ValueDict{}}},
  });
  for (bool pretty : {false, true}) {
    Error e;
    auto back = json::parse(json::write(v, pretty), &e);
    ASSERT_TRUE(back) << e.failureReason;
    EXPECT_EQ(*back, v);
  }
  EXPECT_EQ(json::write(Value(ValueDict{{"b", 1}, {"a", "x"}})), R"({"a":"x","b":1})");
}

TEST(JsonTest, MalformedTextGivesAnErrorAndNoValue) {
  for (const char* bad :
       {"", "{", "{\"a\":}", "[1,2", "nul", "{\"a\":1} trailing", "1e400", "'x'"}) {
    SCOPED_TRACE(bad);
    Error e;
    EXPECT_FALSE(json::parse(bad, &e));
    EXPECT_EQ(e.domain, json::kJsonErrorDomain);
    EXPECT_FALSE(e.failureReason.empty());
  }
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
    EXPECT_TRUE(json::parse(text));
  }
}

TEST(JsonTest, NumbersAndObjects) {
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
