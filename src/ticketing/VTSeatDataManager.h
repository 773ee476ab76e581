#pragma once
// The seat-plan store: every hall's plan shipped in the archive "QryAllCinemaSeat.zip" (one folder
// per cinema link id, one GB18030 file "<hall id>.txt" per hall) is unpacked once into the caches
// folder as UTF-8 files "SeatData/<link id>/<hall id>.xml", and read back by seat selection.
// Seeding may run on a background queue while the main thread reads: files appear whole
// (temporary name, then rename), only one seeding runs at a time, and a read never waits for a
// seeding that runs: a hall it has not written yet answers none. The main thread reads with the
// handler form, so that a read that must seed (no root folder) does so on a background queue.
// A plan file is read within the bound of a seat answer; one that cannot be a plan (no regular
// file, past the bound, empty) is set aside and logged, and answers none.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VTSeatDataManager : public std::enable_shared_from_this<VTSeatDataManager> {
 public:
  static std::shared_ptr<VTSeatDataManager> sharedManager();
  // The user's caches folder (made when missing).
  static std::string cachesDirectory();

  // A store over another caches folder and archive (tests, tools). Nothing for the archive
  // means the bundle's "QryAllCinemaSeat" "zip".
  VTSeatDataManager(std::string cachesDirectory,
                    std::optional<std::string> archivePath = std::nullopt);
  virtual ~VTSeatDataManager() = default;

  const std::string& tempDirectory() const { return tempDirectory_; }
  const std::string& rootDirectory() const { return rootDirectory_; }

  // Unpacks the shipped archive and rewrites every hall file as UTF-8 at its plan path. A seeding
  // asked for while another runs waits for it and then does nothing more.
  void copySeatDatasFromResource();
  // The hall's plan; seeds first (on the calling thread) when the root folder is missing and no
  // seeding runs. A hall that a running seeding has not written yet answers none. May block for
  // the length of a seeding it runs itself: not for the main thread.
  std::optional<std::string> xmlStringWithCinemaLinkId(const std::string& cinemaLinkId,
                                                       const std::string& hallId);
  // The same read for the main thread: it reads (and seeds when it must) on a background queue and
  // hands the plan (or nothing) to `handler` on the main thread, always after this call returned.
  // The store must be held by a shared pointer (as sharedManager's is).
  using PlanHandler = std::function<void(std::optional<std::string> plan)>;
  void xmlStringWithCinemaLinkId(const std::string& cinemaLinkId, const std::string& hallId,
                                 PlanHandler handler);
  // Nothing when an id cannot be a file name or the folder cannot be made.
  std::optional<std::string> pathWithCinemaLinkId(const std::string& cinemaLinkId,
                                                  const std::string& hallId);
  std::optional<std::string> directoryWithCinemaLinkId(const std::string& cinemaLinkId);
  // Extracts the archive into the temporary folder; false when it does not open.
  // (Overridable so that a test can hold a seeding while it unpacks.)
  virtual bool unzipToTampPath();

 private:
  std::optional<std::string> archivePath() const;
  void seedLocked();  // with seeding_ held
  std::string tempDirectory_, rootDirectory_;
  std::optional<std::string> archive_;
  std::mutex seeding_;
  std::atomic<uint64_t> seedings_{0};
};
