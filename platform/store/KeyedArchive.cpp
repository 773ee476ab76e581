/*
 * Turns a Value tree into bytes and back, and reads typed fields out of one decoded dictionary.
 * archiveValue writes the magic and version byte, then put walks the tree depth-first. Each value
 * gets a tag byte; lengths and counts are varints, and integers and double bits are fixed
 * eight-byte little-endian. unarchiveValue checks the header, then Reader consumes the body,
 * bounds-checking every read and limiting nesting. Reading fails on a repeated dictionary key or
 * on any byte left over after the root value. The KeyedUnarchiver decoders return the fallback on
 * null and record only the first type mismatch.
 */
#include "platform/store/KeyedArchive.h"

#include <cstring>

namespace rg::store {

namespace {

// "RGKA", one version byte, then one tagged value.
constexpr std::uint8_t kMagic[4] = {'R', 'G', 'K', 'A'};
// Tag byte written before every value. These numbers are part of the byte format, so changing or
// reusing one makes existing archives read differently.
enum Tag : std::uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kDouble = 4,
  kText = 5,
  kArray = 6,
  kDict = 7
};
// Deepest nesting Reader::value accepts. The root is depth 0 and each array element or dictionary
// value adds one, so recursion stays bounded whatever the input claims.
constexpr int kMaxDepth = 64;

// Seven bits per byte, low bits first, with the high bit set on every byte but the last: 300
// becomes 0xAC 0x02.
void putVarint(Bytes& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(std::uint8_t(n) | 0x80);
    n >>= 7;
  }
  out.push_back(std::uint8_t(n));
}

void putFixed(Bytes& out, std::uint64_t bits) {
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(bits >> (8 * i)));
}

void putText(Bytes& out, const std::string& s) {
  putVarint(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

void put(Bytes& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
    // Object values have no byte form and are written as null, so they read back as null rather
    // than failing.
    case Value::Type::Object:
      out.push_back(kNull);
      break;
    case Value::Type::Bool:
      out.push_back(v.asBool() ? kTrue : kFalse);
      break;
    case Value::Type::Integer:
      out.push_back(kInt);
      // The cast keeps the two's complement bits, so negative numbers survive, down to the int64
      // minimum. Reader's kInt case casts them back.
      putFixed(out, static_cast<std::uint64_t>(v.asInt()));
      break;
    case Value::Type::Double: {
      out.push_back(kDouble);
      double d = v.asDouble();
      std::uint64_t bits;
      // The double's raw bits are copied, so negative zero, infinities and NaN keep their exact
      // pattern.
      std::memcpy(&bits, &d, sizeof bits);
      putFixed(out, bits);
      break;
    }
    case Value::Type::Text:
      out.push_back(kText);
      putText(out, v.asString());
      break;
    case Value::Type::Array:
      out.push_back(kArray);
      putVarint(out, v.asArray().size());
      for (auto& item : v.asArray()) put(out, item);
      break;
    case Value::Type::Dictionary:
      out.push_back(kDict);
      putVarint(out, v.asDict().size());
      for (auto& [key, item] : v.asDict()) {
        putText(out, key);
        put(out, item);
      }
      break;
  }
}

class Reader {
 public:
  Reader(const Bytes& b) : p_(b.data()), end_(b.data() + b.size()) {}
  bool atEnd() const { return p_ == end_; }
  size_t remaining() const { return size_t(end_ - p_); }

  bool byte(std::uint8_t& out) {
    if (p_ == end_) return false;
    out = *p_++;
    return true;
  }
  bool varint(std::uint64_t& out) {
    out = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      std::uint8_t b;
      if (!byte(b)) return false;
      // At shift 63 only the lowest bit still fits in 64 bits, so any of bits 1 to 6 set there is
      // refused. A tenth byte that still has its continuation bit ends the loop and fails too.
      if (shift == 63 && (b & 0x7e)) return false;  // more than 64 bits
      out |= std::uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool fixed(std::uint64_t& out) {
    if (remaining() < 8) return false;
    out = 0;
    for (int i = 0; i < 8; ++i) out |= std::uint64_t(p_[i]) << (8 * i);
    p_ += 8;
    return true;
  }
  bool text(std::string& out) {
    std::uint64_t n;
    // The length is checked against the bytes left before anything is copied, so a huge claimed
    // length fails instead of reading past the end.
    if (!varint(n) || n > remaining()) return false;
    out.assign(reinterpret_cast<const char*>(p_), size_t(n));
    p_ += n;
    return true;
  }

  bool value(Value& out, int depth) {
    if (depth > kMaxDepth) return false;
    std::uint8_t tag;
    if (!byte(tag)) return false;
    switch (tag) {
      case kNull:
        out = Value();
        return true;
      case kFalse:
        out = Value(false);
        return true;
      case kTrue:
        out = Value(true);
        return true;
      case kInt: {
        std::uint64_t bits;
        if (!fixed(bits)) return false;
        out = Value(static_cast<long long>(static_cast<std::int64_t>(bits)));
        return true;
      }
      case kDouble: {
        std::uint64_t bits;
        if (!fixed(bits)) return false;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        out = Value(d);
        return true;
      }
      case kText: {
        std::string s;
        if (!text(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case kArray: {
        std::uint64_t n;
        // Every element takes at least one byte: a count beyond that is a lie.
        if (!varint(n) || n > remaining()) return false;
        ValueArray list;
        list.reserve(size_t(n));
        for (std::uint64_t i = 0; i < n; ++i) {
          Value item;
          if (!value(item, depth + 1)) return false;
          list.push_back(std::move(item));
        }
        out = Value(std::move(list));
        return true;
      }
      case kDict: {
        std::uint64_t n;
        // Each entry needs at least a key length byte and a tag byte, so a count above the bytes
        // left cannot be true and is refused before any work.
        if (!varint(n) || n > remaining()) return false;
        ValueDict dict;
        for (std::uint64_t i = 0; i < n; ++i) {
          std::string key;
          Value item;
          if (!text(key) || !value(item, depth + 1)) return false;
          if (!dict.emplace(std::move(key), std::move(item)).second) return false;  // repeated key
        }
        out = Value(std::move(dict));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace

Bytes archiveValue(const Value& value) {
  Bytes out(std::begin(kMagic), std::end(kMagic));
  out.push_back(kArchiveFormatVersion);
  put(out, value);
  return out;
}

std::optional<Value> unarchiveValue(const Bytes& bytes, Error* error) {
  auto corrupt = [&] {
    if (error) *error = Error(kArchiveErrorDomain, kArchiveErrorCorrupt, "归档数据已损坏");
    return std::nullopt;
  };
  // The size is checked first so that the magic comparison and bytes[4] stay in range.
  if (bytes.size() < 5 || std::memcmp(bytes.data(), kMagic, 4) != 0) return corrupt();
  if (bytes[4] != kArchiveFormatVersion) {
    if (error)
      *error = Error(kArchiveErrorDomain, kArchiveErrorVersion, "归档数据的格式版本未知",
                     "version " + std::to_string(bytes[4]));
    return std::nullopt;
  }
  Bytes body(bytes.begin() + 5, bytes.end());
  Reader r(body);
  Value v;
  // After the root value any leftover byte counts as corruption, so trailing data is never
  // ignored.
  if (!r.value(v, 0) || !r.atEnd()) return corrupt();
  return v;
}

void KeyedUnarchiver::wrongType(const std::string& key) {
  setError(
      Error(kArchiveErrorDomain, kArchiveErrorWrongType, "归档数据中的值类型不符", "key " + key));
}

bool KeyedUnarchiver::decodeBool(const std::string& key, bool fallback) {
  const Value& v = dict_[key];
  // A null entry gives the fallback without an error. Only a non-null value of another kind calls
  // wrongType, and setError keeps just the first such error.
  if (v.isNull()) return fallback;
  if (v.type() != Value::Type::Bool) {
    wrongType(key);
    return fallback;
  }
  return v.asBool();
}

std::int64_t KeyedUnarchiver::decodeInt(const std::string& key, std::int64_t fallback) {
  const Value& v = dict_[key];
  if (v.isNull()) return fallback;
  if (v.type() != Value::Type::Integer) {
    wrongType(key);
    return fallback;
  }
  return v.asInt();
}

double KeyedUnarchiver::decodeDouble(const std::string& key, double fallback) {
  const Value& v = dict_[key];
  if (v.isNull()) return fallback;
  // An integer is accepted and converted, so a stored 3 reads as 3.0. decodeInt does not convert a
  // double the other way.
  if (v.type() == Value::Type::Integer) return double(v.asInt());
  if (v.type() != Value::Type::Double) {
    wrongType(key);
    return fallback;
  }
  return v.asDouble();
}

std::string KeyedUnarchiver::decodeText(const std::string& key, const std::string& fallback) {
  const Value& v = dict_[key];
  if (v.isNull()) return fallback;
  if (!v.isText()) {
    wrongType(key);
    return fallback;
  }
  return v.asString();
}

}  // namespace rg::store
