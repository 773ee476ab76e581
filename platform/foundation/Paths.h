#pragma once
// The per-user data folder (XDG rules) and file helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"

namespace rg::paths {

inline constexpr const char* kPathsErrorDomain = "rg.paths";  // codes are errno values

// $XDG_DATA_HOME/reelgate, else ~/.local/share/reelgate; overridable for tests.
std::string dataRoot();
void setDataRootForTesting(const std::string& root);
// These folders are created when asked for (they always exist on the phone).
std::string cachesDir();     // <root>/Caches
std::string documentsDir();  // <root>/Documents
std::string tempDir();       // <root>/tmp

std::string join(const std::string& a, const std::string& b);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool createDirectories(const std::string& path, Error* error = nullptr);
bool removePath(const std::string& path, Error* error = nullptr);  // files or whole folders
std::vector<std::string> listDirectory(const std::string& path);   // names, sorted
// With `maxBytes` (0 or more) a larger file is not read (its size tells, or the bytes past the
// bound, should it not be a plain file) and gives an error of code EFBIG.
std::optional<std::string> readFile(const std::string& path, Error* error = nullptr,
                                    int64_t maxBytes = -1);
// Whether a link where a kept file is looked for is followed to what it names, or is itself no
// regular file. A file whose content decides something of its own (the end of a payment, what a
// store still owes) is never taken from elsewhere through a link.
enum class Links { Follow, Refuse };
// Opens a file the application keeps to read it, without waiting: only a regular file (or, with
// Links::Follow, a link to one). Anything else (a FIFO, which would hold the open for good, a
// device, a folder) is never opened and gives an error of code EINVAL. The descriptor, or -1.
int openRegularFile(const std::string& path, Links links = Links::Follow, Error* error = nullptr);
// As readFile with a bound, for a file the application keeps, opened by openRegularFile.
std::optional<std::string> readRegularFile(const std::string& path, int64_t maxBytes,
                                           Error* error = nullptr, Links links = Links::Follow);
// A file the application keeps and reads back (a cache entry, a seat plan), read as
// readRegularFile reads it. One that cannot serve (no regular file, past `maxBytes`, or empty
// unless `emptyServes`) is set aside as "<path>.unreadable" (see setAside), with a "WARN" line
// naming `what`, and gives nothing, as a missing file does; so does any other failure, which
// leaves the file where it is. Never waits: a FIFO is not opened for reading.
std::optional<std::string> readKeptFile(const std::string& path, int64_t maxBytes,
                                        const std::string& what, bool emptyServes = true,
                                        Links links = Links::Follow);
// Why what is at `path` cannot serve as a file the application keeps within `maxBytes`, looked
// at without opening it or following a link: no regular file itself, or past the bound. Nothing
// when it can, or when nothing is there.
std::optional<std::string> whyKeptFileCannotServe(const std::string& path, int64_t maxBytes);
// A log the application appends to (`what`, e.g. "analytics log") open to append `adding` bytes,
// without waiting: a regular file only, kept within `maxBytes`. Anything else there (a FIFO,
// which would hold the open for good; a folder; a link to either) or a log that the bytes would
// take past the bound is set aside as setAsideUnserving does, and a new log begun. -1 when none
// can be opened, logged.
int openLogToAppend(const std::string& path, size_t adding, int64_t maxBytes,
                    const std::string& what);
// Sets aside what is at `path` as "<path>.unreadable" (see setAside), the `what` it should be
// and cannot serve as (`why`), and says so in a "WARN" line. The name it took, or nothing (errno
// tells why).
std::optional<std::string> setAsideUnserving(const std::string& path, const std::string& what,
                                             const std::string& why);
// Renames `from` to `to` unless something is there already (errno EEXIST then): never replaces.
bool renameNoReplace(const std::string& from, const std::string& to);
// Moves what is at `path` (a file, a folder, or a link itself, not what it points to) aside to
// "<path>.<tag>", or "<path>.<tag>.N" beside earlier ones: none is ever replaced. The name it
// took, or nothing (errno tells why).
std::optional<std::string> setAside(const std::string& path, const std::string& tag);
// Writes through a temporary file in the same folder and a rename: readers never see half a file.
bool writeFileAtomically(const std::string& path, std::string_view bytes, Error* error = nullptr);

// A name taken from outside (server id, archive entry) that may become one path component:
// not empty, no separator, backslash or colon, not "." or "..".
bool isSafeFileName(const std::string& name);

}  // namespace rg::paths
