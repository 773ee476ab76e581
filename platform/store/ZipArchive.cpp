/*
 * Extracts a zip archive into a folder through minizip, one entry at a time. extractAll moves
 * through the entries, reading each one's name and flags with Impl::current. It records in the
 * report any entry whose name is undecodable, unsafe or encrypted, makes the entry's folders with
 * makeFolders, and writes each file with writeCurrent. The Impl owns the one open unzFile, whose
 * current-entry position every method moves. Failures are recorded with note, so the run goes on
 * to later entries and answers with the first failure.
 */
#include "platform/store/ZipArchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/foundation/Text.h"

namespace rg::store {

namespace {

// Fills *error only when one is given; always answers false.
bool fail(Error* error, int code, std::string description, std::string reason = {}) {
  if (error) *error = Error(kZipErrorDomain, code, std::move(description), std::move(reason));
  return false;
}

// Keeps the first error of a run.
void note(Error& first, int code, std::string description, std::string reason = {}) {
  // An Error with an empty domain counts as none, so only the first noted error is kept.
  if (first.domain.empty())
    first = Error(kZipErrorDomain, code, std::move(description), std::move(reason));
}

// Components of a safe name, without empty and "." ones.
std::vector<std::string> components(const std::string& name) {
  // The loop runs to start == size so the last part is taken: "a//./b/" gives {"a","b"}; ".."
  // parts are kept so refusalReason can see them.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

// A name such as "./." passes every character check but has no components, so it is refused as
// "empty name".
const char* refusalReason(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name[0] == '/') return "absolute name";
  if (name.find('\\') != std::string::npos) return "name holds a backslash";
  if (name.find(':') != std::string::npos) return "name holds a colon";
  if (name.find('\0') != std::string::npos) return "name holds a NUL";
  auto parts = components(name);
  for (auto& p : parts)
    if (p == "..") return "name holds a \"..\" component";
  if (parts.empty()) return "empty name";
  return nullptr;
}

// Together with the pid, makes each temporary name distinct across calls and processes; atomic so
// concurrent extractions in one process never share one.
std::atomic<unsigned> tempCounter{0};

}  // namespace

bool isSafeEntryName(const std::string& name) { return refusalReason(name) == nullptr; }

struct ZipArchive::Impl {
  unzFile zip = nullptr;
  std::string path;
  ~Impl() {
    if (zip) unzClose(zip);
  }

  struct Entry {
    std::string name;  // decoded
    bool decoded = true;
    bool directory = false;
    bool encrypted = false;
  };

  // The first call learns the name's length, the second reads the name into a string of that
  // length.
  bool current(Entry& entry) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return false;
    std::string raw(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, raw.data(), raw.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      return false;
    // Archivers often store UTF-8 without the flag, and Chinese ones store GB18030 raw.
    entry = Entry{};
    // Bit 11 is the zip flag for UTF-8 names. Names that decode as neither UTF-8 nor GB18030 keep
    // their raw bytes and are marked undecoded, so extractAll refuses them.
    if ((info.flag & (1u << 11)) || text::isValidUTF8(raw)) {
      entry.name = raw;
    } else if (auto utf8 = text::fromGB18030(raw)) {
      entry.name = *utf8;
    } else {
      entry.name = raw;
      entry.decoded = false;
    }
    entry.encrypted = info.flag & 1u;
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    return true;
  }

  // Makes each folder of `parts` (all but the last for a file) under root; refuses to pass
  // through anything that is not a real folder, such as a symbolic link.
  bool makeFolders(const std::filesystem::path& root, const std::vector<std::string>& parts,
                   size_t count, std::string& reason) {
    // lstat does not follow links, so a link among the folders stops the walk instead of leading
    // out of root. A missing folder is made; an EEXIST from mkdir is let pass.
    std::filesystem::path p = root;
    for (size_t i = 0; i < count; ++i) {
      p /= parts[i];
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
          reason = "a folder of the path is a file or a link";
          return false;
        }
        continue;
      }
      if (errno != ENOENT || (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)) {
        reason = std::string("cannot make a folder: ") + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  bool writeCurrent(const std::filesystem::path& target, std::string& reason) {
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      reason = "a folder stands where the file goes";
      return false;
    }
    // A hidden name beside the target, so the rename stays inside one folder.
    std::string tempName(".");
    tempName.append(target.filename().string());
    tempName.append(".part-");
    tempName.append(std::to_string(::getpid()));
    tempName.push_back('-');
    tempName.append(std::to_string(tempCounter++));
    std::filesystem::path temp = target.parent_path() / tempName;
    // O_EXCL and O_NOFOLLOW keep the open from reusing an existing file or following a link at the
    // temporary name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      reason = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
    // When the entry cannot be opened, the loop is skipped, but unzCloseCurrentFile and close
    // still run.
    bool ok = unzOpenCurrentFile(zip) == UNZ_OK;
    if (!ok) reason = "cannot read the entry";
    char buf[16384];
    while (ok) {
      int n = unzReadCurrentFile(zip, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        ok = false;
        reason = "the entry is damaged";
        break;
      }
      // Retries partial writes and EINTR until all n bytes are written.
      for (int done = 0; ok && done < n;) {
        ssize_t w = ::write(fd, buf + done, size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          reason = std::string("cannot write: ") + std::strerror(errno);
        } else {
          done += int(w);
        }
      }
    }
    // Closing checks the CRC once the whole entry was read.
    int closed = unzCloseCurrentFile(zip);
    // A CRC failure is reported only when everything before it succeeded, so the first reason
    // stands.
    if (ok && closed != UNZ_OK) {
      ok = false;
      reason = "the entry is damaged (CRC)";
    }
    // A failing close counts as a write failure.
    if (::close(fd) != 0 && ok) {
      ok = false;
      reason = std::string("cannot write: ") + std::strerror(errno);
    }
    // The rename stays within one folder and replaces the target in one step.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
      ok = false;
      reason = std::string("cannot replace the file: ") + std::strerror(errno);
    }
    // On any failure the temporary goes and the target is left as it was.
    if (!ok) ::unlink(temp.c_str());
    return ok;
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::open(const std::string& path, Error* error) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->zip = unzOpen64(path.c_str());
  if (!impl->zip) {
    fail(error, kZipErrorOpen, "未能打开压缩文件：" + path);
    return nullptr;
  }
  return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(impl)));
}

// Stops quietly at the first entry whose information cannot be read, answering the names before
// it; undecoded names are included as raw bytes.
std::vector<std::string> ZipArchive::entryNames() {
  std::vector<std::string> names;
  auto& d = *impl_;
  for (int rc = unzGoToFirstFile(d.zip); rc == UNZ_OK; rc = unzGoToNextFile(d.zip)) {
    Impl::Entry e;
    if (!d.current(e)) break;
    names.push_back(e.name);
  }
  return names;
}

bool ZipArchive::extractAll(const std::string& folder, ZipExtractReport* report, Error* error) {
  ZipExtractReport local;
  ZipExtractReport& r = report ? *report : local;
  Error firstError;
  auto& d = *impl_;

  std::error_code ec;
  // The is_directory check also catches an existing file at the folder's path.
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    fail(error, kZipErrorFolder, "未能创建文件夹：" + folder, ec.message());
    return false;
  }
  const std::filesystem::path root(folder);

  int rc = unzGoToFirstFile(d.zip);
  // An empty archive gives UNZ_END_OF_LIST_OF_FILE, and the call answers true with nothing
  // extracted.
  if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE) {
    fail(error, kZipErrorOpen, "未能读取压缩文件：" + d.path);
    return false;
  }
  for (; rc == UNZ_OK; rc = unzGoToNextFile(d.zip)) {
    Impl::Entry e;
    if (!d.current(e)) {
      note(firstError, kZipErrorEntry, "未能读取压缩文件：" + d.path);
      break;
    }
    std::string reason;
    // Refusals go only into the report; they do not make the call fail.
    if (!e.decoded) {
      r.refused.push_back({e.name, "name is neither UTF-8 nor GB18030"});
      continue;
    }
    if (const char* why = refusalReason(e.name)) {
      r.refused.push_back({e.name, why});
      continue;
    }
    if (e.encrypted) {
      r.refused.push_back({e.name, "encrypted entry"});
      continue;
    }
    auto parts = components(e.name);
    // parts is never empty here, since refusalReason rejects names without components. For
    // "a/b/c.txt": 3 parts, 2 folders, written to root/a/b/c.txt.
    size_t folders = e.directory ? parts.size() : parts.size() - 1;
    bool ok = d.makeFolders(root, parts, folders, reason);
    if (ok && !e.directory) {
      std::filesystem::path target = root;
      for (auto& p : parts) target /= p;
      ok = d.writeCurrent(target, reason);
      std::string relative;
      // Built from components, so "./a//b" is reported as "a/b".
      for (auto& p : parts) relative += (relative.empty() ? "" : "/") + p;
      if (ok) r.extracted.push_back(relative);
    }
    if (!ok) {
      r.refused.push_back({e.name, reason});
      note(firstError, kZipErrorEntry, "未能解压：" + e.name, reason);
    }
  }
  // A step that fails other than at the end of the list means the archive is damaged past this
  // entry.
  if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE)
    note(firstError, kZipErrorEntry, "压缩文件已损坏：" + d.path);
  // Answers false with the first error noted; the report still holds everything extracted or
  // refused before.
  if (!firstError.domain.empty()) {
    if (error) *error = firstError;
    return false;
  }
  return true;
}

}  // namespace rg::store
