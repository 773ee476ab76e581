#pragma once
// Keyed archives: model objects (and lists of them) to bytes and back.
//
// An object encodes itself as a dictionary of keyed values; the bytes are a small tagged binary
// form of rg::Value with a format version, exact for 64-bit integers and doubles. Corrupt bytes
// or bytes of another format version give an error, never a crash.
//
// A model class takes part by having
//   void encode(rg::store::KeyedArchiver& archiver) const;
//   void decode(rg::store::KeyedUnarchiver& unarchiver);
// and a default constructor; a key missing from older bytes reads as the fallback.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace rg::store {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kArchiveErrorDomain = "RGArchiveErrorDomain";
enum ArchiveErrorCode : int {
  kArchiveErrorCorrupt = 1,    // not an archive, truncated or malformed
  kArchiveErrorVersion = 2,    // written by another format version
  kArchiveErrorWrongType = 3,  // a key holds another kind of value than the reader asks for
};

inline constexpr std::uint8_t kArchiveFormatVersion = 1;

// Plain values to bytes and back (null, bool, integer, double, text, array, dictionary; wrapped
// objects are written as null).
Bytes archiveValue(const Value& value);
std::optional<Value> unarchiveValue(const Bytes& bytes, Error* error = nullptr);

class KeyedArchiver {
 public:
  void encodeBool(const std::string& key, bool v) { dict_[key] = Value(v); }
  void encodeInt(const std::string& key, std::int64_t v) {
    dict_[key] = Value(static_cast<long long>(v));
  }
  void encodeDouble(const std::string& key, double v) { dict_[key] = Value(v); }
  void encodeText(const std::string& key, const std::string& v) { dict_[key] = Value(v); }
  void encodeValue(const std::string& key, const Value& v) { dict_[key] = v; }

  // A nested object, or a list of them (a null element is kept as null).
  template <class T>
  void encodeObject(const std::string& key, const std::shared_ptr<T>& object) {
    dict_[key] = object ? encodeToValue(*object) : Value();
  }
  template <class T>
  void encodeObjects(const std::string& key, const std::vector<std::shared_ptr<T>>& objects) {
    dict_[key] = encodeList(objects);
  }

  template <class T>
  static Value encodeToValue(const T& object) {
    KeyedArchiver a;
    object.encode(a);
    return Value(std::move(a.dict_));
  }
  template <class T>
  static Value encodeList(const std::vector<std::shared_ptr<T>>& objects) {
    ValueArray list;
    list.reserve(objects.size());
    for (auto& o : objects) list.push_back(o ? encodeToValue(*o) : Value());
    return Value(std::move(list));
  }

  const ValueDict& dictionary() const { return dict_; }

 private:
  ValueDict dict_;
};

// Reads one dictionary; it must outlive the unarchiver.
class KeyedUnarchiver {
 public:
  explicit KeyedUnarchiver(const Value& dictionary) : dict_(dictionary) {}

  bool contains(const std::string& key) const { return dict_.contains(key); }
  // A missing key gives the fallback; a key of another kind records an error and gives the
  // fallback. Integers read as doubles; nothing else is converted.
  bool decodeBool(const std::string& key, bool fallback = false);
  std::int64_t decodeInt(const std::string& key, std::int64_t fallback = 0);
  double decodeDouble(const std::string& key, double fallback = 0);
  std::string decodeText(const std::string& key, const std::string& fallback = "");
  Value decodeValue(const std::string& key) { return dict_[key]; }

  template <class T>
  std::shared_ptr<T> decodeObject(const std::string& key) {
    const Value& v = dict_[key];
    if (v.isNull()) return nullptr;
    if (!v.isDict()) {
      wrongType(key);
      return nullptr;
    }
    return decodeFromValue<T>(v, this);
  }
  template <class T>
  std::vector<std::shared_ptr<T>> decodeObjects(const std::string& key) {
    const Value& v = dict_[key];
    if (v.isNull()) return {};
    return decodeList<T>(v, this);
  }

  // A dictionary to an object; errors go to `parent` when given.
  template <class T>
  static std::shared_ptr<T> decodeFromValue(const Value& v, KeyedUnarchiver* parent) {
    KeyedUnarchiver u(v);
    auto object = std::make_shared<T>();
    object->decode(u);
    if (u.error_ && parent && !parent->error_) parent->error_ = u.error_;
    return object;
  }
  template <class T>
  static std::vector<std::shared_ptr<T>> decodeList(const Value& v, KeyedUnarchiver* parent) {
    std::vector<std::shared_ptr<T>> list;
    if (!v.isArray()) {
      if (parent) parent->wrongType("(list)");
      return list;
    }
    for (auto& item : v.asArray()) {
      if (item.isNull()) {
        list.push_back(nullptr);
      } else if (item.isDict()) {
        list.push_back(decodeFromValue<T>(item, parent));
      } else {
        if (parent) parent->wrongType("(list element)");
        return {};
      }
    }
    return list;
  }

  // The first error met while decoding, if any.
  const OptError& error() const { return error_; }
  void setError(Error e) {
    if (!error_) error_ = std::move(e);
  }

 private:
  void wrongType(const std::string& key);
  const Value& dict_;
  OptError error_;
};

// A list of model objects to bytes and back.
template <class T>
Bytes archiveObjects(const std::vector<std::shared_ptr<T>>& objects) {
  return archiveValue(KeyedArchiver::encodeList(objects));
}
template <class T>
Bytes archiveObject(const T& object) {
  return archiveValue(KeyedArchiver::encodeToValue(object));
}

template <class T>
std::optional<std::vector<std::shared_ptr<T>>> unarchiveObjects(const Bytes& bytes,
                                                                Error* error = nullptr) {
  auto root = unarchiveValue(bytes, error);
  if (!root) return std::nullopt;
  Value holder(ValueDict{{"list", *root}});
  KeyedUnarchiver u(holder);
  auto list = KeyedUnarchiver::decodeList<T>(holder["list"], &u);
  if (u.error()) {
    if (error) *error = *u.error();
    return std::nullopt;
  }
  return list;
}
template <class T>
std::shared_ptr<T> unarchiveObject(const Bytes& bytes, Error* error = nullptr) {
  auto root = unarchiveValue(bytes, error);
  if (!root) return nullptr;
  if (!root->isDict()) {
    if (error) *error = Error(kArchiveErrorDomain, kArchiveErrorWrongType, "归档数据中没有对象");
    return nullptr;
  }
  KeyedUnarchiver u(*root);
  auto object = KeyedUnarchiver::decodeFromValue<T>(*root, &u);
  if (u.error()) {
    if (error) *error = *u.error();
    return nullptr;
  }
  return object;
}

}  // namespace rg::store
