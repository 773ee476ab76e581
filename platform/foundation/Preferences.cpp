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
  setSinceLoad_.clear();
  heldOnly_.clear();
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
  const auto aside = paths::setAside(path_, "corrupt");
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
  setSinceLoad_.insert(key);
  heldOnly_.erase(key);
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;  // nothing to write
  values_[key] = std::move(value);
  dirty_ = true;
}

void Preferences::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  setSinceLoad_.insert(key);
  heldOnly_.erase(key);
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
    auto text = json::writeBounded(Value(writtenValuesLocked()), static_cast<size_t>(kMaxFileBytes),
                                   &error);
    if (text)
      written = paths::writeFileAtomically(path_, *text, &error);
    else if (error.domain == json::kJsonErrorDomain && error.code == json::kJsonErrorTooLarge)
      written = writeNewFileLocked(error);
  } catch (const std::bad_alloc&) {
    heldInMemory = false;
  }
  if (!written) {
    try {
      lastError_ = heldInMemory ? error
                                : Error(json::kJsonErrorDomain, json::kJsonErrorCannotHold,
                                        "未能写入数据，因为它太大。",
                                        "out of memory while writing the preferences");
      log("WARN", "the preferences file " + path_ + " was not written (" +
                      (lastError_->failureReason.empty() ? lastError_->description
                                                         : lastError_->failureReason) +
                      ")");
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

ValueDict Preferences::writtenValuesLocked() const {
  if (heldOnly_.empty()) return values_;
  ValueDict written;
  for (const auto& [key, value] : values_)
    if (!heldOnly_.count(key)) written.emplace(key, value);
  return written;
}

// The values read from the file no longer fit with those set since: the file goes aside, as an
// unreadable one does, and what was set since is written to a new one, when that alone fits.
// Otherwise (nothing of the file is left to leave behind, or what was set since is itself too
// large) nothing moves and `error` tells why.
bool Preferences::writeNewFileLocked(Error& error) {
  ValueDict setSince;
  bool readOnly = false;  // a value read from the file and not set since
  for (const auto& [key, value] : values_) {
    if (setSinceLoad_.count(key))
      setSince.emplace(key, value);
    else if (!heldOnly_.count(key))
      readOnly = true;
  }
  if (!readOnly) return false;
  auto text = json::writeBounded(Value(setSince), static_cast<size_t>(kMaxFileBytes), &error);
  if (!text) return false;
  const auto aside = paths::setAside(path_, "corrupt");
  const int setAsideError = errno;
  if (!aside && setAsideError != ENOENT) {
    error = Error(kPreferencesErrorDomain, 2, "The preferences file could not be moved aside.",
                  std::strerror(setAsideError));
    return false;
  }
  for (const auto& [key, value] : values_)
    if (!setSinceLoad_.count(key)) heldOnly_.insert(key);
  log("WARN", "the preferences file " + path_ + " no longer fits " + std::to_string(kMaxFileBytes) +
                  " bytes with the values set since it was read" +
                  (aside ? ": set aside as " + *aside : std::string()) +
                  "; those values go to a new file, the ones read from it are not kept");
  return paths::writeFileAtomically(path_, *text, &error);
}

ValueDict Preferences::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

}  // namespace rg
