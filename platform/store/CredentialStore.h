#pragma once
// The credential store: secrets by name, each a text or a dictionary of texts.
//
// Back-ends: the Secret Service (libsecret) when one is reachable, else a file in the data
// folder encrypted with libsodium (mode 0600, its key in a 0600 key file beside it), and an
// in-memory one for tests. Secrets never reach preferences, logs or error texts.
// libsecret is loaded when a Secret Service store is first asked for (and a session bus is
// there), not at start: once per process, safe from any thread. Without it makeSecretService
// fails with kCredentialErrorUnavailable naming the library, and shared() uses the file.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/Error.h"

namespace rg::store {

inline constexpr const char* kCredentialErrorDomain = "RGCredentialErrorDomain";
enum CredentialErrorCode : int {
  kCredentialErrorUnavailable = 1,  // the back-end cannot be reached or opened
  kCredentialErrorIO = 2,           // reading or writing the file failed
  kCredentialErrorTampered = 3,     // the file does not decrypt and could not be set aside
  kCredentialErrorFormat = 4,       // an item that is neither a text nor a dictionary of texts
  kCredentialErrorBadName = 5,      // an empty item name
  // Only busy: another process held the file past the wait (see makeEncryptedFile). Nothing is
  // known of the item then, neither that it is there nor that it is not: ask again later.
  kCredentialErrorBusy = 6,
};

// Whether `error` says the store was only busy (kCredentialErrorBusy).
inline bool isCredentialStoreBusy(const Error& error) {
  return error.domain == kCredentialErrorDomain && error.code == kCredentialErrorBusy;
}

// The largest credentials file read, and written. What it keeps is small: a password, an
// authentication id and token, and per account the secrets of payments still to be finished, a
// few hundred bytes each. A file past it is no credentials file of this application and is set
// aside unread; a write that would pass it is refused.
inline constexpr int64_t kMaxCredentialFileBytes = int64_t{1} << 20;

using CredentialDict = std::map<std::string, std::string>;
using CredentialItem = std::variant<std::string, CredentialDict>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Nothing and no error when there is no item of that name; nothing and an error on failure.
  virtual std::optional<CredentialItem> read(const std::string& name, Error* error = nullptr) = 0;
  // Replaces any item of that name.
  virtual bool write(const std::string& name, const CredentialItem& item,
                     Error* error = nullptr) = 0;
  // Removing an absent item succeeds.
  virtual bool remove(const std::string& name, Error* error = nullptr) = 0;
  virtual std::string backendName() const = 0;

  // Convenience readers: nothing when absent or of the other kind.
  std::optional<std::string> readText(const std::string& name, Error* error = nullptr);
  std::optional<CredentialDict> readDictionary(const std::string& name, Error* error = nullptr);

  // The application's store: the Secret Service when reachable, else the encrypted file
  // "credentials.sealed" (key "credentials.key") in the data folder. Made once.
  static std::shared_ptr<CredentialStore> shared();
  static void setShared(std::shared_ptr<CredentialStore> store);  // tests

  static std::shared_ptr<CredentialStore> makeInMemory();
  // Nothing (and an error saying why) when no unlocked Secret Service answers on the session bus.
  static std::shared_ptr<CredentialStore> makeSecretService(
      Error* error = nullptr, const std::string& schemaName = "org.reelgate.Credential");
  // The file and its key file are made on first write, both mode 0600, and are one: when either
  // cannot serve (a file that does not open: damaged, altered, past kMaxCredentialFileBytes,
  // no regular file, sealed with another key; a key file empty, cut or of another size, no
  // regular file; either missing beside the other), both, those there, are set aside beside
  // themselves under one suffix ("credentials.sealed.unreadable-<date>-<time>",
  // "credentials.key.unreadable-<date>-<time>", then "-2"...), never deleted nor replacing an
  // earlier one, with a log line naming them (never a secret); new ones take their place, and
  // the secrets the file held are lost. A file or key that cannot be read for another reason
  // (its folder or it unreadable) is an error, and left where it is. Processes take turns with
  // the pair: each read, write and removal holds an exclusive lock on "<file>.lock" beside it
  // (waiting a moment for another process's turn, then failing as only busy,
  // kCredentialErrorBusy), so two making the first pair at once never take each other's key for
  // one without its file.
  static std::shared_ptr<CredentialStore> makeEncryptedFile(const std::string& filePath,
                                                            const std::string& keyPath);
  // How long a file store waits for another process's turn (2 seconds); a test that holds the
  // lock itself sets a shorter wait, and null puts the 2 seconds back.
  static void setLockWaitForTesting(std::optional<std::chrono::milliseconds> wait);
};

}  // namespace rg::store
