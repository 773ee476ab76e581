#include "platform/store/StoreRecovery.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/store/ObjectStore.h"

namespace rg::store {

namespace {

// What SQLite keeps beside a database file of its own: rollback journal, WAL, shared memory.
const std::vector<std::string> kSideFiles = {"-journal", "-wal", "-shm"};
// Beside the file: a statement found it no store. Its first line, then what SQLite said.
constexpr const char* kMark = ".found-unreadable";
constexpr const char* kMarkHeading = "reelgate local store: found unreadable";
constexpr int64_t kMarkBound = 4096;
// Marks written before they had a heading hold SQLite's words alone, which begin so.
const std::vector<std::string> kVerdictWords = {
    "database disk image is malformed", "file is not a database", "malformed database schema"};
// Beside the file: what a set-aside still owes (StoreRecovery.h).
constexpr const char* kOwed = ".carry-owed";
constexpr const char* kOwedHeading = "reelgate local store: set aside, carry owed";
constexpr int64_t kOwedBound = 64 << 10;
// No file of this application's store comes near it (orders, a cache of answers each within
// their bound): a file past it is no file of the store, and copying it would only fill the disk.
constexpr int64_t kStoreFileBound = int64_t{1} << 30;

std::optional<off_t> sizeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_size;
}

bool present(const std::string& path) { return sizeOf(path).has_value(); }

// A new file at `to` with the bytes of `from`, synced; nothing is left at `to` when it fails,
// and errno tells why: EINVAL when `from` is no regular file (a link, a FIFO, which would hold
// the copy for good), EFBIG when it is past the bound of a store's file.
bool copyFile(const std::string& from, const std::string& to) {
  Error refused;
  int in = paths::openRegularFile(from, paths::Links::Refuse, &refused);
  if (in < 0) {
    errno = static_cast<int>(refused.code);
    return false;
  }
  struct stat st;
  const bool known = ::fstat(in, &st) == 0;
  if (known && st.st_size > kStoreFileBound) {
    ::close(in);
    errno = EFBIG;
    return false;
  }
  const mode_t mode = known ? (st.st_mode & 0777) : 0600;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) {
    const int failure = errno;
    ::close(in);
    errno = failure;
    return false;
  }
  int failure = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; !failure && done < n;) {
      ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) failure = w < 0 ? errno : EIO;
      if (w > 0) done += w;
    }
    if (failure) break;
  }
  if (!failure && ::fsync(out) != 0) failure = errno;
  ::close(in);
  ::close(out);
  if (failure) ::unlink(to.c_str());
  errno = failure;
  return !failure;
}

// The copies kept while a store opens are named, after the store's file name,
// ".before-open-<pid>" or ".before-open-<pid>-<n>", then the suffix of what they keep: nothing
// for the file itself, else its side file's. The process and that suffix of such a name.
struct KeptCopyName {
  pid_t pid;
  std::string suffix;
};
std::optional<KeptCopyName> keptCopyName(const std::string& name) {
  const std::string prefix = ".before-open-";
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  const auto digits = [&name](size_t& at) {
    const size_t from = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    return at > from && at - from <= 9;
  };
  size_t at = prefix.size();
  if (!digits(at)) return std::nullopt;
  const auto pid = static_cast<pid_t>(std::stol(name.substr(prefix.size(), at - prefix.size())));
  size_t next = at + 1;
  if (at < name.size() && name[at] == '-' && digits(next) &&
      (next == name.size() || name[next] == '-'))
    at = next;
  std::string suffix = name.substr(at);
  if (!suffix.empty() &&
      std::find(kSideFiles.begin(), kSideFiles.end(), suffix) == kSideFiles.end())
    return std::nullopt;
  return KeptCopyName{pid, std::move(suffix)};
}

// Where `from` is kept while SQLite opens the file: a hard link, or a copy when `copy` (SQLite
// rewrites it in place) or no link can be made. Empty when neither could be made.
std::string keep(const std::string& path, const std::string& from, const std::string& suffix,
                 bool copy) {
  const std::string stem = path + ".before-open-" + std::to_string(::getpid());
  for (int n = 1; n <= 100; ++n) {
    const std::string to = stem + (n > 1 ? "-" + std::to_string(n) : "") + suffix;
    if (present(to)) continue;
    if (!copy && ::link(from.c_str(), to.c_str()) == 0) return to;
    return copyFile(from, to) ? to : "";
  }
  return {};
}

// Whether opening the file makes SQLite write into the file itself: it plays a -journal that
// holds something into it.
bool openingWritesInto(const std::string& path) {
  return sizeOf(path + "-journal").value_or(0) > 0;
}

// What SQLite could change of the file and its side files, kept before the first open.
class KeptBeforeOpen {
 public:
  explicit KeptBeforeOpen(std::string path) : path_(std::move(path)) {
    mainPresent_ = present(path_);
    if (mainPresent_ && openingWritesInto(path_)) {
      main_ = keep(path_, path_, "", true);
      if (main_.empty())
        log("WARN", "the local store " + path_ +
                        " is opened without a copy of it kept: " + std::strerror(errno));
    }
    for (const auto& side : kSideFiles) {
      if (!present(path_ + side)) continue;
      std::string kept = keep(path_, path_ + side, side, side == "-shm");
      if (kept.empty())
        log("WARN", "the local store " + path_ + " is opened without its " + side +
                        " kept: " + std::strerror(errno));
      sides_.push_back({side, std::move(kept)});
    }
  }
  KeptBeforeOpen(const KeptBeforeOpen&) = delete;
  KeptBeforeOpen& operator=(const KeptBeforeOpen&) = delete;
  ~KeptBeforeOpen() {
    if (dropped_) return;
    if (!main_.empty()) ::unlink(main_.c_str());
    for (const auto& side : sides_)
      if (!side.kept.empty()) ::unlink(side.kept.c_str());
  }

  // What was there: as kept, else as SQLite left it (a side file it removed is gone).
  std::vector<AsideFile> files() const {
    std::vector<AsideFile> out;
    for (const auto& side : sides_) {
      if (!side.kept.empty())
        out.push_back({side.kept, side.suffix});
      else if (present(path_ + side.suffix))
        out.push_back({path_ + side.suffix, side.suffix});
    }
    if (mainPresent_) out.push_back({main_.empty() ? path_ : main_, ""});
    return out;
  }
  // What SQLite made of the file and beside it while it failed to open it: the set-aside
  // holds what that came from.
  std::vector<std::string> madeByTheOpen() const {
    std::vector<std::string> out;
    if (!mainPresent_ || !main_.empty()) out.push_back(path_);
    for (const auto& side : kSideFiles) out.push_back(path_ + side);
    return out;
  }
  // Set aside (or left where they are, when that failed): none is dropped.
  void keepAll() { dropped_ = true; }

 private:
  struct Side {
    std::string suffix, kept;
  };
  std::string path_;
  bool mainPresent_ = false;
  std::string main_;         // a copy of the file, when opening it writes into it
  std::vector<Side> sides_;  // those present before the open
  bool dropped_ = false;
};

// What is at `name`, a file the store writes beside itself, when that is not a regular file:
// "a folder", "a link"...; nothing when it is one or there is none.
std::optional<std::string> notARegularFile(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

// Something at `name`, beside the store at `path`, that is not the `kind` the store writes there
// (`what`: how it is not): set aside beside itself, never read nor waited on, and logged.
void setAsideNotOurs(const std::string& path, const std::string& name, const std::string& kind,
                     const std::string& what) {
  std::string aside, why;
  const bool moved = setAside(name, {{name, ""}}, {}, aside, why);
  log("WARN", "the local store " + path + ": " + name + " is no " + kind + " (" + what + ")" +
                  (moved ? ": set aside as " + aside : "; it is left where it is: " + why));
}

// The text of the file the store writes at `name` beside the store at `path` (its `kind`), read
// within `bound` without waiting. Nothing when there is none or it cannot be read; what is there
// and cannot be such a file (not a regular file, past the bound) is set aside, logged.
std::optional<std::string> readOurs(const std::string& path, const std::string& name,
                                    const std::string& kind, int64_t bound) {
  if (!present(name)) return std::nullopt;
  if (auto what = notARegularFile(name)) {
    setAsideNotOurs(path, name, kind, *what);
    return std::nullopt;
  }
  Error error;
  auto text = paths::readRegularFile(name, bound, &error);
  if (text) return text;
  if (error.code == EFBIG || error.code == EINVAL)
    setAsideNotOurs(path, name, kind,
                    error.code == EFBIG ? "larger than one" : "not a regular file");
  else if (error.code != ENOENT)
    log("WARN", "the local store " + path + ": " + name +
                    " could not be read: " + std::strerror(error.code));
  return std::nullopt;
}

// What a mark says of the store: the verdict in SQLite's words; nothing when its text is no mark's.
std::optional<std::string> verdictOf(const std::string& text) {
  const std::string heading = std::string(kMarkHeading) + "\n";
  std::string why;
  if (text.rfind(heading, 0) == 0)
    why = text.substr(heading.size());
  else if (std::any_of(kVerdictWords.begin(), kVerdictWords.end(),
                       [&](const std::string& words) { return text.rfind(words, 0) == 0; }))
    why = text;
  if (why.empty() || why.find('\0') != std::string::npos) return std::nullopt;
  return why;
}

// The verdict the mark beside the store at `path` holds. Nothing when there is none; whatever of
// its name is no mark is set aside, logged.
std::optional<std::string> readMark(const std::string& path) {
  const auto text = readOurs(path, path + kMark, "mark of a verdict", kMarkBound);
  if (!text) return std::nullopt;
  if (auto why = verdictOf(*text)) return why;
  setAsideNotOurs(path, path + kMark, "mark of a verdict",
                  text->empty() ? "empty" : "not a mark's words");
  return std::nullopt;
}

// Why the file is known to be no store before it is opened: a statement found it so, or it is
// empty or missing beside a side file that holds something. Empty otherwise.
std::string knownUnusable(const std::string& path) {
  if (auto why = readMark(path)) return *why;
  if (sizeOf(path).value_or(0) > 0) return {};
  for (const char* side : {"-wal", "-journal"})
    if (sizeOf(path + side).value_or(0) > 0)
      return std::string(present(path) ? "it is empty" : "it is missing") + " beside its " + side;
  return {};
}

// What a set-aside still owes, as recorded beside the store: the files set aside whose carry
// has not committed, oldest first, and the renames of a set-aside under way with what SQLite made
// that is to go after them. Every name is the store's path with a suffix, and is kept as that
// suffix.
struct Owed {
  struct Move {
    std::string from, to;
  };
  std::vector<std::string> asides;
  std::vector<Move> moves;
  std::vector<std::string> removes;

  bool empty() const { return asides.empty() && moves.empty() && removes.empty(); }

  std::string text() const {
    std::string out = std::string(kOwedHeading) + "\n";
    for (const auto& aside : asides) out += "aside\t" + aside + "\n";
    for (const auto& move : moves) out += "move\t" + move.from + "\t" + move.to + "\n";
    for (const auto& remove : removes) out += "remove\t" + remove + "\n";
    return out;
  }

  // Nothing when `text` is not such a record, or names anything but the store's own files.
  static std::optional<Owed> parse(const std::string& text) {
    const auto plain = [](const std::string& suffix) {
      return suffix.size() <= 128 &&
             suffix.find_first_of(std::string("/\t\n\0", 4)) == std::string::npos;
    };
    const auto setAsideName = [&](const std::string& suffix) {
      return plain(suffix) && suffix.rfind(".unreadable-", 0) == 0;
    };
    const auto ofTheStore = [&](const std::string& suffix) {
      return suffix.empty() ||
             std::find(kSideFiles.begin(), kSideFiles.end(), suffix) != kSideFiles.end();
    };
    Owed owed;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) return std::nullopt;  // cut short
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (first) {
        if (line != kOwedHeading) return std::nullopt;
        first = false;
        continue;
      }
      std::vector<std::string> fields;
      for (size_t from = 0;;) {
        const size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      if (fields[0] == "aside" && fields.size() == 2 && setAsideName(fields[1])) {
        owed.asides.push_back(fields[1]);
      } else if (fields[0] == "move" && fields.size() == 3 && setAsideName(fields[2]) &&
                 plain(fields[1]) &&
                 (ofTheStore(fields[1]) || fields[1].rfind(".before-open-", 0) == 0)) {
        owed.moves.push_back({fields[1], fields[2]});
      } else if (fields[0] == "remove" && fields.size() == 2 && ofTheStore(fields[1])) {
        owed.removes.push_back(fields[1]);
      } else {
        return std::nullopt;
      }
    }
    if (first) return std::nullopt;
    return owed;
  }
};

// What the record beside the store at `path` says is owed; nothing owed when there is none. A
// record that cannot be one is set aside, logged.
Owed readOwed(const std::string& path) {
  const auto text = readOurs(path, path + kOwed, "record of a carry owed", kOwedBound);
  if (!text) return {};
  if (auto owed = Owed::parse(*text)) return *owed;
  setAsideNotOurs(path, path + kOwed, "record of a carry owed",
                  text->empty() ? "empty" : "not a record's words");
  return {};
}

// Records `owed` beside the store at `path`, durably, replacing what was recorded; with nothing
// owed, no record is left. False, with why in `why`, when that could not be done.
bool writeOwed(const std::string& path, const Owed& owed, std::string& why) {
  const std::string name = path + kOwed;
  if (owed.empty()) {
    if (::unlink(name.c_str()) == 0 || errno == ENOENT) return true;
    why = name + " could not be removed: " + std::strerror(errno);
    return false;
  }
  if (auto what = notARegularFile(name))
    setAsideNotOurs(path, name, "record of a carry owed", *what);
  Error error;
  if (paths::writeFileAtomically(name, owed.text(), &error)) return true;
  why = name + " could not be written: " + std::strerror(error.code);
  return false;
}

// Whether the record's renames set aside, under a set-aside name, the copy kept before the open
// of the file of suffix `suffix` (the file itself, or a side file): only then is what is at that
// name now SQLite's making, to go. A record's step never removes what it did not set aside.
bool setAsideItsCopy(const std::string& path, const Owed& owed, const std::string& suffix) {
  return std::any_of(owed.moves.begin(), owed.moves.end(), [&](const Owed::Move& move) {
    const auto copy = keptCopyName(move.from);
    return copy && copy->suffix == suffix && move.to.size() >= suffix.size() &&
           move.to.compare(move.to.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           present(path + move.to);
  });
}

// Finishes a set-aside whose start ended before its renames were done: what is still where it
// was goes to the name recorded for it, and what SQLite made while it failed to open the file
// goes, once its copy is set aside. Nothing else is at the store's path meanwhile: the new file
// is made only once the record holds no renames. False, with why in `why`, when a file could not
// be moved or the record not written.
bool finishSetAside(const std::string& path, Owed& owed, std::string& why) {
  if (owed.moves.empty() && owed.removes.empty()) return true;
  std::string moved;
  for (const auto& move : owed.moves) {
    if (present(path + move.to) || !present(path + move.from)) continue;
    if (!paths::renameNoReplace(path + move.from, path + move.to)) {
      why = path + move.from + " could not be set aside: " + std::strerror(errno);
      return false;
    }
    moved += (moved.empty() ? "" : ", ") + path + move.from + " as " + path + move.to;
  }
  for (const auto& remove : owed.removes) {
    if (setAsideItsCopy(path, owed, remove)) {
      ::unlink((path + remove).c_str());
    } else if (present(path + remove)) {
      log("WARN", "the local store " + path + ": " + path + remove +
                      " is left where it is: the record of a carry owed names it to remove, but "
                      "did not set aside what it came from");
    }
  }
  owed.moves.clear();
  owed.removes.clear();
  if (!writeOwed(path, owed, why)) return false;
  log("WARN", "the local store " + path + ": a start ended while it set the file aside; " +
                  (moved.empty() ? "its files were set aside" : "now set aside: " + moved));
  return true;
}

// Hands `carry` a copy of the file set aside as `aside` with its -wal, beside the store at
// `path`, and removes the copy and what reading it made. True once nothing more is to be carried
// from it: carried and committed, or nothing of it can be read; false while the carry is owed.
bool carryFrom(const std::string& path, const std::string& aside, const StoreFileCarrier& carry) {
  if (!present(aside)) return true;  // a -wal alone, or gone: nothing to read
  // What cannot be a file of a store (no regular file: a FIFO the copy would wait on for good, a
  // link, a folder; or past a store file's bound) can never be carried: owed, it would leave
  // every start without a store. Its entry goes, its file set aside beside it.
  if (auto why = paths::whyKeptFileCannotServe(aside, kStoreFileBound)) {
    log("WARN", "the local store set aside as " + aside + " cannot be carried into the new one (" +
                    *why + "): it is owed no more");
    paths::setAsideUnserving(aside, "local store set aside", *why);
    return true;
  }
  // A -wal that cannot be one is no part of it: the file is carried alone.
  if (auto why = paths::whyKeptFileCannotServe(aside + "-wal", kStoreFileBound))
    paths::setAsideUnserving(aside + "-wal", "side file of a local store set aside", *why);
  // Named as the copies kept while a store opens (whose numbers start at 2): a start ended
  // meanwhile leaves them to be removed as those are.
  const std::string copy = path + ".before-open-" + std::to_string(::getpid()) + "-0";
  const auto remove = [&copy] {
    for (const auto& side : kSideFiles) ::unlink((copy + side).c_str());
    ::unlink(copy.c_str());
  };
  remove();
  bool copied = copyFile(aside, copy);
  if (copied) reachedSetAsideStep(SetAsideStep::Copying);
  copied = copied && (!present(aside + "-wal") || copyFile(aside + "-wal", copy + "-wal"));
  if (!copied) {
    const int failure = errno;
    remove();
    log("WARN", "the local store set aside as " + aside +
                    " is not carried into the new one yet: it could not be copied: " +
                    std::strerror(failure) + "; a later start carries it");
    return false;
  }
  const bool done = carry(copy, aside);
  remove();
  return done;
}

std::function<void(SetAsideStep)>& stepHook() {
  static std::function<void(SetAsideStep)> hook;
  return hook;
}

Error openError(const std::string& path, std::string reason) {
  return Error(kStoreErrorDomain, kStoreErrorOpen, "未能打开数据存储：" + path, std::move(reason));
}

}  // namespace

void setSetAsideStepHook(std::function<void(SetAsideStep)> hook) { stepHook() = std::move(hook); }

void reachedSetAsideStep(SetAsideStep step) {
  if (stepHook()) stepHook()(step);
}

std::string freeAsideName(const std::string& path, const std::vector<std::string>& family) {
  const std::string stem = path + ".unreadable-" + dates::format(dates::now(), "yyyyMMdd-HHmmss");
  const auto taken = [&](const std::string& base) {
    return present(base) || std::any_of(family.begin(), family.end(),
                                        [&](const std::string& s) { return present(base + s); });
  };
  std::string aside = stem;
  for (int n = 2; taken(aside); ++n) aside = stem + "-" + std::to_string(n);
  return aside;
}

bool setAside(const std::string& path, const std::vector<AsideFile>& files,
              const std::vector<std::string>& family, std::string& aside, std::string& why) {
  aside = freeAsideName(path, family);
  return renameAside(files, aside, why);
}

bool renameAside(const std::vector<AsideFile>& files, const std::string& aside, std::string& why) {
  for (const auto& file : files) {
    if (file.suffix.empty() && file.from != files.front().from)
      reachedSetAsideStep(SetAsideStep::SideFilesSetAside);
    if (!paths::renameNoReplace(file.from, aside + file.suffix)) {
      why = file.from + " could not be set aside: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool isVerdictOnFile(sqlite3* db) {
  if (!db) return false;
  const int primary = sqlite3_extended_errcode(db) & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool openStoreFile(const std::string& path, const StoreFileOpener& open, Error& error,
                   const StoreFileCarrier& carry) {
  // What an earlier start left owed: its set-aside finished first, its carry once the file is
  // open.
  Owed owed = readOwed(path);
  std::string failure;
  if (!finishSetAside(path, owed, failure)) {
    log("WARN", "the local store " + path + " is not opened: a set-aside an earlier start began " +
                    "could not be finished: " + failure);
    error = openError(path, failure);
    return false;
  }

  // SQLite's files beside it that cannot be such (a FIFO it or the copy kept before the open
  // would wait on for good, a folder, a link, one past a store file's bound) go aside before
  // anything opens them.
  for (const auto& side : kSideFiles)
    if (auto cannot = paths::whyKeptFileCannotServe(path + side, kStoreFileBound))
      paths::setAsideUnserving(path + side, "side file of the local store", *cannot);

  std::vector<AsideFile> files;
  std::vector<std::string> made;
  std::optional<KeptBeforeOpen> kept;
  bool opened = false;
  std::string why = knownUnusable(path);
  if (!why.empty()) {
    // Never opened: its files are as they were.
    for (const auto& side : kSideFiles)
      if (present(path + side)) files.push_back({path + side, side});
    if (present(path)) files.push_back({path, ""});
    if (files.empty()) ::unlink((path + kMark).c_str());  // nothing left of it
  } else {
    kept.emplace(path);
    bool unusable = false;
    opened = open(error, unusable);
    if (!opened && !unusable) return false;
    if (!opened) {
      why = error.failureReason;
      // The side files first: none may stay behind to be applied to the new file.
      files = kept->files();
      made = kept->madeByTheOpen();
      kept->keepAll();
    }
  }
  if (!files.empty()) {
    // The renames and the carry are recorded before the first rename: a start that ends at any
    // step leaves them owed to the next.
    const std::string aside = freeAsideName(path, kSideFiles);
    const auto suffix = [&path](const std::string& name) { return name.substr(path.size()); };
    Owed next = owed;
    if (carry) next.asides.push_back(suffix(aside));
    for (const auto& file : files)
      next.moves.push_back({suffix(file.from), suffix(aside) + file.suffix});
    for (const auto& file : made) next.removes.push_back(suffix(file));
    if (!writeOwed(path, next, failure) || !renameAside(files, aside, failure)) {
      log("WARN", "the local store " + path + " cannot be read as a store (" + why +
                      ") and was not set aside: " + failure);
      error = openError(path, failure);
      return false;
    }
    reachedSetAsideStep(SetAsideStep::SetAside);
    for (const auto& file : made) ::unlink(file.c_str());
    next.moves.clear();
    next.removes.clear();
    if (!writeOwed(path, next, failure)) {
      log("WARN", "the local store " + path + " cannot be read as a store (" + why +
                      "): set aside as " + aside + "; no new one is made: " + failure);
      error = openError(path, failure);
      return false;
    }
    owed = next;
    ::unlink((path + kMark).c_str());
    Error failed;
    bool unusable = false;
    opened = open(failed, unusable);
    log("WARN", "the local store " + path + " cannot be read as a store (" + why +
                    "): set aside as " + aside +
                    (opened ? ", and a new one made in its place"
                            : "; no new one could be made: " + failed.failureReason));
    if (!opened) {
      error = failed;
      return false;
    }
    reachedSetAsideStep(SetAsideStep::NewFileMade);
  } else if (!opened) {
    bool unusable = false;
    if (!open(error, unusable)) return false;
  }

  // What is owed is carried, oldest first. One that cannot be carried now stays owed, and this
  // start has no store: nothing may take the record ids of what is still to come.
  if (!carry) return true;
  std::vector<std::string> left;
  const std::vector<std::string> asides = owed.asides;
  for (const auto& aside : asides) {
    if (!carryFrom(path, path + aside, carry)) {
      left.push_back(aside);
      continue;
    }
    Owed rest = owed;
    std::erase(rest.asides, aside);
    if (writeOwed(path, rest, failure))
      owed = rest;
    else  // carried again by a later start, each record taken once
      log("WARN", "the local store " + path + ": the carry from " + path + aside +
                      " is done but could not be recorded so: " + failure);
  }
  if (left.empty()) return true;
  error = openError(path, "what was set aside as " + path + left.front() +
                              " is still to be carried into the new file");
  return false;
}

void removeCopiesOfEndedOpens(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::string stem = std::filesystem::path(path).filename().string();
  std::string removed;
  for (const auto& name : paths::listDirectory(folder.empty() ? "." : folder)) {
    if (name.rfind(stem, 0) != 0) continue;
    const auto copy = keptCopyName(name.substr(stem.size()));
    if (!copy) continue;
    // Another process of that number still runs: perhaps opening the file now.
    if (copy->pid != ::getpid() && (::kill(copy->pid, 0) == 0 || errno == EPERM)) continue;
    const std::string file = paths::join(folder, name);
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(file.c_str()) == 0) removed += (removed.empty() ? "" : ", ") + name;
  }
  if (!removed.empty())
    log("INFO", "the local store " + path +
                    " is open: removed the copies kept by a start that ended while opening it (" +
                    removed + ")");
}

void markStoreFileUnusable(const std::string& path, const std::string& why) {
  // What came in the mark's place meanwhile and is no mark goes aside, never in the way of the
  // verdict (a folder there would keep it from ever being kept).
  readMark(path);
  Error error;
  const bool marked =
      paths::writeFileAtomically(path + kMark, std::string(kMarkHeading) + "\n" + why, &error);
  log("WARN",
      "the local store " + path + " cannot be read as a store (" + why + ")" +
          (marked ? ": it is set aside at the next start"
                  : "; that could not be noted for the next start: " + error.failureReason));
}

}  // namespace rg::store
