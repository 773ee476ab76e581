#include "Preferences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "Json.h"
#include "Log.h"
#include "Paths.h"
#include "RunLoop.h"

namespace rg {
namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rg-prefs-XXXXXX";
    dir = ::mkdtemp(tmpl);
    file = dir + "/preferences.json";
  }
  void TearDown() override { paths::removePath(dir); }
  std::string dir, file;
};

TEST_F(PreferencesTest, ValuesSurviveAReload) {
  {
    Preferences p(file);
    EXPECT_FALSE(p.loadError());
    p.setObject("city", "广州");
    p.setObject("cityId", 20);
    p.setObject("firstRun", true);
    p.setObject("card", ValueDict{{"no", "8801"}, {"balance", 12.5}});
    p.setObject("gone", "x");
    p.removeObject("gone");
    ASSERT_TRUE(p.synchronize()) << p.lastError()->description;
  }
  Preferences p(file);
  EXPECT_FALSE(p.loadError());
  EXPECT_EQ(p.stringForKey("city"), "广州");
  EXPECT_EQ(p.stringForKey("cityId"), "20");
  EXPECT_EQ(p.integerForKey("cityId"), 20);
  EXPECT_TRUE(p.boolForKey("firstRun"));
  ASSERT_TRUE(p.dictionaryForKey("card"));
  EXPECT_EQ(p.dictionaryForKey("card")->at("no").asString(), "8801");
  EXPECT_FALSE(p.dictionaryForKey("city"));
  EXPECT_FALSE(p.hasKey("gone"));
  EXPECT_TRUE(p.objectForKey("missing").isNull());
  EXPECT_EQ(p.stringForKey("missing"), "");
  EXPECT_EQ(paths::listDirectory(dir),
            std::vector<std::string>{"preferences.json"});  // no temporaries

  p.setObject("city", nullptr);  // setting nothing removes the key
  EXPECT_FALSE(p.hasKey("city"));
}

TEST_F(PreferencesTest, SynchronizeWritesOnlyWhatChanged) {
  // Every write goes through a new file and a rename, so the inode tells whether one happened.
  auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  Preferences p(file);
  p.setObject("city", "广州");
  ASSERT_TRUE(p.synchronize());
  const ino_t first = inode();
  ASSERT_NE(first, ino_t(0));
  p.setObject("city", "广州");  // the same value
  ASSERT_TRUE(p.synchronize());
  EXPECT_EQ(inode(), first);
  p.setObject("city", "北京");
  ASSERT_TRUE(p.synchronize());
  EXPECT_NE(inode(), first);
  // A file removed behind its back is written again.
  paths::removePath(file);
  ASSERT_TRUE(p.synchronize());
  EXPECT_EQ(Preferences(file).stringForKey("city"), "北京");
}

// While writes are held, synchronize() writes nothing; the main loop's next idle moment writes
// every change in one go, and the end of the object or of the process writes what is still held.
TEST_F(PreferencesTest, HeldWritesReachTheFileOnceTheLoopIsIdle) {
  RunLoop& loop = RunLoop::main();
  loop.resetForTesting();
  auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  {
    Preferences p(file);
    p.holdWritesUntilIdle();
    p.setObject("current_city", "广州");
    EXPECT_TRUE(p.synchronize());
    p.setObject("film_display_mode", 1);
    EXPECT_TRUE(p.synchronize());
    EXPECT_FALSE(paths::exists(file));
    loop.drain();  // ready tasks are not a quiet moment
    EXPECT_FALSE(paths::exists(file));
    loop.runUntil([&] { return paths::exists(file); }, 5);
    Preferences read(file);
    EXPECT_EQ(read.stringForKey("current_city"), "广州");
    EXPECT_EQ(read.integerForKey("film_display_mode"), 1);
    const ino_t written = inode();
    // Nothing new at the next idle moment: no second write. After the hold, writes are at once.
    loop.whenIdle([] {});
    loop.runUntil([] { return false; }, 0.05);
    EXPECT_EQ(inode(), written);
    p.setObject("current_city", "北京");
    EXPECT_TRUE(p.synchronize());
    EXPECT_NE(inode(), written);
    EXPECT_EQ(Preferences(file).stringForKey("current_city"), "北京");
  }
  paths::removePath(file);
  {
    Preferences p(file);
    p.holdWritesUntilIdle();
    p.setObject("k", "v");
    p.synchronize();
  }  // gone before the loop was idle: written now, and its idle task finds nothing to do
  EXPECT_EQ(Preferences(file).stringForKey("k"), "v");
  loop.runUntil([] { return false; }, 0.05);
  loop.resetForTesting();
}

TEST_F(PreferencesTest, AWriteStillHeldAtExitIsMade) {
  // A fresh process runs the statement (a forked copy of this one could hang at exit on other
  // tests' threads); it writes where this process looks, named in its inherited environment.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("RG_PREFERENCES_AT_EXIT", file.c_str(), 0);
  const std::string target = ::getenv("RG_PREFERENCES_AT_EXIT");
  EXPECT_EXIT(
      {
        if (target != file) paths::removePath(dir);  // the child's own folder
        Preferences::resetStandard(target);
        Preferences::standard().holdWritesUntilIdle();
        Preferences::standard().setObject("has_newest", true);
        Preferences::standard().synchronize();
        std::exit(paths::exists(target) ? 1 : 0);  // nothing written before the end
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("RG_PREFERENCES_AT_EXIT");
  GTEST_FLAG_SET(death_test_style, style);
  EXPECT_TRUE(Preferences(file).boolForKey("has_newest"));
}

TEST_F(PreferencesTest, UnsavedChangesAreWrittenWhenTheObjectGoesAway) {
  { Preferences(file).setObject("k", "v"); }
  EXPECT_EQ(Preferences(file).stringForKey("k"), "v");
}

TEST_F(PreferencesTest, CorruptOrTruncatedFilesAreSetAsideAndReported) {
  const std::string bad[] = {
      R"({"city":"广州","cityId":2)",  // truncated mid-write
      "",                              // empty
      "\x00\x01garbage",               // not JSON
      R"(["a list"])",                 // JSON, but not a dictionary
  };
  for (const auto& content : bad) {
    SCOPED_TRACE(content);
    paths::removePath(file + ".corrupt");
    ASSERT_TRUE(paths::writeFileAtomically(file, content));
    Preferences p(file);
    ASSERT_TRUE(p.loadError());
    EXPECT_EQ(p.loadError()->domain, kPreferencesErrorDomain);
    EXPECT_NE(p.loadError()->description.find(".corrupt"), std::string::npos);
    EXPECT_TRUE(p.dictionaryRepresentation().empty());
    EXPECT_FALSE(paths::exists(file));
    EXPECT_EQ(*paths::readFile(file + ".corrupt"), content);  // kept for inspection

    // The preferences work from empty.
    p.setObject("k", 1);
    ASSERT_TRUE(p.synchronize());
    EXPECT_EQ(Preferences(file).integerForKey("k"), 1);
    paths::removePath(file);
  }
}

// A file past the bound is set aside as a malformed one is, without a byte of it read, and
// the preferences start empty and work; a file of exactly the bound still reads.
TEST_F(PreferencesTest, AFilePastTheBoundIsSetAsideUnread) {
  const std::string head = R"({"city":"广州"})";
  const auto bound = static_cast<size_t>(Preferences::kMaxFileBytes);
  struct Case {
    const char* name;
    off_t size;
    bool sparse;  // the head, then a hole up to the size; else blanks after the head
    bool reads;
  } cases[] = {
      {"a well-formed file of exactly the bound", static_cast<off_t>(bound), false, true},
      {"a well-formed file a byte past it", static_cast<off_t>(bound + 1), false, false},
      {"a sparse file of 256 MB", off_t{256} << 20, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paths::removePath(file + ".corrupt");
    if (c.sparse) {
      ASSERT_TRUE(paths::writeFileAtomically(file, head));
      ASSERT_EQ(::truncate(file.c_str(), c.size), 0);
    } else {
      ASSERT_TRUE(paths::writeFileAtomically(file, head + std::string(c.size - head.size(), ' ')));
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_EQ(before.st_size, c.size);
    // Every read of the file is an event here, wherever it is moved.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_ACCESS), 0);
    Preferences p(file);
    char events[4096];
    const bool read = ::read(watch, events, sizeof events) > 0;
    ::close(watch);
    if (c.reads) {
      EXPECT_FALSE(p.loadError());
      EXPECT_EQ(p.stringForKey("city"), "广州");
      paths::removePath(file);
      continue;
    }
    EXPECT_FALSE(read) << "the file was read";
    ASSERT_TRUE(p.loadError());
    EXPECT_EQ(p.loadError()->domain, kPreferencesErrorDomain);
    EXPECT_NE(p.loadError()->description.find(".corrupt"), std::string::npos);
    EXPECT_TRUE(p.dictionaryRepresentation().empty());
    EXPECT_FALSE(paths::exists(file));
    // Set aside as it was: the same file, its size and its bytes.
    struct stat aside {};
    ASSERT_EQ(::stat((file + ".corrupt").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, before.st_ino);
    EXPECT_EQ(aside.st_size, c.size);
    EXPECT_EQ(aside.st_blocks, before.st_blocks);
    if (c.sparse) {
      std::string start(head.size(), '\0');
      std::ifstream(file + ".corrupt", std::ios::binary)
          .read(start.data(), static_cast<std::streamsize>(start.size()));
      EXPECT_EQ(start, head);
    } else {
      EXPECT_EQ(paths::readFile(file + ".corrupt").value_or(""),
                head + std::string(c.size - head.size(), ' '));
    }

    p.setObject("k", 1);
    ASSERT_TRUE(p.synchronize());
    EXPECT_EQ(Preferences(file).integerForKey("k"), 1);
    paths::removePath(file);
  }
}

TEST_F(PreferencesTest, AnEarlierCorruptFileIsNotOverwritten) {
  ASSERT_TRUE(paths::writeFileAtomically(file, "first{"));
  { Preferences p(file); }
  ASSERT_TRUE(paths::writeFileAtomically(file, "second{"));
  Preferences p(file);
  ASSERT_TRUE(p.loadError());
  EXPECT_EQ(*paths::readFile(file + ".corrupt"), "first{");
  EXPECT_EQ(*paths::readFile(file + ".corrupt.1"), "second{");
}

// Each set-aside is logged, and none replaces an earlier one: after ".corrupt" and
// ".corrupt.1" to ".corrupt.999", the next is ".corrupt.1000".
TEST_F(PreferencesTest, EachSetAsideIsLoggedAndNoneReplacesAnEarlierOne) {
  std::ofstream(file + ".corrupt") << "earlier";
  for (int n = 1; n <= 999; ++n)
    std::ofstream(file + ".corrupt." + std::to_string(n)) << "earlier " << n;
  ASSERT_TRUE(paths::writeFileAtomically(file, "latest{"));
  LogCapture log;
  Preferences p(file);
  ASSERT_TRUE(p.loadError());
  EXPECT_EQ(paths::readFile(file + ".corrupt.1000").value_or(""), "latest{");
  EXPECT_EQ(paths::readFile(file + ".corrupt").value_or(""), "earlier");
  for (int n = 1; n <= 999; ++n)
    EXPECT_EQ(paths::readFile(file + ".corrupt." + std::to_string(n)).value_or(""),
              "earlier " + std::to_string(n));
  EXPECT_FALSE(paths::exists(file));
  ASSERT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(log.lines()[0].rfind("[WARN]the preferences file " + file + " cannot be read (", 0), 0u)
      << log.lines()[0];
  EXPECT_NE(log.lines()[0].find("set aside as " + file + ".corrupt.1000"), std::string::npos)
      << log.lines()[0];
}

// Only a regular file is opened: a FIFO would hold the start for good (nothing ever writes into
// it), and a folder would refuse every write. Either, or a link to one, is set aside unopened
// as a malformed file is, so that the device keeps its preferences again.
TEST_F(PreferencesTest, SomethingThatIsNoRegularFileIsSetAsideUnopened) {
  const std::string fifo = dir + "/a.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void()> make;
    bool isFifo;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, true},
      {"a link to a FIFO", [&] { ASSERT_EQ(::symlink(fifo.c_str(), file.c_str()), 0); }, true},
      {"a folder", [&] { ASSERT_EQ(::mkdir(file.c_str(), 0700), 0); }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    paths::removePath(file + ".corrupt");
    c.make();
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    // Should the preferences open the FIFO for reading, this opens it for writing, which it can
    // only then, and lets them go on.
    std::atomic<bool> done{false}, opened{false};
    std::thread writer([&] {
      const std::string target = c.isFifo ? (before.st_mode & S_IFMT) == S_IFLNK ? fifo : file : "";
      while (!done && !target.empty()) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          opened = true;
          ::close(fd);
        }
        std::this_thread::yield();
      }
    });
    LogCapture log;
    std::optional<Preferences> p(std::in_place, file);
    done = true;
    writer.join();
    EXPECT_FALSE(opened) << "opened for reading";
    ASSERT_TRUE(p->loadError());
    EXPECT_NE(p->loadError()->failureReason.find("no regular file"), std::string::npos)
        << p->loadError()->failureReason;
    EXPECT_TRUE(log.contains("[WARN]the preferences file " + file + " cannot be read (") &&
                log.contains("set aside as " + file + ".corrupt"))
        << ::testing::PrintToString(log.lines());
    struct stat aside {};
    ASSERT_EQ(::lstat((file + ".corrupt").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, before.st_ino);
    EXPECT_FALSE(paths::exists(file));

    p->setObject("k", 1);
    ASSERT_TRUE(p->synchronize());
    p.reset();
    struct stat written {};
    ASSERT_EQ(::lstat(file.c_str(), &written), 0);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(Preferences(file).integerForKey("k"), 1);
    paths::removePath(file);
  }
}

// The file is written back compact, within the bound it is read with: preferences read from a
// file the application wrote are always read again, however they nest.
TEST_F(PreferencesTest, WrittenBackWithinTheBoundItIsReadWith) {
  const auto bound = static_cast<size_t>(Preferences::kMaxFileBytes);
  const auto nested = [] {
    ValueArray list(3000, Value(1));
    Value deep(std::move(list));
    for (int i = 0; i < 400; ++i) deep = Value(ValueDict{{"a", deep}});
    return deep;
  };
  // Pretty, each value would take its key's line indented by its depth: three times as much.
  const auto many = [] {
    ValueDict d;
    for (int i = 0; i < 30000; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%05d", i);
      d[key] = 1;
    }
    Value deep(std::move(d));
    for (int i = 0; i < 16; ++i) deep = Value(ValueDict{{"a", deep}});
    return deep;
  };
  struct Case {
    const char* what;
    Value values;
  } cases[] = {
      {"nested 400 deep", Value(ValueDict{{"deep", nested()}, {"last_member_card", "8801"}})},
      {"many short values, a few levels deep", many()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = json::write(c.values);
    ASSERT_LE(text.size(), bound);
    ASSERT_TRUE(paths::writeFileAtomically(file, text));
    {
      Preferences p(file);
      ASSERT_FALSE(p.loadError());
      p.setObject("current_city", "广州");
      ASSERT_TRUE(p.synchronize()) << p.lastError()->description;
    }
    const auto written = paths::readFile(file).value_or("");
    EXPECT_LE(written.size(), bound);
    Preferences read(file);
    EXPECT_FALSE(read.loadError()) << read.loadError()->failureReason;
    auto expected = c.values.asDict();
    expected["current_city"] = "广州";
    EXPECT_TRUE(read.dictionaryRepresentation() == expected);
    EXPECT_FALSE(paths::exists(file + ".corrupt"));
    paths::removePath(file);
  }
}

// A write that cannot be held, past the bound or out of memory, fails: the file stays as it
// was, the values stay, and the process goes on; once they fit they are written.
TEST_F(PreferencesTest, AWriteThatCannotBeHeldFailsAndTheFileStaysAsItWas) {
  struct Case {
    const char* what;
    std::function<void(Preferences&)> before, after;
  } cases[] = {
      {"past the bound",
       [](Preferences& p) {
         p.setObject("big", std::string(static_cast<size_t>(Preferences::kMaxFileBytes), 'x'));
       },
       [](Preferences& p) { p.removeObject("big"); }},
      {"memory runs out", [](Preferences&) { json::setOutOfMemoryForTesting(true); },
       [](Preferences&) { json::setOutOfMemoryForTesting(false); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences p(file);
    p.setObject("current_city", "广州");
    ASSERT_TRUE(p.synchronize());
    const std::string was = paths::readFile(file).value_or("");
    p.setObject("film_display_mode", 1);
    c.before(p);
    LogCapture log;
    EXPECT_FALSE(p.synchronize());
    EXPECT_EQ(p.lastError().value_or(Error()).domain, json::kJsonErrorDomain);
    EXPECT_TRUE(log.contains("[WARN]the preferences file " + file + " was not written ("))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(paths::readFile(file).value_or("") == was) << "the file changed";
    EXPECT_EQ(paths::listDirectory(dir), std::vector<std::string>{"preferences.json"});
    EXPECT_EQ(p.integerForKey("film_display_mode"), 1);
    c.after(p);
    EXPECT_TRUE(p.synchronize());
    EXPECT_FALSE(p.lastError());
    EXPECT_EQ(Preferences(file).integerForKey("film_display_mode"), 1);
    paths::removePath(file);
  }
}

// A valid file at the bound takes no change: the file goes aside as an unreadable one does,
// logged, and what the run set reaches a new file, read at the next start; what was read from
// the old one serves this run only.
TEST_F(PreferencesTest, AFileThatNoLongerFitsItsBoundIsSetAsideAndTheRunsValuesWrittenAnew) {
  const auto bound = static_cast<size_t>(Preferences::kMaxFileBytes);
  const std::string head = R"({"current_city":"北京","pad":")", tail = R"("})";
  const std::string full = head + std::string(bound - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(full.size(), bound);
  ASSERT_TRUE(paths::writeFileAtomically(file, full));
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  LogCapture log;
  {
    Preferences p(file);
    ASSERT_FALSE(p.loadError());
    EXPECT_EQ(p.stringForKey("current_city"), "北京");
    p.setObject("current_city", "广州");
    p.setObject("last_run_version_of_application", "3.2");
    ASSERT_TRUE(p.synchronize()) << p.lastError()->failureReason;
    EXPECT_EQ(p.stringForKey("pad").size(), bound - head.size() - tail.size());
    p.setObject("film_display_mode", 1);
    ASSERT_TRUE(p.synchronize()) << p.lastError()->failureReason;
  }
  EXPECT_TRUE(log.contains("[WARN]the preferences file " + file + " no longer fits") &&
              log.contains("set aside as " + file + ".corrupt"))
      << ::testing::PrintToString(log.lines());
  struct stat aside {};
  ASSERT_EQ(::stat((file + ".corrupt").c_str(), &aside), 0);
  EXPECT_EQ(aside.st_ino, before.st_ino);
  EXPECT_TRUE(paths::readFile(file + ".corrupt").value_or("") == full) << "the file changed";
  Preferences next(file);
  EXPECT_FALSE(next.loadError());
  EXPECT_TRUE(next.dictionaryRepresentation() ==
              (ValueDict{{"current_city", "广州"},
                         {"last_run_version_of_application", "3.2"},
                         {"film_display_mode", 1}}))
      << json::write(Value(next.dictionaryRepresentation()));
}

TEST_F(PreferencesTest, AFailedWriteIsReportedAndKeepsTheValues) {
  // A file where the preferences' folder should be.
  std::string blocker = dir + "/data";
  ASSERT_TRUE(paths::writeFileAtomically(blocker, "not a folder"));
  Preferences p(blocker + "/preferences.json");
  p.setObject("k", "v");
  EXPECT_FALSE(p.synchronize());
  ASSERT_TRUE(p.lastError());
  EXPECT_EQ(p.stringForKey("k"), "v");
  paths::removePath(blocker);
  EXPECT_TRUE(p.synchronize());
  EXPECT_FALSE(p.lastError());
}

TEST_F(PreferencesTest, StandardCanBePointedAtAnotherFile) {
  ASSERT_TRUE(paths::writeFileAtomically(file, R"({"alipaystatus":"1"})"));
  Preferences::resetStandard(file);
  EXPECT_EQ(Preferences::standard().filePath(), file);
  EXPECT_EQ(Preferences::standard().stringForKey("alipaystatus"), "1");
  Preferences::resetStandard(dir + "/other.json");
  EXPECT_FALSE(Preferences::standard().hasKey("alipaystatus"));
}

}  // namespace
}  // namespace rg
