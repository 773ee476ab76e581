/*
 * Path and file helpers for the app's data folder. dataRoot picks a root from a test override,
 * XDG_DATA_HOME or the home folder, and its Caches, Documents and tmp folders are made on each
 * request. Reads refuse files past a byte bound and, through openRegularFile, anything that is not
 * a plain file before and after opening. A kept file that cannot serve is renamed aside by
 * setAside without overwriting an earlier one, and openLogToAppend uses that step to start over.
 * writeFileAtomically replaces a file through a temporary one in the same folder.
 */
#include "Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "Log.h"

namespace rg::paths {

namespace fs = std::filesystem;

namespace {
// Allocated once and never freed, so the lock and the override stay usable during static
// destruction.
std::mutex& rootMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::string& rootOverride() {
  static auto* s = new std::string();
  return *s;
}

// Does nothing without an Error to fill; the code is an errno value, and its system text becomes
// the failure reason.
void setError(Error* error, int code, const std::string& what, const std::string& path) {
  if (error) *error = Error(kPathsErrorDomain, code, what + "：" + path, std::strerror(code));
}

// A non-empty HOME wins, then the password database entry for this user, then /tmp.
std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// The folders of the data root exist whenever they are asked for, as they do on the phone.
std::string ensured(const std::string& dir) {
  createDirectories(dir);
  return dir;
}
}  // namespace

// A non-empty test override wins. Otherwise, with XDG_DATA_HOME=/x the root is /x/reelgate, and
// with it unset and HOME=/home/u it is /home/u/.local/share/reelgate.
std::string dataRoot() {
  {
    std::lock_guard lock(rootMutex());
    if (!rootOverride().empty()) return rootOverride();
  }
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return join(x, "reelgate");
  return join(homeDir(), ".local/share/reelgate");
}

void setDataRootForTesting(const std::string& root) {
  std::lock_guard lock(rootMutex());
  rootOverride() = root;
}

// Each call tries to make the folder before returning its path.
std::string cachesDir() { return ensured(join(dataRoot(), "Caches")); }
std::string documentsDir() { return ensured(join(dataRoot(), "Documents")); }
std::string tempDir() { return ensured(join(dataRoot(), "tmp")); }

// Exactly one slash is kept between the parts: join("a/", "/b"), join("a", "/b") and join("a",
// "b") all give "a/b"; an empty side returns the other unchanged.
std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  bool aSlash = a.back() == '/';
  bool bSlash = b.front() == '/';
  if (aSlash && bSlash) return a + b.substr(1);
  if (aSlash || bSlash) return a + b;
  return a + "/" + b;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectories(const std::string& path, Error* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    setError(error, ec.value(), "未能创建文件夹", path);
    return false;
  }
  // Covers a path that exists but is no folder, should create_directories report no error for it;
  // that case is told as ENOTDIR.
  if (!isDirectory(path)) {
    setError(error, ENOTDIR, "未能创建文件夹", path);
    return false;
  }
  return true;
}

bool removePath(const std::string& path, Error* error) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    setError(error, ec.value(), "未能删除", path);
    return false;
  }
  return true;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error opening or advancing stops the listing quietly, so a missing folder gives an empty
  // list; names are sorted so the order does not depend on the file system.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// The bytes of the file open at `fd` (closed here), up to `maxBytes` when that is 0 or more.
std::optional<std::string> readOpened(int fd, const std::string& path, Error* error,
                                      int64_t maxBytes) {
  auto tooLarge = [&]() -> std::optional<std::string> {
    ::close(fd);
    setError(error, EFBIG, "文件过大，未读取", path);
    return std::nullopt;
  };
  struct stat st {};
  // A negative maxBytes means no bound. A plain file whose size already passes it is refused
  // unread: with maxBytes 100, a 101-byte file gives EFBIG.
  if (maxBytes >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > maxBytes)
    return tooLarge();
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      setError(error, e, "未能读取文件", path);
      return std::nullopt;
    }
    if (n == 0) break;
    // One that grew since, or is no plain file, stops at the first bytes past the bound.
    if (maxBytes >= 0 && static_cast<int64_t>(data.size()) + n > maxBytes) return tooLarge();
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}
}  // namespace

std::optional<std::string> readFile(const std::string& path, Error* error, int64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, errno, "未能打开文件", path);
    return std::nullopt;
  }
  return readOpened(fd, path, error, maxBytes);
}

// The name is checked first; unless links are followed it is looked at with lstat, so a symbolic
// link counts as no regular file and gives EINVAL.
int openRegularFile(const std::string& path, Links links, Error* error) {
  const bool follow = links == Links::Follow;
  struct stat named {};
  if ((follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named)) != 0) {
    setError(error, errno, "未能打开文件", path);
    return -1;
  }
  if (!S_ISREG(named.st_mode)) {
    setError(error, EINVAL, "不是普通文件，未读取", path);
    return -1;
  }
  // Not held at the open should another kind of file have taken the name since.
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
  // ELOOP, as O_NOFOLLOW gives for a link, is told as not a regular file, like the lstat check.
  if (fd < 0) {
    const int e = errno;
    setError(error, e == ELOOP ? EINVAL : e, e == ELOOP ? "不是普通文件，未读取" : "未能打开文件",
             path);
    return -1;
  }
  struct stat opened {};
  // The opened file is checked again, since the name may have changed between the first check and
  // the open.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    setError(error, EINVAL, "不是普通文件，未读取", path);
    return -1;
  }
  return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, int64_t maxBytes, Error* error,
                                           Links links) {
  const int fd = openRegularFile(path, links, error);
  if (fd < 0) return std::nullopt;
  return readOpened(fd, path, error, maxBytes);
}

namespace {
std::string noRegularFile() { return "it is no regular file; it was not read"; }
std::string pastTheBound(int64_t maxBytes) {
  return "it is larger than " + std::to_string(maxBytes) + " bytes; it was not read";
}
}  // namespace

// An empty file serves only when emptyServes. Empty files, non-regular ones (EINVAL) and ones past
// the bound (EFBIG) are set aside and give nothing; other failures, such as a missing file, give
// nothing and leave the path alone.
std::optional<std::string> readKeptFile(const std::string& path, int64_t maxBytes,
                                        const std::string& what, bool emptyServes, Links links) {
  Error error;
  auto bytes = readRegularFile(path, maxBytes, &error, links);
  std::string why;
  if (bytes) {
    if (!bytes->empty() || emptyServes) return bytes;
    why = "it is empty";
  } else if (error.code == EINVAL) {
    why = noRegularFile();
  } else if (error.code == EFBIG) {
    why = pastTheBound(maxBytes);
  } else {
    return std::nullopt;  // missing, or not readable here: nothing to tell of it
  }
  setAsideUnserving(path, what, why);
  return std::nullopt;
}

// Looks without opening: lstat, so a link also counts as no regular file. It does not test for
// emptiness, and a missing path or one within the bound gives no reason.
std::optional<std::string> whyKeptFileCannotServe(const std::string& path, int64_t maxBytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return noRegularFile();
  if (maxBytes >= 0 && st.st_size > maxBytes) return pastTheBound(maxBytes);
  return std::nullopt;
}

int openLogToAppend(const std::string& path, size_t adding, int64_t maxBytes,
                    const std::string& what) {
  // At most two tries: when the first finds a file that cannot take the lines, it is set aside and
  // the second open creates a fresh one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    std::string why;
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is no regular file";
      } else if (st.st_size > 0 &&
                 static_cast<uint64_t>(st.st_size) + adding > static_cast<uint64_t>(maxBytes)) {
        // Reached when the file already holds bytes and adding would pass maxBytes: with 1000, a
        // 900-byte log and 200 to add makes 1100. An empty file is always taken, so one oversized
        // entry can still start a fresh log.
        why = "it would pass " + std::to_string(maxBytes) + " bytes";
      } else {
        return fd;
      }
      ::close(fd);
    } else if (errno == ENXIO || errno == EISDIR) {
      // A FIFO nobody reads refuses an open that does not wait; a folder refuses writing.
      why = "it is no regular file";
    } else {
      const int openError = errno;
      log("WARN", "cannot write the " + what + " " + path + ": " + std::strerror(openError));
      return -1;
    }
    // If the path cannot be renamed aside, a second open would meet the same file, so give up.
    if (!setAsideUnserving(path, what, why)) return -1;
  }
  return -1;
}

std::optional<std::string> setAsideUnserving(const std::string& path, const std::string& what,
                                             const std::string& why) {
  // errno from the rename is saved before log can change it and put back at the end, so callers
  // can still read why setting aside failed.
  const auto aside = setAside(path, "unreadable");
  const int asideError = errno;
  log("WARN", "the " + what + " " + path + " cannot serve (" + why + ")" +
                  (aside ? ": set aside as " + *aside
                         : " and was not set aside: " + std::string(std::strerror(asideError))));
  errno = asideError;
  return aside;
}

// Tries path.tag, then path.tag.1, path.tag.2 and so on: for prefs.json with tag "unreadable", a
// taken prefs.json.unreadable leads to prefs.json.unreadable.1. Any failure other than an existing
// name ends the search.
std::optional<std::string> setAside(const std::string& path, const std::string& tag) {
  for (uint64_t n = 0;; ++n) {
    const std::string aside = path + "." + tag + (n ? "." + std::to_string(n) : "");
    if (renameNoReplace(path, aside)) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot refuse to replace: look first.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, Error* error) {
  fs::path target(path);
  fs::path dir = target.parent_path();
  if (!dir.empty() && !createDirectories(dir.string(), error)) return false;
  std::string tmpl = (dir.empty() ? std::string() : dir.string() + "/") + "." +
                     target.filename().string() + ".tmp.XXXXXX";
  // The hidden temporary name beside the target keeps the final rename within one folder and so
  // one file system, which rename needs.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    setError(error, errno, "未能创建临时文件以写入", path);
    return false;
  }
  auto fail = [&](const char* what) {
    int e = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    setError(error, e, what, path);
    return false;
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("未能写入文件");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The file stays 0600 as mkstemp made it: the data folder is the user's own.
  if (::fsync(fd) != 0) return fail("未能写入文件");
  // close can report an error from earlier writes; the temporary file is removed then too, leaving
  // the target as it was.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    setError(error, e, "未能写入文件", path);
    return false;
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    setError(error, e, "未能替换文件", path);
    return false;
  }
  // Make the rename itself durable; the file is whole either way.
  int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool isSafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The four-character string includes the NUL, which a plain literal would end before; names with
  // a slash, backslash, colon or NUL are refused.
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

}  // namespace rg::paths
