#pragma once
// One dynamic value for parameter dictionaries, segue parameters, notification objects,
// property lists, preferences and JSON.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

namespace rg {

class Value;
using ValueArray = std::vector<Value>;
using ValueDict = std::map<std::string, Value>;

class Value {
 public:
  enum class Type { Null, Bool, Integer, Double, Text, Array, Dictionary, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(long i) : v_(int64_t{i}) {}
  Value(long long i) : v_(int64_t{i}) {}
  Value(unsigned i) : v_(int64_t{i}) {}
  // Sizes and counts; values above INT64_MAX wrap (none occur in practice).
  Value(unsigned long i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) {
    if (s) v_ = std::string(s);  // a null pointer is a null value
  }
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(ValueArray a);
  Value(ValueDict d);

  // Wraps any shared object (an order, a screen). Read back with asObject<T>(), which answers
  // null unless the object was wrapped as exactly T.
  template <class T>
  static Value object(std::shared_ptr<T> p) {
    Value v;
    v.v_ = ObjectRef{std::static_pointer_cast<void>(std::move(p)), std::type_index(typeid(T))};
    return v;
  }
  template <class T>
  std::shared_ptr<T> asObject() const {
    if (auto* o = std::get_if<ObjectRef>(&v_); o && o->type == std::type_index(typeid(T)))
      return std::static_pointer_cast<T>(o->ptr);
    return nullptr;
  }

  Type type() const;
  bool isNull() const { return type() == Type::Null; }
  bool isText() const { return type() == Type::Text; }
  bool isArray() const { return type() == Type::Array; }
  bool isDict() const { return type() == Type::Dictionary; }

  // Lenient readers, as the phone platform's are: a number reads as text, a numeric text
  // reads as a number, "YES"/"true"/non-zero read as true; anything else gives the fallback.
  std::string asString(const std::string& fallback = "") const;
  int64_t asInt(int64_t fallback = 0) const;
  double asDouble(double fallback = 0) const;
  bool asBool(bool fallback = false) const;

  // Empty containers when the value is not one.
  const ValueArray& asArray() const;
  const ValueDict& asDict() const;
  ValueArray& mutableArray();  // turns a non-array into an empty array first
  ValueDict& mutableDict();    // turns a non-dictionary into an empty dictionary first

  // Dictionary access: a missing key gives a null value.
  const Value& operator[](const std::string& key) const;
  bool contains(const std::string& key) const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  struct ObjectRef {
    std::shared_ptr<void> ptr;
    std::type_index type = std::type_index(typeid(void));
    bool operator==(const ObjectRef& o) const { return ptr == o.ptr; }
  };
  // Containers are held through shared_ptr and copied on write, so copies are cheap.
  std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<ValueArray>,
               std::shared_ptr<ValueDict>, ObjectRef>
      v_;
};

}  // namespace rg
