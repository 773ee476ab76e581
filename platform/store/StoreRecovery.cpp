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
// Beside the file: a statement found it no store; what SQLite said.
constexpr const char* kMark = ".found-unreadable";

std::optional<off_t> sizeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_size;
}

bool present(const std::string& path) { return sizeOf(path).has_value(); }

// A new file at `to` with the bytes of `from`, synced; nothing is left at `to` when it fails.
bool copyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat st;
  const mode_t mode = ::fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0600;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      if (w > 0) done += w;
    }
    if (!ok) break;
  }
  ok = ok && ::fsync(out) == 0;
  ::close(in);
  ::close(out);
  if (!ok) ::unlink(to.c_str());
  return ok;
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

// Why the file is known to be no store before it is opened: a statement found it so, or it is
// empty or missing beside a side file that holds something. Empty otherwise.
std::string knownUnusable(const std::string& path) {
  if (present(path + kMark)) {
    Error error;
    const auto said = paths::readRegularFile(path + kMark, 64 << 10, &error);
    // Only a file is a mark this store made: anything else of that name (a FIFO would hold the
    // reader for good) says nothing of the store.
    if (said || error.code != EINVAL) {
      const std::string text = said.value_or("").substr(0, 1024);
      return text.empty() ? "a statement found it unreadable" : text;
    }
  }
  if (sizeOf(path).value_or(0) > 0) return {};
  for (const char* side : {"-wal", "-journal"})
    if (sizeOf(path + side).value_or(0) > 0)
      return std::string(present(path) ? "it is empty" : "it is missing") + " beside its " + side;
  return {};
}

// Hands `carry` a copy of the file set aside as `aside` with its -wal, beside the store at
// `path`, and removes the copy and what reading it made.
void carryFrom(const std::string& path, const std::string& aside, const StoreFileCarrier& carry) {
  if (!present(aside)) return;
  // Named as the copies kept while a store opens (whose numbers start at 2): a start ended
  // meanwhile leaves them to be removed as those are.
  const std::string copy = path + ".before-open-" + std::to_string(::getpid()) + "-0";
  const auto remove = [&copy] {
    for (const auto& side : kSideFiles) ::unlink((copy + side).c_str());
    ::unlink(copy.c_str());
  };
  remove();
  if (!copyFile(aside, copy) ||
      (present(aside + "-wal") && !copyFile(aside + "-wal", copy + "-wal"))) {
    log("WARN",
        "nothing of the local store set aside as " + aside +
            " is carried into the new one: it could not be copied: " + std::strerror(errno));
  } else {
    carry(copy, aside);
  }
  remove();
}

Error openError(const std::string& path, std::string reason) {
  return Error(kStoreErrorDomain, kStoreErrorOpen, "未能打开数据存储：" + path, std::move(reason));
}

}  // namespace

bool setAside(const std::string& path, const std::vector<AsideFile>& files,
              const std::vector<std::string>& family, std::string& aside, std::string& why) {
  const std::string stem = path + ".unreadable-" + dates::format(dates::now(), "yyyyMMdd-HHmmss");
  const auto taken = [&](const std::string& base) {
    return present(base) || std::any_of(family.begin(), family.end(),
                                        [&](const std::string& s) { return present(base + s); });
  };
  aside = stem;
  for (int n = 2; taken(aside); ++n) aside = stem + "-" + std::to_string(n);
  for (const auto& file : files)
    if (!paths::renameNoReplace(file.from, aside + file.suffix)) {
      why = file.from + " could not be set aside: " + std::strerror(errno);
      return false;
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
  std::vector<AsideFile> files;
  std::vector<std::string> made;
  std::optional<KeptBeforeOpen> kept;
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
    if (open(error, unusable)) return true;
    if (!unusable) return false;
    why = error.failureReason;
    // The side files first: none may stay behind to be applied to the new file.
    files = kept->files();
    made = kept->madeByTheOpen();
    kept->keepAll();
  }
  if (!files.empty()) {
    std::string aside, failure;
    if (!setAside(path, files, kSideFiles, aside, failure)) {
      log("WARN", "the local store " + path + " cannot be read as a store (" + why +
                      ") and was not set aside: " + failure);
      error = openError(path, failure);
      return false;
    }
    for (const auto& file : made) ::unlink(file.c_str());
    ::unlink((path + kMark).c_str());
    Error failed;
    bool unusable = false;
    const bool opened = open(failed, unusable);
    log("WARN", "the local store " + path + " cannot be read as a store (" + why +
                    "): set aside as " + aside +
                    (opened ? ", and a new one made in its place"
                            : "; no new one could be made: " + failed.failureReason));
    if (!opened) error = failed;
    if (opened && carry) carryFrom(path, aside, carry);
    return opened;
  }
  bool unusable = false;
  return open(error, unusable);
}

void removeCopiesOfEndedOpens(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::string prefix = std::filesystem::path(path).filename().string() + ".before-open-";
  const auto digits = [](const std::string& s, size_t& at) {
    const size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    return at > from && at - from <= 9;
  };
  std::string removed;
  for (const auto& name : paths::listDirectory(folder.empty() ? "." : folder)) {
    if (name.rfind(prefix, 0) != 0) continue;
    size_t at = prefix.size();
    if (!digits(name, at)) continue;
    const auto pid = static_cast<pid_t>(std::stol(name.substr(prefix.size(), at - prefix.size())));
    size_t next = at + 1;
    if (at < name.size() && name[at] == '-' && digits(name, next) &&
        (next == name.size() || name[next] == '-'))
      at = next;
    const std::string rest = name.substr(at);
    if (!rest.empty() && std::find(kSideFiles.begin(), kSideFiles.end(), rest) == kSideFiles.end())
      continue;
    // Another process of that number still runs: perhaps opening the file now.
    if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM)) continue;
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
  Error error;
  const bool marked = paths::writeFileAtomically(path + kMark, why, &error);
  log("WARN",
      "the local store " + path + " cannot be read as a store (" + why + ")" +
          (marked ? ": it is set aside at the next start"
                  : "; that could not be noted for the next start: " + error.failureReason));
}

}  // namespace rg::store
