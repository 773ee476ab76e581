/*
 * Unpacks the bundled archive of hall plans into a temporary folder, turns each cinema folder's
 * ".txt" files from GB18030 into UTF-8 and writes them atomically as "<hall>.xml" under the root
 * folder, then removes the temporary folder. The mutex seeding_ lets one seeding run at a time,
 * and the counter seedings_ lets a caller that waited for a running seeding skip its own. A read
 * checks both ids as file names, seeds on its own thread only when the root folder is missing and
 * the mutex is free, then reads the plan within the answer bound. The handler form runs that read
 * on a global queue and delivers the result on the main thread.
 */
#include "src/ticketing/VTSeatDataManager.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/store/ZipArchive.h"
#include "src/service/VTWebServiceRequest.h"

namespace paths = rg::paths;

namespace {

// A hall's plan holds what the service's seat answer for it holds, and is bound as that is.
constexpr int64_t kMaxPlanBytes = kVTMaxAnswerBytes;

// One level only, as the store makes its folders; an existing folder is success.
bool makeFolder(const std::string& path) {
  if (paths::isDirectory(path)) return true;
  // EEXIST is checked again with isDirectory, so a folder that another thread makes between the
  // check and mkdir still counts as success, while a plain file at the path fails.
  return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && paths::isDirectory(path));
}

}  // namespace

std::shared_ptr<VTSeatDataManager> VTSeatDataManager::sharedManager() {
  // A function-local static is initialised once, even under concurrent first calls, so every
  // caller shares one store over the user's caches folder and the bundle's archive.
  static std::shared_ptr<VTSeatDataManager> manager =
      std::make_shared<VTSeatDataManager>(cachesDirectory());
  return manager;
}

std::string VTSeatDataManager::cachesDirectory() {
  std::string caches = paths::cachesDir();
  paths::createDirectories(caches);  // the phone always has one; a fresh data folder may not
  return caches;
}

// Both folders sit directly under the caches folder, for example "/x/Caches" gives
// "/x/Caches/SeatTemp" and "/x/Caches/SeatData".
VTSeatDataManager::VTSeatDataManager(std::string caches, std::optional<std::string> archivePath)
    : tempDirectory_(caches + "/SeatTemp"),
      rootDirectory_(caches + "/SeatData"),
      archive_(std::move(archivePath)) {}

std::optional<std::string> VTSeatDataManager::archivePath() const {
  // An archive given to the constructor wins; otherwise the bundle resource is used, and when that
  // is missing unzipToTampPath answers false.
  if (archive_) return archive_;
  return rg::Bundle::main().pathForResource("QryAllCinemaSeat", "zip");
}

bool VTSeatDataManager::unzipToTampPath() {
  auto path = archivePath();
  if (!path) return false;
  rg::Error error;
  auto zip = rg::store::ZipArchive::open(*path, &error);
  if (!zip) {
    rg::log("WARN", "seat plans: archive does not open: " + error.description);
    return false;
  }
  rg::store::ZipExtractReport report;
  // A partial extraction still returns true: whatever was extracted gets seeded, and each refused
  // entry is logged with its reason.
  if (!zip->extractAll(tempDirectory_, &report, &error))
    rg::log("WARN", "seat plans: archive not fully extracted: " + error.description);
  for (const auto& refused : report.refused)
    rg::log("WARN", "seat plans: entry refused: " + refused.reason);
  return true;
}

void VTSeatDataManager::copySeatDatasFromResource() {
  // The count is read before taking the lock. For example, with seen = 0, another thread finishes
  // a seeding and sets the count to 1 while this one waits; after locking, 1 != 0 and this call
  // returns. Read after locking, the count would always match.
  uint64_t seen = seedings_.load();
  std::lock_guard<std::mutex> lock(seeding_);
  if (seedings_.load() != seen) return;  // one finished while we waited: its files are current
  seedLocked();
  // The count rises only after seedLocked has finished and while the lock is held, so any caller
  // that waited sees a completed seeding.
  ++seedings_;
}

void VTSeatDataManager::seedLocked() {
  // Leftovers from an earlier seeding are removed first, so only this archive's entries get
  // converted.
  paths::removePath(tempDirectory_);
  unzipToTampPath();
  for (const auto& linkId : paths::listDirectory(tempDirectory_)) {
    std::string cinemaFolder = tempDirectory_ + "/" + linkId;
    if (!paths::isDirectory(cinemaFolder)) continue;
    for (const auto& fileName : paths::listDirectory(cinemaFolder)) {
      std::string file = cinemaFolder + "/" + fileName;
      // The hall id is the name up to the first ".txt", so "1.txt.bak" gives hall "1"; names
      // without ".txt" and folders are skipped.
      auto dot = fileName.find(".txt");
      if (dot == std::string::npos || paths::isDirectory(file)) continue;
      rg::Error error;
      // A file that cannot be read or decoded is logged and skipped, so one bad entry does not
      // stop the other halls.
      auto bytes = paths::readRegularFile(file, kMaxPlanBytes, &error);
      if (!bytes) {
        rg::log("WARN",
                "seat plans: not read: " + linkId + "/" + fileName + ": " + error.failureReason);
        continue;
      }
      auto utf8 = rg::text::fromGB18030(*bytes);
      if (!utf8) {
        rg::log("WARN", "seat plans: not GB18030: " + linkId + "/" + fileName);
        continue;
      }
      // No target is given when an id is not a safe file name or a folder cannot be made, and the
      // file is then dropped.
      auto target = pathWithCinemaLinkId(linkId, fileName.substr(0, dot));
      if (target) paths::writeFileAtomically(*target, *utf8);
    }
  }
  paths::removePath(tempDirectory_);
}

std::optional<std::string> VTSeatDataManager::directoryWithCinemaLinkId(
    const std::string& cinemaLinkId) {
  // The id is checked before any folder is made, so an id such as ".." never creates a folder
  // outside the root.
  if (!paths::isSafeFileName(cinemaLinkId)) return std::nullopt;
  // The root is made first because makeFolder makes only one level.
  if (!makeFolder(rootDirectory_)) return std::nullopt;
  std::string folder = rootDirectory_ + "/" + cinemaLinkId;
  if (!makeFolder(folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> VTSeatDataManager::pathWithCinemaLinkId(const std::string& cinemaLinkId,
                                                                   const std::string& hallId) {
  // The hall id is checked before the cinema folder is made, so an unsafe hall id creates nothing.
  if (!paths::isSafeFileName(hallId)) return std::nullopt;
  auto folder = directoryWithCinemaLinkId(cinemaLinkId);
  if (!folder) return std::nullopt;
  return *folder + "/" + hallId + ".xml";
}

std::optional<std::string> VTSeatDataManager::xmlStringWithCinemaLinkId(
    const std::string& cinemaLinkId, const std::string& hallId) {
  // Both ids are checked before any seeding, so a bad id never starts one.
  if (!paths::isSafeFileName(cinemaLinkId) || !paths::isSafeFileName(hallId)) return std::nullopt;
  if (!paths::exists(rootDirectory_)) {
    // A seeding under way is not waited for: halls it has not written yet answer none (plan files
    // appear whole), and seat selection asks the service for them.
    std::unique_lock<std::mutex> lock(seeding_, std::try_to_lock);
    // Existence is checked again once the lock is held, because a seeding that just finished may
    // have made the root folder. The count rises too, so a copySeatDatasFromResource caller that
    // waited here skips its own seeding.
    if (lock.owns_lock() && !paths::exists(rootDirectory_)) {
      seedLocked();
      ++seedings_;
    }
  }
  auto file = pathWithCinemaLinkId(cinemaLinkId, hallId);
  if (!file) return std::nullopt;
  // What cannot be a plan is set aside (the next seeding writes the hall anew), and seat
  // selection asks the service.
  auto bytes = paths::readKeptFile(*file, kMaxPlanBytes, "seat plan", false);
  // Bytes that are not valid UTF-8 also answer none.
  if (!bytes || !rg::text::isValidUTF8(*bytes)) return std::nullopt;
  return bytes;
}

void VTSeatDataManager::xmlStringWithCinemaLinkId(const std::string& cinemaLinkId,
                                                  const std::string& hallId, PlanHandler handler) {
  // The captured shared pointer keeps the store alive until the background read ends;
  // shared_from_this needs the store to be owned by a shared_ptr.
  auto self = shared_from_this();
  rg::dispatchGlobal([self, cinemaLinkId, hallId, handler = std::move(handler)]() mutable {
    auto plan = self->xmlStringWithCinemaLinkId(cinemaLinkId, hallId);
    // The handler runs on the main thread even when the plan is empty; an empty handler is
    // skipped.
    rg::dispatchMain([handler = std::move(handler), plan = std::move(plan)]() mutable {
      if (handler) handler(std::move(plan));
    });
  });
}
