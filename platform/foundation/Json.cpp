#include "Json.h"

#include <atomic>
#include <charconv>
#include <cmath>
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

// Writes compact text into `out`, never past `max` bytes.
class BoundedWriter {
 public:
  struct TooLarge {};
  BoundedWriter(std::string& out, size_t max) : out_(out), max_(max) {}

  void value(const Value& v, int depth) {
    if (depth > kMaxDepth) throw TooDeep{};
    switch (v.type()) {
      case Value::Type::Null:
      case Value::Type::Object:
        return put("null");
      case Value::Type::Bool:
        return put(v.asBool() ? "true" : "false");
      case Value::Type::Integer: {
        char buf[24];
        auto end = std::to_chars(buf, buf + sizeof buf, v.asInt()).ptr;
        return put(std::string_view(buf, size_t(end - buf)));
      }
      case Value::Type::Double:
        return number(v.asDouble());
      case Value::Type::Text:
        return text(v.asString());
      case Value::Type::Array: {
        put("[");
        bool first = true;
        for (const auto& e : v.asArray()) {
          if (!first) put(",");
          first = false;
          value(e, depth + 1);
        }
        return put("]");
      }
      case Value::Type::Dictionary: {
        put("{");
        bool first = true;
        for (const auto& [k, e] : v.asDict()) {
          if (!first) put(",");
          first = false;
          text(k);
          put(":");
          value(e, depth + 1);
        }
        return put("}");
      }
    }
  }

 private:
  void put(std::string_view s) {
    if (s.size() > max_ - out_.size()) throw TooLarge{};
    if (outOfMemory) throw std::bad_alloc();
    out_.append(s);
  }
  // Read back as a double: a point or an exponent always.
  void number(double d) {
    if (!std::isfinite(d)) return put("null");
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
    std::string_view s(buf, size_t(end - buf));
    put(s);
    if (s.find_first_of(".e") == std::string_view::npos) put(".0");
  }
  void text(const std::string& s) {
    put("\"");
    size_t plain = 0;  // start of the bytes written as they are
    const auto flush = [&](size_t to) { put(std::string_view(s).substr(plain, to - plain)); };
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      if (c >= 0x80) {
        if (size_t n = utf8Length(s, i)) {
          i += n;
          continue;
        }
      }
      flush(i);
      if (c == '"') {
        put("\\\"");
      } else if (c == '\\') {
        put("\\\\");
      } else if (c >= 0x80) {
        put("\xef\xbf\xbd");  // U+FFFD in place of a byte that begins no UTF-8 character
      } else if (const char* shortForm = c == '\b'   ? "\\b"
                                         : c == '\t' ? "\\t"
                                         : c == '\n' ? "\\n"
                                         : c == '\f' ? "\\f"
                                         : c == '\r' ? "\\r"
                                                     : nullptr) {
        put(shortForm);
      } else {
        static const char hex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        put(std::string_view(escaped, sizeof escaped));
      }
      plain = ++i;
    }
    flush(s.size());
    put("\"");
  }
  // The length of the well-formed UTF-8 character at `i`, or 0.
  static size_t utf8Length(const std::string& s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t n;
    unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
    if (c >= 0xc2 && c <= 0xdf) {
      n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 3;
      if (c == 0xe0) lo = 0xa0;  // no overlong form
      if (c == 0xed) hi = 0x9f;  // no surrogate
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
    } else {
      return 0;
    }
    if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
      if (at(i + k) < 0x80 || at(i + k) > 0xbf) return 0;
    return n;
  }

  std::string& out_;
  size_t max_;
};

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

std::optional<std::string> writeBounded(const Value& value, size_t maxBytes, Error* error) {
  std::string out;
  try {
    BoundedWriter(out, maxBytes).value(value, 0);
    return out;
  } catch (const BoundedWriter::TooLarge&) {
    if (error)
      *error = Error(kJsonErrorDomain, kJsonErrorTooLarge, "未能写入数据，因为它太大。",
                     "its text is past " + std::to_string(maxBytes) + " bytes");
  } catch (const TooDeep&) {
    if (error) *error = Error(kJsonErrorDomain, 2, "未能写入数据，因为它的嵌套层次过深。");
  } catch (const std::bad_alloc&) {
    if (error)
      *error = Error(kJsonErrorDomain, kJsonErrorCannotHold, "未能写入数据，因为它太大。",
                     "out of memory while writing its text");
  }
  return std::nullopt;
}

void setOutOfMemoryForTesting(bool on) { outOfMemory = on; }

std::string write(const Value& value, bool pretty) {
  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return toJson(value).dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace rg::json
