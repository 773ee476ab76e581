#include "Preferences.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Json.h"
#include "Log.h"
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

// Renames the file to "<file>.corrupt", or "<file>.corrupt.N" when an earlier one is there:
// none is ever replaced. The name it took, or nothing (errno tells why).
std::optional<std::string> setAside(const std::string& path) {
  for (uint64_t n = 0;; ++n) {
    const std::string aside = path + ".corrupt" + (n ? "." + std::to_string(n) : "");
    if (paths::renameNoReplace(path, aside)) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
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
  auto bytes = paths::readRegularFile(path_, kMaxFileBytes, &readError);
  std::string reason;
  if (!bytes) {
    if (readError.code == EFBIG)
      reason = "the file is larger than " + std::to_string(kMaxFileBytes) +
               " bytes, more than any preferences take; it was not read";
    else if (readError.code == EINVAL)
      reason = "it is no regular file; it was not read";
    else
      reason = readError.description;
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
  // Something that is no file (a FIFO, a folder) goes aside too: read, it would hold the start
  // for good, and left there a folder would refuse every write.
  const auto aside = setAside(path_);
  const int setAsideError = errno;
  std::string description =
      aside ? "The preferences file could not be read and was moved to " + *aside + "."
            : "The preferences file could not be read and could not be moved aside.";
  log("WARN", "the preferences file " + path_ + " cannot be read (" + reason + ")" +
                  (aside ? ": set aside as " + *aside
                         : " and was not set aside: " + std::string(std::strerror(setAsideError))));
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
  // Compact and within the bound the file is read with: a file written here is always read back.
  // What cannot be written so, or held in memory, is not written; the file stays as it was, and
  // the values stay here.
  Error error;
  bool written = false, heldInMemory = true;
  try {
    auto text = json::writeBounded(Value(values_), static_cast<size_t>(kMaxFileBytes), &error);
    written = text && paths::writeFileAtomically(path_, *text, &error);
  } catch (const std::bad_alloc&) {
    heldInMemory = false;
  }
  if (!written) {
    try {
      lastError_ = heldInMemory ? error
                                : Error(json::kJsonErrorDomain, json::kJsonErrorCannotHold,
                                        "未能写入数据，因为它太大。",
                                        "out of memory while writing the preferences");
    } catch (const std::bad_alloc&) {
      // No room for a text: the code alone ("rg.json" needs no allocation).
      lastError_.emplace(json::kJsonErrorDomain, json::kJsonErrorCannotHold);
    }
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
