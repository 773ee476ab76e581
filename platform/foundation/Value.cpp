/*
 * Implements Value, a variant holding null, bool, 64-bit integer, double, text, a shared array or
 * dictionary, or a typed shared object. Readers convert between the scalar kinds and fall back to
 * a caller's default, while asArray, asDict and operator[] answer shared empty or null values
 * instead of failing. Containers are shared between copies and duplicated by mutableArray or
 * mutableDict only while another Value still holds them.
 */
#include "Value.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "Text.h"

namespace rg {

namespace {
// Allocated once and never freed, so the returned references stay valid to the end of the process,
// static destruction included.
const ValueArray& emptyArray() {
  static const ValueArray* a = new ValueArray();
  return *a;
}
const ValueDict& emptyDict() {
  static const ValueDict* d = new ValueDict();
  return *d;
}
const Value& nullValue() {
  static const Value* v = new Value();
  return *v;
}

std::string trimAscii(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Shortest text that reads back as the same double ("12.5", "3", "0.1").
std::string formatDouble(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[40];
  // Keeps the first of 15, 16 and 17 significant digits that strtod reads back equal: 0.1 stops at
  // 15 as "0.1", and 17 digits are enough for any double.
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

int64_t clampToInt64(double d) {
  if (std::isnan(d)) return 0;
  // The literal rounds to 2^63, one past INT64_MAX, so anything at or above it clamps; values in
  // range truncate toward zero, so -12.7 gives -12.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}
}  // namespace

Value::Value(ValueArray a) : v_(std::make_shared<ValueArray>(std::move(a))) {}
Value::Value(ValueDict d) : v_(std::make_shared<ValueDict>(std::move(d))) {}

Value::Type Value::type() const {
  // The case numbers follow the order of the alternatives in v_'s declaration.
  switch (v_.index()) {
    case 0:
      return Type::Null;
    case 1:
      return Type::Bool;
    case 2:
      return Type::Integer;
    case 3:
      return Type::Double;
    case 4:
      return Type::Text;
    case 5:
      return Type::Array;
    case 6:
      return Type::Dictionary;
    default:
      return Type::Object;
  }
}

std::string Value::asString(const std::string& fallback) const {
  switch (type()) {
    case Type::Text:
      return std::get<std::string>(v_);
    case Type::Integer:
      return std::to_string(std::get<int64_t>(v_));
    case Type::Double:
      return formatDouble(std::get<double>(v_));
    case Type::Bool:
      return std::get<bool>(v_) ? "1" : "0";
    default:
      return fallback;
  }
}

int64_t Value::asInt(int64_t fallback) const {
  switch (type()) {
    case Type::Integer:
      return std::get<int64_t>(v_);
    case Type::Double:
      return clampToInt64(std::get<double>(v_));
    case Type::Bool:
      return std::get<bool>(v_) ? 1 : 0;
    case Type::Text: {
      // "12.7" reads as 12, as the platform's integer value of a text does.
      if (auto d = text::parseLeadingDouble(std::get<std::string>(v_))) {
        // When the integer reader gives a value it is used as is; otherwise the double is clamped
        // to the int64_t range.
        if (auto i = text::parseLeadingInteger(std::get<std::string>(v_))) return *i;
        return clampToInt64(*d);
      }
      return fallback;
    }
    default:
      return fallback;
  }
}

double Value::asDouble(double fallback) const {
  switch (type()) {
    case Type::Integer:
      return static_cast<double>(std::get<int64_t>(v_));
    case Type::Double:
      return std::get<double>(v_);
    case Type::Bool:
      return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Text:
      if (auto d = text::parseLeadingDouble(std::get<std::string>(v_))) return *d;
      return fallback;
    default:
      return fallback;
  }
}

bool Value::asBool(bool fallback) const {
  switch (type()) {
    case Type::Bool:
      return std::get<bool>(v_);
    case Type::Integer:
      return std::get<int64_t>(v_) != 0;
    case Type::Double:
      return std::get<double>(v_) != 0.0;
    case Type::Text: {
      // Lower-cased after trimming, so "  YES " reads as true; other text falls to the number
      // check, where "0" is false, then to the fallback.
      std::string t = text::lower(trimAscii(std::get<std::string>(v_)));
      if (t == "yes" || t == "true" || t == "y" || t == "t") return true;
      if (t == "no" || t == "false" || t == "n" || t == "f") return false;
      if (auto d = text::parseLeadingDouble(t)) return *d != 0.0;
      return fallback;
    }
    default:
      return fallback;
  }
}

const ValueArray& Value::asArray() const {
  if (auto* p = std::get_if<std::shared_ptr<ValueArray>>(&v_)) return **p;
  return emptyArray();
}

const ValueDict& Value::asDict() const {
  if (auto* p = std::get_if<std::shared_ptr<ValueDict>>(&v_)) return **p;
  return emptyDict();
}

ValueArray& Value::mutableArray() {
  auto* p = std::get_if<std::shared_ptr<ValueArray>>(&v_);
  // Any other kind is replaced by an empty array and its content lost; a shared array is copied
  // first. The copy's elements still share their own containers, so nested writes copy level by
  // level.
  if (!p) {
    v_ = std::make_shared<ValueArray>();
    p = std::get_if<std::shared_ptr<ValueArray>>(&v_);
  } else if (p->use_count() > 1) {
    *p = std::make_shared<ValueArray>(**p);  // copy on write
  }
  return **p;
}

ValueDict& Value::mutableDict() {
  auto* p = std::get_if<std::shared_ptr<ValueDict>>(&v_);
  if (!p) {
    v_ = std::make_shared<ValueDict>();
    p = std::get_if<std::shared_ptr<ValueDict>>(&v_);
  } else if (p->use_count() > 1) {
    *p = std::make_shared<ValueDict>(**p);
  }
  return **p;
}

const Value& Value::operator[](const std::string& key) const {
  const ValueDict& d = asDict();
  auto it = d.find(key);
  // Missing keys and non-dictionaries give the shared null, so chained lookups never fail.
  return it == d.end() ? nullValue() : it->second;
}

bool Value::contains(const std::string& key) const { return asDict().count(key) != 0; }

bool Value::operator==(const Value& other) const {
  // Different alternatives are never equal, so 1 and 1.0 differ.
  if (v_.index() != other.v_.index()) return false;
  switch (type()) {
    case Type::Array: {
      const auto& a = std::get<std::shared_ptr<ValueArray>>(v_);
      const auto& b = std::get<std::shared_ptr<ValueArray>>(other.v_);
      // The same pointer means the same content without walking it; otherwise elements are
      // compared one by one.
      return a == b || *a == *b;
    }
    case Type::Dictionary: {
      const auto& a = std::get<std::shared_ptr<ValueDict>>(v_);
      const auto& b = std::get<std::shared_ptr<ValueDict>>(other.v_);
      return a == b || *a == *b;
    }
    default:
      // Scalars compare by value; objects compare by their held pointer only.
      return v_ == other.v_;
  }
}

}  // namespace rg
