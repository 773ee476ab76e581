#pragma once
// Zip extraction (minizip). Entry names are UTF-8 when valid, else GB18030. An entry whose name
// is empty, absolute, holds a backslash, a colon or a ".." component is refused and reported;
// nothing is ever written outside the target folder. Each file is written under a temporary
// name and renamed, so a reader never sees half a file.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"

namespace rg::store {

inline constexpr const char* kZipErrorDomain = "RGZipErrorDomain";
enum ZipErrorCode : int {
  kZipErrorOpen = 1,    // not a zip archive, or unreadable
  kZipErrorEntry = 2,   // an entry could not be read or written
  kZipErrorFolder = 3,  // the target folder cannot be made
};

struct ZipRefusal {
  std::string name;  // as decoded (or the raw bytes when they decode as nothing)
  std::string reason;
};

struct ZipExtractReport {
  std::vector<std::string> extracted;  // relative paths of the files written, in archive order
  std::vector<ZipRefusal> refused;     // unsafe names, and entries that failed to read or write
};

// Whether an entry name may become a path under the target folder.
bool isSafeEntryName(const std::string& name);

class ZipArchive {
 public:
  // Nothing (and an error) when the file is missing or not an archive.
  static std::unique_ptr<ZipArchive> open(const std::string& path, Error* error = nullptr);
  ~ZipArchive();

  // Decoded names of every entry, in archive order.
  std::vector<std::string> entryNames();

  // Extracts every entry into `folder` (made when missing), replacing files already there.
  // Answers false when the folder cannot be made or an entry failed to read or write; refused
  // names alone do not make it fail (they are in the report).
  bool extractAll(const std::string& folder, ZipExtractReport* report = nullptr,
                  Error* error = nullptr);

  struct Impl;

 private:
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::store
