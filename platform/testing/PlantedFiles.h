#pragma once
// What may lie where the application keeps a file it reads, one row each: a FIFO (opened to
// read or to append, it waits for its other end for good), a folder, a link to either, a huge
// sparse file, an empty file. And a watch that fails a read held past a time-out and then lets
// it go, so that a hang fails its test instead of holding the whole run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace rg::testing {

enum class Planted { Fifo, Folder, LinkToFifo, LinkToFolder, HugeSparse, Empty };

struct PlantedRow {
  const char* what;
  Planted kind;
};
inline constexpr PlantedRow kPlantedRows[] = {
    {"a FIFO", Planted::Fifo},
    {"a folder", Planted::Folder},
    {"a link to a FIFO", Planted::LinkToFifo},
    {"a link to a folder", Planted::LinkToFolder},
    {"a huge sparse file", Planted::HugeSparse},
    {"an empty file", Planted::Empty},
};

// 2.5 GiB, past every bound, taking no room on disk.
inline constexpr off_t kHugeSparseBytes = off_t{5} << 29;
// Long enough for any read of a file on a loaded machine; a read held by a FIFO never ends.
inline constexpr double kHeldSeconds = 10;

struct Plant {
  ino_t inode = 0;   // of what lies at the path itself (a link, not its target)
  std::string fifo;  // the FIFO an open of the path would wait on; empty for the others
};

// Plants `kind` at `path` (a link's target beside it as "<path>.target"), the folder above made.
inline Plant plant(Planted kind, const std::string& path) {
  Plant out;
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) paths::createDirectories(path.substr(0, slash));
  const std::string target = path + ".target";
  switch (kind) {
    case Planted::Fifo:
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      out.fifo = path;
      break;
    case Planted::Folder:
      EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
      break;
    case Planted::LinkToFifo:
      EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0) << target;
      EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
      out.fifo = target;
      break;
    case Planted::LinkToFolder:
      EXPECT_EQ(::mkdir(target.c_str(), 0700), 0) << target;
      EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
      break;
    case Planted::HugeSparse:
    case Planted::Empty: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      EXPECT_GE(fd, 0) << path;
      if (kind == Planted::HugeSparse) EXPECT_EQ(::ftruncate(fd, kHugeSparseBytes), 0);
      ::close(fd);
      break;
    }
  }
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  out.inode = st.st_ino;
  return out;
}

// Runs `body` here and tells whether it ended within kHeldSeconds. Should it not, it is held by
// one of the FIFOs `fifos` (empty names are none): from then on until it ends, each is opened at
// both ends now and then, which lets an open of it for reading (it then reads its end) or for
// appending (its lines go into the pipe) go on.
inline bool endsWithin(const std::vector<std::string>& fifos, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false, held = false;
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    if (ended.wait_for(lock, std::chrono::duration<double>(kHeldSeconds), [&] { return done; }))
      return;
    held = true;
    std::vector<int> readers;  // a writer let go writes into a pipe read here
    while (!done) {
      for (const auto& fifo : fifos) {
        if (fifo.empty()) continue;
        readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
      }
      ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    }
    for (const int reader : readers)
      if (reader >= 0) ::close(reader);
  });
  body();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_all();
  watch.join();
  return !held;
}
inline bool endsWithin(const std::string& fifo, const std::function<void()>& body) {
  return endsWithin(std::vector<std::string>{fifo}, body);
}

// What was planted lies aside as "<path>.unreadable", nothing at the path, and a "WARN" line
// says so.
inline void expectSetAside(const std::string& path, const Plant& planted, const LogCapture& log) {
  struct stat aside {};
  ASSERT_EQ(::lstat((path + ".unreadable").c_str(), &aside), 0) << "not set aside";
  EXPECT_EQ(aside.st_ino, planted.inode);
  EXPECT_TRUE(log.contains(" " + path + " cannot serve (") &&
              log.contains("set aside as " + path + ".unreadable"))
      << ::testing::PrintToString(log.lines());
}

// The rows for a log the application appends to: each planted kind (all but the empty file,
// which is a log, are set aside), and a log that one more line would take past `bound` bytes.
struct AppendedLogRow {
  const char* what;
  std::function<Plant()> plant;
  bool setAside;
};
inline std::vector<AppendedLogRow> appendedLogRows(const std::string& path, int64_t bound) {
  std::vector<AppendedLogRow> rows;
  for (const auto& row : kPlantedRows)
    rows.push_back({row.what, [path, kind = row.kind] { return plant(kind, path); },
                    row.kind != Planted::Empty});
  rows.push_back({"a log one more line would take past its bound",
                  [path, bound] {
                    EXPECT_TRUE(paths::writeFileAtomically(
                        path, std::string(static_cast<size_t>(bound) - 1, 'x') + "\n"));
                    struct stat st {};
                    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
                    return Plant{st.st_ino, {}};
                  },
                  true});
  return rows;
}

// Clears what a row left at `path`, plants the row, runs `append` (held by a planted FIFO
// no longer than kHeldSeconds) and checks the log after it: a regular file, what was planted set
// aside as the row says or kept in place. Answers the log's text.
inline std::string appendThroughRow(const std::string& path, const AppendedLogRow& row,
                                    const std::function<void()>& append) {
  for (const auto& name : {path, path + ".unreadable", path + ".target"}) paths::removePath(name);
  const auto planted = row.plant();
  LogCapture log;
  EXPECT_TRUE(endsWithin(planted.fifo, append)) << "the append was held";
  struct stat now {};
  EXPECT_EQ(::lstat(path.c_str(), &now), 0);
  if (!S_ISREG(now.st_mode)) {  // read below, a FIFO would hold the test
    ADD_FAILURE() << "no regular log after the append";
    return {};
  }
  if (row.setAside) {
    expectSetAside(path, planted, log);
  } else {
    EXPECT_EQ(now.st_ino, planted.inode);
    EXPECT_FALSE(paths::exists(path + ".unreadable"));
  }
  return paths::readFile(path).value_or("");
}

}  // namespace rg::testing
