#include "platform/store/CredentialStore.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/store/KeyedArchive.h"

namespace rg::store {

namespace {

bool fail(Error* error, int code, std::string description, std::string reason = {}) {
  if (error)
    *error = Error(kCredentialErrorDomain, code, std::move(description), std::move(reason));
  return false;
}

bool checkName(const std::string& name, Error* error) {
  return !name.empty() || fail(error, kCredentialErrorBadName, "凭据缺少名称");
}

Value itemToValue(const CredentialItem& item) {
  if (auto* text = std::get_if<std::string>(&item)) return Value(*text);
  ValueDict dict;
  for (auto& [k, v] : std::get<CredentialDict>(item)) dict[k] = Value(v);
  return Value(std::move(dict));
}

// The item is built in place: returning a temporary variant through the optional makes g++ 12's
// optimiser warn (-Wmaybe-uninitialized) about the variant's inactive member.
std::optional<CredentialItem> valueToItem(const Value& value) {
  std::optional<CredentialItem> item;
  if (value.isText()) {
    item.emplace(std::in_place_type<std::string>, value.asString());
  } else if (value.isDict()) {
    CredentialDict dict;
    for (auto& [k, v] : value.asDict()) {
      if (!v.isText()) return std::nullopt;
      dict[k] = v.asString();
    }
    item.emplace(std::in_place_type<CredentialDict>, std::move(dict));
  }
  return item;
}

void wipe(Bytes& b) {
  if (!b.empty()) sodium_memzero(b.data(), b.size());
  b.clear();
}
void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// ---- In memory ----------------------------------------------------------------------------

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<CredentialItem> read(const std::string& name, Error* error) override {
    if (!checkName(name, error)) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = items_.find(name);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  bool write(const std::string& name, const CredentialItem& item, Error* error) override {
    if (!checkName(name, error)) return false;
    std::lock_guard lock(mutex_);
    items_[name] = item;
    return true;
  }
  bool remove(const std::string& name, Error* error) override {
    if (!checkName(name, error)) return false;
    std::lock_guard lock(mutex_);
    items_.erase(name);
    return true;
  }
  std::string backendName() const override { return "memory"; }

 private:
  std::mutex mutex_;
  std::map<std::string, CredentialItem> items_;
};

// ---- Secret Service -----------------------------------------------------------------------

// An item is kept as one secret: the base64 of its archived value, so dictionaries and any bytes
// survive a text-only interface.
std::string encodeSecret(const CredentialItem& item) {
  Bytes bytes = archiveValue(itemToValue(item));
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  wipe(bytes);
  return out;
}

std::optional<CredentialItem> decodeSecret(const char* secret, Error* error) {
  size_t len = std::strlen(secret);
  Bytes bytes(len);
  size_t written = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), secret, len, nullptr, &written, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    fail(error, kCredentialErrorFormat, "存储的凭据已损坏");
    return std::nullopt;
  }
  bytes.resize(written);
  auto value = unarchiveValue(bytes);
  wipe(bytes);
  std::optional<CredentialItem> item;
  if (value) item = valueToItem(*value);
  if (!item) fail(error, kCredentialErrorFormat, "存储的凭据已损坏");
  return item;
}

std::string describe(GError* e) { return e && e->message ? e->message : "unknown"; }

// libsecret and the D-Bus and crypto libraries under it are opened when a Secret Service store
// is first asked for, not at the process's start; the GLib calls come through the same handle.
// Opened once; never closed.
struct Secret {
  decltype(&secret_schema_new) schemaNew = nullptr;
  decltype(&secret_schema_unref) schemaUnref = nullptr;
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) passwordFree = nullptr;
  decltype(&secret_service_get_sync) serviceGet = nullptr;
  decltype(&secret_collection_for_alias_sync) collectionForAlias = nullptr;
  decltype(&secret_collection_get_locked) collectionLocked = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  std::string loadError;  // empty once every function is found
};

const Secret& secretLibrary() {
  static const Secret loaded = [] {
    Secret l;
    SharedLibrary lib("libsecret-1.so.0");
    lib.bind("secret_schema_new", l.schemaNew);
    lib.bind("secret_schema_unref", l.schemaUnref);
    lib.bind("secret_password_lookup_sync", l.lookup);
    lib.bind("secret_password_store_sync", l.store);
    lib.bind("secret_password_clear_sync", l.clear);
    lib.bind("secret_password_free", l.passwordFree);
    lib.bind("secret_service_get_sync", l.serviceGet);
    lib.bind("secret_collection_for_alias_sync", l.collectionForAlias);
    lib.bind("secret_collection_get_locked", l.collectionLocked);
    lib.bind("g_error_free", l.errorFree);
    lib.bind("g_object_unref", l.objectUnref);
    l.loadError = lib.error();
    return l;
  }();
  return loaded;
}

// Made only after secretLibrary() loaded, so its calls need no check.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(const std::string& schemaName)
      : lib_(secretLibrary()),
        schema_(lib_.schemaNew(schemaName.c_str(), SECRET_SCHEMA_NONE, "name",
                               SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)) {}
  ~SecretServiceCredentialStore() override { lib_.schemaUnref(schema_); }

  std::optional<CredentialItem> read(const std::string& name, Error* error) override {
    if (!checkName(name, error)) return std::nullopt;
    GError* e = nullptr;
    gchar* secret = lib_.lookup(schema_, nullptr, &e, "name", name.c_str(), nullptr);
    if (e) {
      fail(error, kCredentialErrorUnavailable, "密钥服务没有应答", describe(e));
      lib_.errorFree(e);
      return std::nullopt;
    }
    if (!secret) return std::nullopt;
    auto item = decodeSecret(secret, error);
    lib_.passwordFree(secret);
    return item;
  }

  bool write(const std::string& name, const CredentialItem& item, Error* error) override {
    if (!checkName(name, error)) return false;
    std::string secret = encodeSecret(item);
    std::string label = "Reelgate: " + name;
    GError* e = nullptr;
    gboolean ok = lib_.store(schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                             nullptr, &e, "name", name.c_str(), nullptr);
    wipe(secret);
    if (!ok || e) {
      fail(error, kCredentialErrorUnavailable, "密钥服务未能保存凭据", describe(e));
      if (e) lib_.errorFree(e);
      return false;
    }
    return true;
  }

  bool remove(const std::string& name, Error* error) override {
    if (!checkName(name, error)) return false;
    GError* e = nullptr;
    lib_.clear(schema_, nullptr, &e, "name", name.c_str(), nullptr);
    if (e) {
      fail(error, kCredentialErrorUnavailable, "密钥服务未能删除凭据", describe(e));
      lib_.errorFree(e);
      return false;
    }
    return true;
  }

  std::string backendName() const override { return "secret-service"; }

 private:
  const Secret& lib_;
  SecretSchema* schema_;
};

// Whether a session bus can be found without autolaunching one.
bool sessionBusPresent() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus");
}

// ---- Encrypted file -----------------------------------------------------------------------

// "RGCS", version, nonce, then the sealed archive of every item.
constexpr char kFileMagic[4] = {'R', 'G', 'C', 'S'};
constexpr std::uint8_t kFileVersion = 1;
constexpr size_t kHeaderSize = 4 + 1 + crypto_secretbox_NONCEBYTES;

// What is at a path, not following a link.
struct Found {
  bool present = false;
  bool regular = false;
  off_t size = 0;
};
Found look(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, S_ISREG(st.st_mode), st.st_size};
}

// Opens a regular file for reading, never a link or a FIFO (which would hold the open for good):
// -1 with errno EINVAL for anything else.
int openRegular(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Written as a new 0600 file beside the target, synced, then renamed over it.
bool writeWhole(const std::string& path, const Bytes& bytes, Error* error) {
  std::filesystem::path target(path);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::string temp =
      path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(error, kCredentialErrorIO, "未能写入凭据文件", std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += size_t(n);
  }
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    if (ok) saved = errno;
    ::unlink(temp.c_str());
    return fail(error, kCredentialErrorIO, "未能写入凭据文件", std::strerror(saved));
  }
  return true;
}

// How long a process waits for another one's turn with the pair: a turn reads and writes two
// small files, a few milliseconds; one held longer is a process stopped with it.
constexpr auto kPairLockWait = std::chrono::milliseconds(2000);
std::atomic<std::chrono::milliseconds::rep> pairLockWaitMs{kPairLockWait.count()};

// The pair's turn across processes: an exclusive lock (flock) on the file "<file>.lock" beside
// it, taken by every read, write and removal. Without it a second process making the first pair
// would find the first one's key without its file yet and set it aside, and each would seal over
// the other's items. Only a regular file is locked; anything else of that name is set aside.
class PairLock {
 public:
  explicit PairLock(const std::string& filePath) : path_(filePath + ".lock") {}
  ~PairLock() {
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
  }
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;

  bool take(Error* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    for (int attempt = 0; fd_ < 0; ++attempt) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                   0600);
      struct stat st {};
      if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) break;
      const int openError = fd_ < 0 ? errno : 0;
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      if (attempt > 0 || (openError && openError != ELOOP && openError != EISDIR))
        return fail(error, kCredentialErrorIO, "未能锁定凭据文件",
                    std::strerror(openError ? openError : EINVAL));
      // A link, a folder or a FIFO where the lock goes: moved aside, and a lock file made.
      const auto aside = paths::setAside(path_, "unreadable");
      const int asideError = errno;
      log("WARN",
          "the credentials lock " + path_ + " is no regular file" +
              (aside ? ": set aside as " + *aside
                     : " and was not set aside: " + std::string(std::strerror(asideError))));
      if (!aside) return fail(error, kCredentialErrorIO, "未能锁定凭据文件", "no regular file");
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(pairLockWaitMs.load());
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int lockError = errno;
      if (lockError != EWOULDBLOCK && lockError != EINTR)
        return fail(error, kCredentialErrorIO, "未能锁定凭据文件", std::strerror(lockError));
      if (std::chrono::steady_clock::now() >= deadline)
        return fail(error, kCredentialErrorBusy, "凭据文件正被另一进程使用");
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class FileCredentialStore final : public CredentialStore {
 public:
  FileCredentialStore(std::string filePath, std::string keyPath)
      : filePath_(std::move(filePath)), keyPath_(std::move(keyPath)) {}

  std::optional<CredentialItem> read(const std::string& name, Error* error) override {
    if (!checkName(name, error)) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!look(filePath_).present && !look(keyPath_).present) return std::nullopt;  // none made yet
    PairLock pair(filePath_);
    if (!pair.take(error)) return std::nullopt;
    ValueDict items;
    if (!load(items, error)) return std::nullopt;
    auto it = items.find(name);
    if (it == items.end()) return std::nullopt;
    auto item = valueToItem(it->second);
    if (!item) fail(error, kCredentialErrorFormat, "存储的凭据已损坏");
    return item;
  }

  bool write(const std::string& name, const CredentialItem& item, Error* error) override {
    if (!checkName(name, error)) return false;
    std::lock_guard lock(mutex_);
    PairLock pair(filePath_);
    if (!pair.take(error)) return false;
    ValueDict items;
    // A file that cannot be read is never replaced: what it holds would be lost.
    if (!load(items, error)) return false;
    items[name] = itemToValue(item);
    return store(items, error);
  }

  bool remove(const std::string& name, Error* error) override {
    if (!checkName(name, error)) return false;
    std::lock_guard lock(mutex_);
    if (!look(filePath_).present && !look(keyPath_).present) return true;  // none made yet
    PairLock pair(filePath_);
    if (!pair.take(error)) return false;
    ValueDict items;
    if (!load(items, error)) return false;
    if (!items.erase(name)) return true;
    return store(items, error);
  }

  std::string backendName() const override { return "encrypted-file"; }

 private:
  // The key from the key file, made (0600) only while there is no file, since a new key could
  // never open an old one; `made` tells that it was. A key file that cannot serve is dealt
  // with by load(), before.
  bool key(Bytes& out, bool create, bool& made, Error* error) {
    made = false;
    out.assign(crypto_secretbox_KEYBYTES, 0);
    int fd = openRegular(keyPath_);
    if (fd >= 0) {
      ssize_t n = ::read(fd, out.data(), out.size());
      std::uint8_t extra;
      bool exact = n == ssize_t(out.size()) && ::read(fd, &extra, 1) == 0;
      ::close(fd);
      if (!exact) {
        wipe(out);
        return fail(error, kCredentialErrorUnavailable, "凭据密钥文件已损坏");
      }
      return true;
    }
    if (errno != ENOENT || !create || look(filePath_).present) {
      wipe(out);
      return fail(error, kCredentialErrorUnavailable, "未能读取凭据密钥文件", std::strerror(errno));
    }
    randombytes_buf(out.data(), out.size());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(keyPath_).parent_path(), ec);
    fd = ::open(keyPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok =
        fd >= 0 && ::write(fd, out.data(), out.size()) == ssize_t(out.size()) && ::fsync(fd) == 0;
    int saved = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      if (fd >= 0) ::unlink(keyPath_.c_str());
      wipe(out);
      return fail(error, kCredentialErrorIO, "未能写入凭据密钥文件", std::strerror(saved));
    }
    made = true;
    return true;
  }

  // The items of the file; none when there is no file, or when it and its key could not serve
  // and were set aside. The key and the file are one: a file without its key, or a key file
  // that is no key, can never be opened again, and a key without its file seals nothing; any of
  // these would refuse every write for good.
  bool load(ValueDict& items, Error* error) {
    items.clear();
    const Found file = look(filePath_), keyFile = look(keyPath_);
    if (!file.present) return !keyFile.present || setAsideUnusable("", error);
    if (!keyFile.present) return setAsideUnusable("its key " + keyPath_ + " is missing", error);
    if (!keyFile.regular)
      return setAsideUnusable("its key " + keyPath_ + " is no regular file", error);
    if (keyFile.size != off_t(crypto_secretbox_KEYBYTES))
      return setAsideUnusable("its key " + keyPath_ + " holds " + std::to_string(keyFile.size) +
                                  " bytes, not " + std::to_string(crypto_secretbox_KEYBYTES),
                              error);
    if (!file.regular) return setAsideUnusable("it is no regular file", error);
    if (file.size > kMaxCredentialFileBytes) return setAsideUnusable(tooLarge(), error);
    Error readError;
    const auto read = paths::readRegularFile(filePath_, kMaxCredentialFileBytes, &readError);
    if (!read) {
      if (readError.code == EFBIG) return setAsideUnusable(tooLarge(), error);
      return fail(error, kCredentialErrorIO, "未能读取凭据文件", readError.failureReason);
    }
    const Bytes sealed(read->begin(), read->end());
    if (sealed.size() < kHeaderSize + crypto_secretbox_MACBYTES ||
        std::memcmp(sealed.data(), kFileMagic, 4) != 0 || sealed[4] != kFileVersion)
      return setAsideUnusable("it is no sealed credentials file", error);
    Bytes k;
    bool made = false;
    if (!key(k, false, made, error)) return false;
    Bytes plain(sealed.size() - kHeaderSize - crypto_secretbox_MACBYTES);
    int rc = crypto_secretbox_open_easy(plain.data(), sealed.data() + kHeaderSize,
                                        sealed.size() - kHeaderSize, sealed.data() + 5, k.data());
    wipe(k);
    if (rc != 0) return setAsideUnusable("it does not open with its key", error);
    auto value = unarchiveValue(plain);
    wipe(plain);
    if (!value || !value->isDict())
      return setAsideUnusable("what it holds is no set of items", error);
    items = value->asDict();
    return true;
  }

  static std::string tooLarge() {
    return "it is larger than " + std::to_string(kMaxCredentialFileBytes) +
           " bytes, more than any credentials take; it was not read";
  }

  // The file and its key, those of them there, are set aside beside themselves under one
  // suffix (".unreadable-<yyyyMMdd-HHmmss>", then "-2"...: none is replaced), never deleted;
  // the next write makes both anew. The secrets the file held are lost, as when their items
  // are. `why` is why the file cannot be opened; empty for a key found without its file.
  bool setAsideUnusable(const std::string& why, Error* error) {
    const Found file = look(filePath_), keyFile = look(keyPath_);
    const std::string stem = ".unreadable-" + dates::format(dates::now(), "yyyyMMdd-HHmmss");
    std::string suffix = stem;
    for (int n = 2; look(filePath_ + suffix).present || look(keyPath_ + suffix).present; ++n)
      suffix = stem + "-" + std::to_string(n);
    const std::string what =
        why.empty() ? "the credentials key " + keyPath_ + " has no file " + filePath_ + " beside it"
                    : "the credentials file " + filePath_ + " cannot be opened (" + why + ")";
    std::string done;
    for (const auto& [path, found] : {std::pair{filePath_, file}, std::pair{keyPath_, keyFile}}) {
      if (!found.present) continue;
      if (!paths::renameNoReplace(path, path + suffix)) {
        log("WARN", what + ", and " + path + " was not set aside: " + std::strerror(errno));
        return fail(error, kCredentialErrorTampered, "凭据文件已损坏或被改动");
      }
      done += done.empty() ? "set aside as " + path + suffix
                           : ", its key " + path + " as " + path + suffix;
    }
    log("WARN", what + ": " + done + "; new ones take their place");
    return true;
  }

  bool store(const ValueDict& items, Error* error) {
    Bytes k;
    bool made = false;
    if (!key(k, true, made, error)) return false;
    bool ok = false;
    try {
      ok = seal(items, k, error);
    } catch (const std::bad_alloc&) {
      fail(error, kCredentialErrorIO, "未能写入凭据文件", "out of memory");
    }
    wipe(k);
    // A key that sealed no file would only be set aside at the next look.
    if (!ok && made) ::unlink(keyPath_.c_str());
    return ok;
  }

  // Written within the bound the file is read with: what would pass it is not written.
  bool seal(const ValueDict& items, const Bytes& k, Error* error) {
    Bytes plain = archiveValue(Value(items));
    struct Wiped {
      Bytes& bytes;
      ~Wiped() { wipe(bytes); }
    } wiped{plain};  // also when memory runs out below
    const size_t size = kHeaderSize + crypto_secretbox_MACBYTES + plain.size();
    if (size > size_t(kMaxCredentialFileBytes)) {
      return fail(error, kCredentialErrorIO, "凭据过多，未能写入凭据文件",
                  std::to_string(size) + " bytes, past " + std::to_string(kMaxCredentialFileBytes));
    }
    Bytes sealed(size);
    std::memcpy(sealed.data(), kFileMagic, 4);
    sealed[4] = kFileVersion;
    randombytes_buf(sealed.data() + 5, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + kHeaderSize, plain.data(), plain.size(),
                          sealed.data() + 5, k.data());
    return writeWhole(filePath_, sealed, error);
  }

  std::mutex mutex_;
  std::string filePath_;
  std::string keyPath_;
};

std::mutex sharedMutex;
std::shared_ptr<CredentialStore>& sharedSlot() {
  static std::shared_ptr<CredentialStore> store;
  return store;
}

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<std::string> CredentialStore::readText(const std::string& name, Error* error) {
  auto item = read(name, error);
  if (auto* text = item ? std::get_if<std::string>(&*item) : nullptr) return *text;
  return std::nullopt;
}

std::optional<CredentialDict> CredentialStore::readDictionary(const std::string& name,
                                                              Error* error) {
  auto item = read(name, error);
  if (auto* dict = item ? std::get_if<CredentialDict>(&*item) : nullptr) return *dict;
  return std::nullopt;
}

std::shared_ptr<CredentialStore> CredentialStore::makeInMemory() {
  return std::make_shared<MemoryCredentialStore>();
}

std::shared_ptr<CredentialStore> CredentialStore::makeSecretService(Error* error,
                                                                    const std::string& schemaName) {
  sodiumReady();
  if (!sessionBusPresent()) {
    fail(error, kCredentialErrorUnavailable, "没有会话总线");
    return nullptr;
  }
  const Secret& lib = secretLibrary();
  if (!lib.loadError.empty()) {
    fail(error, kCredentialErrorUnavailable, "缺少密钥服务库", lib.loadError);
    return nullptr;
  }
  GError* e = nullptr;
  SecretService* service = lib.serviceGet(SECRET_SERVICE_NONE, nullptr, &e);
  if (!service) {
    fail(error, kCredentialErrorUnavailable, "没有可用的密钥服务", describe(e));
    if (e) lib.errorFree(e);
    return nullptr;
  }
  // Writing into a locked or missing collection would need a prompt nobody can answer.
  SecretCollection* collection = lib.collectionForAlias(service, SECRET_COLLECTION_DEFAULT,
                                                        SECRET_COLLECTION_NONE, nullptr, &e);
  lib.objectUnref(service);
  if (!collection) {
    fail(error, kCredentialErrorUnavailable, "密钥服务没有默认集合", describe(e));
    if (e) lib.errorFree(e);
    return nullptr;
  }
  bool locked = lib.collectionLocked(collection);
  lib.objectUnref(collection);
  if (locked) {
    fail(error, kCredentialErrorUnavailable, "密钥服务的默认集合已锁定");
    return nullptr;
  }
  return std::make_shared<SecretServiceCredentialStore>(schemaName);
}

void CredentialStore::setLockWaitForTesting(std::optional<std::chrono::milliseconds> wait) {
  pairLockWaitMs = (wait ? *wait : kPairLockWait).count();
}

std::shared_ptr<CredentialStore> CredentialStore::makeEncryptedFile(const std::string& filePath,
                                                                    const std::string& keyPath) {
  sodiumReady();
  return std::make_shared<FileCredentialStore>(filePath, keyPath);
}

std::shared_ptr<CredentialStore> CredentialStore::shared() {
  std::lock_guard lock(sharedMutex);
  auto& slot = sharedSlot();
  if (!slot) {
    Error why;
    slot = makeSecretService(&why);
    if (slot) {
      log("INFO", "Credentials kept by the Secret Service");
    } else {
      auto root = paths::dataRoot();
      slot = makeEncryptedFile(paths::join(root, "credentials.sealed"),
                               paths::join(root, "credentials.key"));
      log("INFO", "Credentials kept in an encrypted file (" + why.description + ")");
    }
  }
  return slot;
}

void CredentialStore::setShared(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(sharedMutex);
  sharedSlot() = std::move(store);
}

}  // namespace rg::store
