#include "Preferences.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Json.h"
#include "Paths.h"
#include "RunLoop.h"

namespace rg {

namespace {
std::mutex& standardMutex() {
  static auto* m = new std::mutex();
  return *m;
}
Preferences*& standardInstance() {
  static Preferences* p = nullptr;
  return p;
}

// "<file>.corrupt", or "<file>.corrupt.N" when an earlier one is still there: nothing is lost.
std::string corruptPathFor(const std::string& path) {
  std::string candidate = path + ".corrupt";
  for (int n = 1; paths::exists(candidate) && n < 1000; ++n)
    candidate = path + ".corrupt." + std::to_string(n);
  return candidate;
}
}  // namespace

Preferences& Preferences::standard() {
  std::lock_guard lock(standardMutex());
  Preferences*& p = standardInstance();
  if (!p) {
    // Never destroyed; its pending changes are written at exit.
    p = new Preferences(paths::join(paths::dataRoot(), "preferences.json"));
    std::atexit([] {
      Preferences* s = standardInstance();
      if (!s) return;
      std::lock_guard inner(s->mutex_);
      if (s->dirty_ || s->writeWanted_) s->writeLocked();
    });
  }
  return *p;
}

void Preferences::resetStandard(const std::string& filePath) {
  Preferences& s = standard();
  std::lock_guard lock(s.mutex_);
  s.path_ = filePath;
  s.dirty_ = false;
  s.holding_ = false;
  s.writeWanted_ = false;
  ++s.holdGeneration_;
  s.lastError_.reset();
  s.load();
}

Preferences::Preferences(std::string filePath) : path_(std::move(filePath)) {
  std::lock_guard lock(mutex_);
  load();
}

Preferences::~Preferences() {
  std::lock_guard lock(mutex_);
  if (dirty_ || writeWanted_) writeLocked();
}

void Preferences::load() {
  values_.clear();
  loadError_.reset();
  if (!paths::exists(path_)) return;
  Error readError;
  auto bytes = paths::readFile(path_, &readError, kMaxFileBytes);
  std::string reason;
  if (!bytes) {
    reason = readError.code == EFBIG ? "the file is larger than " + std::to_string(kMaxFileBytes) +
                                           " bytes, more than any preferences take; it was not read"
                                     : readError.description;
  } else {
    Error parseError;
    auto value = json::parse(*bytes, &parseError);
    if (value && value->isDict()) {
      values_ = value->asDict();
      return;
    }
    reason = value ? "the file does not hold a dictionary" : parseError.failureReason;
  }
  // Unreadable: set the file aside so the user's next change does not overwrite the evidence.
  std::string aside = corruptPathFor(path_);
  std::string description =
      "The preferences file could not be read and was moved to " + aside + ".";
  if (std::rename(path_.c_str(), aside.c_str()) != 0)
    description = "The preferences file could not be read and could not be moved aside.";
  loadError_ = Error(kPreferencesErrorDomain, 1, description, reason);
}

Value Preferences::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? Value() : it->second;
}

std::string Preferences::stringForKey(const std::string& key) const {
  return objectForKey(key).asString();
}
int64_t Preferences::integerForKey(const std::string& key) const {
  return objectForKey(key).asInt();
}
bool Preferences::boolForKey(const std::string& key) const { return objectForKey(key).asBool(); }

std::optional<ValueDict> Preferences::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (!v.isDict()) return std::nullopt;
  return v.asDict();
}

bool Preferences::hasKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.count(key) != 0;
}

void Preferences::setObject(const std::string& key, Value value) {
  if (value.isNull()) {
    removeObject(key);  // setting nothing removes the key, as on the phone
    return;
  }
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;  // nothing to write
  values_[key] = std::move(value);
  dirty_ = true;
}

void Preferences::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key)) dirty_ = true;
}

bool Preferences::synchronize() {
  std::lock_guard lock(mutex_);
  // Start-up synchronises often with nothing new: skip the write (and its fsync) then.
  if (!dirty_ && paths::exists(path_)) return true;
  if (holding_) {
    writeWanted_ = true;
    return true;
  }
  return writeLocked();
}

void Preferences::holdWritesUntilIdle() {
  unsigned generation;
  {
    std::lock_guard lock(mutex_);
    if (holding_) return;
    holding_ = true;
    generation = holdGeneration_;
  }
  std::weak_ptr<char> alive = alive_;
  RunLoop::main().whenIdle([this, alive, generation] {
    if (alive.expired()) return;
    std::lock_guard lock(mutex_);
    if (!holding_ || generation != holdGeneration_) return;
    holding_ = false;
    if (writeWanted_) writeLocked();
  });
}

bool Preferences::writeLocked() {
  Error error;
  if (!paths::writeFileAtomically(path_, json::write(Value(values_), true), &error)) {
    lastError_ = error;
    return false;
  }
  lastError_.reset();
  dirty_ = false;
  writeWanted_ = false;
  return true;
}

ValueDict Preferences::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

}  // namespace rg
