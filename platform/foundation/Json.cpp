#include "Json.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace rg::json {

namespace {
using nlohmann::json;

// Deeper nesting than any real answer is refused rather than recursed into.
constexpr int kMaxDepth = 512;
struct TooDeep {};

std::atomic<bool> outOfMemory{false};

// Builds the values as the parser reads the text: the library makes no tree of its own, so none
// of its memory is let go in its destructor, where running out of memory would end the process.
class ValueBuilder {
 public:
  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(json::number_integer_t i) { return add(Value(static_cast<long long>(i))); }
  bool number_unsigned(json::number_unsigned_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) return add(Value(static_cast<double>(u)));
    return add(Value(static_cast<long long>(u)));
  }
  bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(d)); }
  bool string(json::string_t& s) { return add(Value(std::move(s))); }
  bool binary(json::binary_t&) { return add(Value()); }  // text holds none
  bool start_object(std::size_t) { return open(Value(ValueDict{})); }
  bool key(json::string_t& k) {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(ValueArray{})); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    reason_ = e.what();
    return false;
  }

  Value& root() { return root_; }
  const std::string& reason() const { return reason_; }

 private:
  // A value at the depth of the containers open now.
  void check() const {
    if (open_.size() > static_cast<size_t>(kMaxDepth)) throw TooDeep{};
    if (outOfMemory) throw std::bad_alloc();
  }
  bool add(Value v) {
    check();
    place(std::move(v));
    return true;
  }
  void place(Value v) {
    if (open_.empty())
      root_ = std::move(v);
    else if (open_.back().isDict())
      // A key given twice keeps its last value.
      open_.back().mutableDict().insert_or_assign(std::move(keys_.back()), std::move(v));
    else
      open_.back().mutableArray().push_back(std::move(v));
  }
  bool open(Value container) {
    check();
    open_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Value done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    place(std::move(done));
    return true;
  }

  Value root_;
  std::vector<Value> open_;        // the containers begun and not yet ended, outermost first
  std::vector<std::string> keys_;  // the key of each one's next value
  std::string reason_;
};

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
    ValueBuilder builder;
    if (json::sax_parse(text.begin(), text.end(), &builder)) return std::move(builder.root());
    if (error)
      *error = Error(kJsonErrorDomain, 1, "未能读取数据，因为它的格式不正确。", builder.reason());
    return std::nullopt;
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
