#pragma once
// User preferences: one file under the user's data folder, written atomically.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Error.h"
#include "Value.h"

namespace rg {

class Preferences {
 public:
  // The largest file read, and written. What is kept here is small: settings and flags, the
  // signed-in account's names, and per account the records of payments still to be finished (a few
  // hundred bytes each, dropped once finished), a few kilobytes in all. A file past this bound
  // (hundreds of times that) is no preferences of this application, and reading it would hold tens
  // of times its size in memory at every start: it is set aside unread, as a malformed one is.
  static constexpr int64_t kMaxFileBytes = int64_t{1} << 20;

  // The application's preferences ("preferences.json" in Paths::dataRoot()).
  static Preferences& standard();
  // Points standard() at another file and reloads (tests).
  static void resetStandard(const std::string& filePath);

  explicit Preferences(std::string filePath);
  // Writes pending changes, if any.
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  Value objectForKey(const std::string& key) const;        // null when absent
  std::string stringForKey(const std::string& key) const;  // "" when absent or not text-like
  int64_t integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  std::optional<ValueDict> dictionaryForKey(const std::string& key) const;
  bool hasKey(const std::string& key) const;

  void setObject(const std::string& key, Value value);
  void removeObject(const std::string& key);
  // Writes the file (compact JSON, a temporary file and a rename); false with lastError() on
  // failure, logged, the file then as it was: values whose text would pass kMaxFileBytes, or
  // that cannot be held in memory as text, are not written (they stay here). When the values
  // read from the file are what no longer fits, the file is set aside as an unreadable one is
  // and the values set since it was read go to a new file; those read from it stay here for this
  // run only.
  // Changes not yet synchronised are also written when the object goes away and, for
  // standard(), at process exit.
  bool synchronize();
  // Main thread. Until the main loop is next idle (a window's first frame is drawn by then),
  // synchronize() only notes that a write is wanted and answers true: the changes of a start
  // reach the file in one write, made off the way to the first frame. A write still wanted when
  // the object goes away or, for standard(), at process exit is made then.
  void holdWritesUntilIdle();
  // Every key and value (a copy).
  ValueDict dictionaryRepresentation() const;

  // A file that could not be read (past kMaxFileBytes, malformed, or no regular file: a FIFO is
  // never opened) is moved aside to "<file>.corrupt", or "<file>.corrupt.N" beside earlier ones,
  // never replacing one; logged, and reported here.
  const OptError& loadError() const { return loadError_; }
  const OptError& lastError() const { return lastError_; }
  const std::string& filePath() const { return path_; }

 private:
  std::string path_;
  ValueDict values_;
  std::set<std::string> setSinceLoad_;  // set or removed since the file was read
  std::set<std::string> heldOnly_;      // read from a file set aside for its size: not written
  OptError loadError_;
  OptError lastError_;
  mutable std::mutex mutex_;
  bool dirty_ = false;
  bool holding_ = false;
  bool writeWanted_ = false;     // synchronize() was called while holding
  unsigned holdGeneration_ = 0;  // a reset's hold is not ended by an earlier hold's idle task
  std::shared_ptr<char> alive_ = std::make_shared<char>();

  void load();
  bool writeLocked();
  bool writeNewFileLocked(Error& error);
  ValueDict writtenValuesLocked() const;
};

inline constexpr const char* kPreferencesErrorDomain = "rg.preferences";

}  // namespace rg
