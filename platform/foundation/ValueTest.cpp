/*
 * Checks Value's lenient readers over a table of kinds, the independence of copies after writes,
 * the empty answers for missing keys or wrong kinds, and typed object wrapping.
 */
#include "Value.h"

#include <gtest/gtest.h>

namespace rg {
namespace {

TEST(ValueTest, LenientReadersFollowThePhonePlatform) {
  struct Case {
    Value v;
    std::string asString;
    int64_t asInt;
    double asDouble;
    bool asBool;
  };
  // Fallbacks are "fb", -7, -7.5 and false/true (asBool is checked with both fallbacks).
  const Case cases[] = {
      {Value(), "fb", -7, -7.5, false},
      {Value(42), "42", 42, 42.0, true},
      {Value(0), "0", 0, 0.0, false},
      {Value(-3), "-3", -3, -3.0, true},
      {Value(12.5), "12.5", 12, 12.5, true},
      {Value(3.0), "3", 3, 3.0, true},
      {Value(0.1), "0.1", 0, 0.1, true},
      {Value(true), "1", 1, 1.0, true},
      {Value(false), "0", 0, 0.0, false},
      {Value("17"), "17", 17, 17.0, true},
      {Value("  -12.7元"), "  -12.7元", -12, -12.7, true},
      {Value("0"), "0", 0, 0.0, false},
      {Value("YES"), "YES", -7, -7.5, true},
      {Value("true"), "true", -7, -7.5, true},
      {Value("NO"), "NO", -7, -7.5, false},
      {Value("99999999999999999999"), "99999999999999999999", INT64_MAX, 1e20, true},
      {Value(ValueArray{1, 2}), "fb", -7, -7.5, false},
      {Value(ValueDict{{"a", 1}}), "fb", -7, -7.5, false},
  };
  // Each reader is given a fallback, so a kind it cannot read shows that fallback, as the null,
  // array and dictionary rows do.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asString);
    EXPECT_EQ(c.v.asString("fb"), c.asString);
    EXPECT_EQ(c.v.asInt(-7), c.asInt);
    EXPECT_DOUBLE_EQ(c.v.asDouble(-7.5), c.asDouble);
    EXPECT_EQ(c.v.asBool(false), c.asBool);
  }
  // Text that is no number and no yes/no word gives the fallback, whichever it is.
  EXPECT_TRUE(Value("abc").asBool(true));
  EXPECT_FALSE(Value("abc").asBool(false));
  EXPECT_FALSE(Value("NO").asBool(true));
  EXPECT_TRUE(Value().asBool(true));
}

TEST(ValueTest, CopiesAreIndependentAfterWrites) {
  Value a(ValueDict{{"list", ValueArray{1, 2}}});
  Value b = a;
  // b still shares its dictionary with a, so mutableDict copies it; the copied "list" entry shares
  // its array with a's, so mutableArray copies again, and a keeps two elements.
  b.mutableDict()["list"].mutableArray().push_back(3);
  b.mutableDict()["new"] = "x";
  EXPECT_EQ(a["list"].asArray().size(), 2u);
  EXPECT_FALSE(a.contains("new"));
  EXPECT_EQ(b["list"].asArray().size(), 3u);
  EXPECT_NE(a, b);

  Value c = b;
  EXPECT_EQ(c, b);
  // Equality is by content, not identity.
  EXPECT_EQ(Value(ValueArray{1, "x", ValueDict{{"k", true}}}),
            Value(ValueArray{1, "x", ValueDict{{"k", true}}}));
  // Different kinds never compare equal, even with the same number or written form.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value("1"), Value(1));
}

TEST(ValueTest, MissingKeysAndWrongShapesGiveEmptyResults) {
  Value text("abc");
  EXPECT_TRUE(text["k"].isNull());
  EXPECT_TRUE(text.asArray().empty());
  EXPECT_TRUE(text.asDict().empty());
  EXPECT_FALSE(text.contains("k"));
  // mutableDict discards the text and starts from an empty dictionary.
  text.mutableDict()["k"] = 5;  // turns the text into a dictionary
  EXPECT_EQ(text["k"].asInt(), 5);
  Value n;
  n.mutableArray().push_back("a");
  EXPECT_EQ(n.type(), Value::Type::Array);
  EXPECT_EQ(n.asArray()[0].asString(), "a");
  // A size_t goes through an unsigned constructor into the int64_t alternative.
  EXPECT_EQ(Value(size_t{7}).asInt(), 7);
}

struct Order {
  int id = 0;
};
struct OtherThing {};

TEST(ValueTest, ObjectsReadBackOnlyAsTheirOwnType) {
  auto order = std::make_shared<Order>();
  order->id = 9;
  Value v = Value::object(order);
  EXPECT_EQ(v.type(), Value::Type::Object);
  ASSERT_EQ(v.asObject<Order>(), order);
  EXPECT_EQ(v.asObject<OtherThing>(), nullptr);
  EXPECT_EQ(Value("x").asObject<Order>(), nullptr);
  // Objects are equal by the pointer held: the same order is equal, a fresh Order with the same
  // fields is not.
  EXPECT_EQ(v, Value::object(order));
  EXPECT_NE(v, Value::object(std::make_shared<Order>()));
  EXPECT_EQ(v.asString("fb"), "fb");
}

}  // namespace
}  // namespace rg
