#include "Json.h"

#include <atomic>
#include <new>

#include <nlohmann/json.hpp>

namespace rg::json {

namespace {
using nlohmann::json;

// Deeper nesting than any real answer is refused rather than recursed into.
constexpr int kMaxDepth = 512;
struct TooDeep {};

std::atomic<bool> outOfMemory{false};

Value fromJson(const json& j, int depth = 0) {
  if (depth > kMaxDepth) throw TooDeep{};
  if (outOfMemory) throw std::bad_alloc();
  switch (j.type()) {
    case json::value_t::null:
      return Value();
    case json::value_t::boolean:
      return Value(j.get<bool>());
    case json::value_t::number_integer:
      return Value(static_cast<long long>(j.get<int64_t>()));
    case json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
      return Value(static_cast<long long>(u));
    }
    case json::value_t::number_float:
      return Value(j.get<double>());
    case json::value_t::string:
      return Value(j.get<std::string>());
    case json::value_t::array: {
      ValueArray a;
      a.reserve(j.size());
      for (const auto& e : j) a.push_back(fromJson(e, depth + 1));
      return Value(std::move(a));
    }
    case json::value_t::object: {
      ValueDict d;
      for (auto it = j.begin(); it != j.end(); ++it)
        d.emplace(it.key(), fromJson(it.value(), depth + 1));
      return Value(std::move(d));
    }
    default:
      return Value();  // binary and discarded do not come out of parse()
  }
}

json toJson(const Value& v, int depth = 0) {
  if (depth > kMaxDepth) return nullptr;
  switch (v.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Bool:
      return v.asBool();
    case Value::Type::Integer:
      return v.asInt();
    case Value::Type::Double:
      return v.asDouble();  // NaN and infinities are written as null
    case Value::Type::Text:
      return v.asString();
    case Value::Type::Array: {
      json a = json::array();
      for (const auto& e : v.asArray()) a.push_back(toJson(e, depth + 1));
      return a;
    }
    case Value::Type::Dictionary: {
      json o = json::object();
      for (const auto& [k, e] : v.asDict()) o[k] = toJson(e, depth + 1);
      return o;
    }
    case Value::Type::Object:
      return nullptr;
  }
  return nullptr;
}
// Nesting deeper than kMaxDepth, found in one pass (texts skipped) before the parser builds a tree
// of every level.
bool nestedTooDeeply(std::string_view text) {
  int depth = 0;
  bool inText = false, escaped = false;
  for (char c : text) {
    if (inText) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inText = false;
    } else if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth + 1) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<Value> parse(std::string_view text, Error* error) {
  if (nestedTooDeeply(text)) {
    if (error) *error = Error(kJsonErrorDomain, 2, "未能读取数据，因为它的嵌套层次过深。");
    return std::nullopt;
  }
  try {
    return fromJson(json::parse(text.begin(), text.end()));
  } catch (const json::exception& e) {
    if (error) *error = Error(kJsonErrorDomain, 1, "未能读取数据，因为它的格式不正确。", e.what());
  } catch (const TooDeep&) {
    if (error) *error = Error(kJsonErrorDomain, 2, "未能读取数据，因为它的嵌套层次过深。");
  } catch (const std::bad_alloc&) {
    // Values take many times the size of their text: a text that cannot be held is refused, and
    // what was built of it is let go.
    if (error)
      *error = Error(kJsonErrorDomain, kJsonErrorCannotHold, "未能读取数据，因为它太大。",
                     "out of memory while reading the values");
  }
  return std::nullopt;
}

void setOutOfMemoryForTesting(bool on) { outOfMemory = on; }

std::string write(const Value& value, bool pretty) {
  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return toJson(value).dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace rg::json
