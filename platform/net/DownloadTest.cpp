/*
 * Tests Download against a loopback HTTP server whose routes can cut an answer after some bytes,
 * stall until released, always send the whole body, or send a chunked body, plus one case on a
 * scripted transport. Each test runs the main loop until the callbacks have fired, then checks the
 * target file byte for byte, the Range header of each request and the progress that Watch
 * recorded. The fixture points the data root at a fresh folder for each process and deletes it
 * afterwards, so partial and target files never carry over between tests.
 */
#include "platform/net/Download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/LoopbackHttpServer.h"

using namespace rg;
using namespace rg::net;
using rg::testing::FakeHttpTransport;
using rg::testing::LoopbackHttpServer;

namespace {

// Fills the bytes from a fixed recurrence with the same seed on every call, so equal sizes give
// equal content, and a shifted, repeated or missing range would change the file.
std::string makeContent(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

using Pair = std::pair<int64_t, int64_t>;

// Records every progress pair and the last completion; attach() captures this, so a Watch must
// outlive the download's callbacks.
struct Watch {
  std::vector<std::pair<int64_t, int64_t>> progress;
  int completions = 0;
  std::string path;
  OptError error;
  void attach(const std::shared_ptr<Download>& d) {
    d->onProgress = [this](int64_t bytes, int64_t total) { progress.emplace_back(bytes, total); };
    d->onCompletion = [this](const std::string& p, OptError e) {
      ++completions;
      path = p;
      error = e;
    };
  }
  // Checks only the byte counts, which report() keeps from ever going back.
  bool monotonic() const {
    for (size_t i = 1; i < progress.size(); ++i)
      if (progress[i].first < progress[i - 1].first) return false;
    return true;
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main();
    root =
        std::filesystem::temp_directory_path() / ("rg-net-download-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    paths::setDataRootForTesting(root.string());
    target = (root / "Documents" / "pdf").string();
    // Cleared here and in TearDown, so a scripted transport set by one test does not carry over to
    // the next.
    HttpClient::shared().setTransport(nullptr);
  }
  void TearDown() override {
    HttpClient::shared().setTransport(nullptr);
    std::filesystem::remove_all(root);
  }
  HttpRequest request(const std::string& path) {
    HttpRequest r;
    r.url = server.url(path);
    r.timeoutSeconds = 20;
    return r;
  }
  bool runUntil(const std::function<bool()>& condition) {
    return RunLoop::main().runUntil(condition, 10);
  }

  std::filesystem::path root;
  std::string target;
  LoopbackHttpServer server;
};

// The first answer breaks off at 120 KiB, so the run fails with a lost connection and its bytes
// stay in a partial under the temporary folder. The second run asks for a range starting at
// exactly the held size and finishes the file.
TEST_F(DownloadTest, CutInTheMiddleThenResumedToAByteExactFile) {
  const std::string content = makeContent(300 * 1024 + 17);
  const size_t cut = 120 * 1024;
  std::atomic<int> served{0};
  server.route("GET", "/m.pdf", [&](const LoopbackHttpServer::Request& r) {
    auto out = LoopbackHttpServer::serveBytes(r, content, "application/pdf");
    if (served++ == 0) out.cutAfter = cut;  // the first answer breaks off
    return out;
  });
  auto d = Download::make(request("/m.pdf"), target, "m.pdf");
  Watch w;
  w.attach(d);
  d->start();
  ASSERT_TRUE(runUntil([&] { return w.completions == 1; }));
  ASSERT_TRUE(w.error);
  EXPECT_EQ(w.error->code, kHttpErrorNetworkConnectionLost);
  EXPECT_EQ(d->state(), Download::State::Failed);
  EXPECT_FALSE(paths::exists(paths::join(target, "m.pdf")));  // nothing half in the folder
  ASSERT_TRUE(paths::exists(d->partialPath()));
  EXPECT_EQ(d->partialPath().rfind(paths::tempDir(), 0), 0u);
  const auto held = static_cast<int64_t>(std::filesystem::file_size(d->partialPath()));
  EXPECT_GT(held, 0);
  // The server may have sent bytes the worker never wrote; the next Range must follow the file
  // size, not the cut.
  EXPECT_LE(held, static_cast<int64_t>(cut));
  size_t firstRun = w.progress.size();

  d->start();
  ASSERT_TRUE(runUntil([&] { return w.completions == 2; }));
  ASSERT_FALSE(w.error) << w.error->failureReason;
  EXPECT_EQ(d->state(), Download::State::Completed);
  EXPECT_EQ(w.path, paths::join(target, "m.pdf"));
  EXPECT_EQ(paths::readFile(w.path).value_or(""), content);
  EXPECT_FALSE(paths::exists(d->partialPath()));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(held) + "-");
  // The resumed run counts the bytes of the first one.
  ASSERT_GT(w.progress.size(), firstRun);
  // The resumed run counts from the held bytes, because the head reports the offset and report()
  // drops anything lower.
  EXPECT_GE(w.progress[firstRun].first, held);
  EXPECT_TRUE(w.monotonic());
  EXPECT_EQ(w.progress.back(), (Pair{int64_t(content.size()), int64_t(content.size())}));
  // Every report of the second run carries the whole size, taken from the part of Content-Range
  // after the slash.
  for (size_t i = firstRun; i < w.progress.size(); ++i)
    EXPECT_EQ(w.progress[i].second, static_cast<int64_t>(content.size()));
}

// The route ignores Range and always answers 200 with everything, so the resumed run must truncate
// the partial; appending would put the first 30 KiB in twice.
TEST_F(DownloadTest, ServerIgnoringTheRangeStillGivesAnExactFile) {
  const std::string content = makeContent(90 * 1024 + 5);
  std::atomic<int> served{0};
  server.route("GET", "/whole", [&](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.body = content;  // always 200 with everything
    if (served++ == 0) out.cutAfter = 30 * 1024;
    return out;
  });
  auto d = Download::make(request("/whole"), target, "w.bin");
  Watch w;
  w.attach(d);
  d->start();
  ASSERT_TRUE(runUntil([&] { return w.completions == 1; }));
  ASSERT_TRUE(w.error);
  d->start();
  ASSERT_TRUE(runUntil([&] { return w.completions == 2; }));
  ASSERT_FALSE(w.error) << w.error->failureReason;
  // A range was asked for, and the server ignored it.
  EXPECT_FALSE(server.requests()[1].header("Range").empty());
  EXPECT_EQ(paths::readFile(paths::join(target, "w.bin")).value_or(""), content);  // not appended
  // The second run counts again from 0, but report() keeps the recorded progress from going back.
  EXPECT_TRUE(w.monotonic());
  EXPECT_EQ(w.progress.back().first, static_cast<int64_t>(content.size()));
}

// The first answer stalls after 64 KiB, leaving the paused run waiting on the worker. start()
// comes before that run ends, so it only sets pendingStart_, and finished() launches the resumed
// run.
TEST_F(DownloadTest, PauseKeepsThePartialAndStartResumes) {
  const std::string content = makeContent(200 * 1024);
  std::atomic<int> served{0};
  server.route("GET", "/p.bin", [&](const LoopbackHttpServer::Request& r) {
    auto out = LoopbackHttpServer::serveBytes(r, content);
    if (served++ == 0) {
      out.cutAfter = 64 * 1024;  // then waits, as a slow network would
      out.stallAfterCut = true;
    }
    return out;
  });
  auto d = Download::make(request("/p.bin"), target, "p.bin");
  Watch w;
  w.attach(d);
  d->start();
  ASSERT_TRUE(
      runUntil([&] { return !w.progress.empty() && w.progress.back().first >= 64 * 1024; }));
  d->pause();
  EXPECT_EQ(d->state(), Download::State::Paused);
  // Releasing the stalled answer lets the stopped run end, so finished() can launch the pending
  // one.
  server.release();
  d->start();  // while the paused run is still winding down
  ASSERT_TRUE(runUntil([&] { return w.completions == 1; }));
  ASSERT_FALSE(w.error) << w.error->failureReason;
  EXPECT_EQ(paths::readFile(paths::join(target, "p.bin")).value_or(""), content);
  EXPECT_TRUE(w.monotonic());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The range starts at 64 × 1024 = 65536, the bytes written before the stall.
  EXPECT_EQ(requests[1].header("Range"), "bytes=65536-");
}

// Two downloads run on workers at once. The chunked answer gives no length, so its totals stay -1,
// while the other reports its size.
TEST_F(DownloadTest, SeveralAtOnceOneOfUnknownLength) {
  const std::string a = makeContent(50 * 1024), b = makeContent(70 * 1024 + 3);
  server.route("GET", "/a", [&](const LoopbackHttpServer::Request& r) {
    return LoopbackHttpServer::serveBytes(r, a);
  });
  server.route("GET", "/b", [&](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.body = b;
    out.chunked = true;
    return out;
  });
  auto da = Download::make(request("/a"), target, "a.bin");
  auto db = Download::make(request("/b"), target, "b.bin");
  Watch wa, wb;
  wa.attach(da);
  wb.attach(db);
  da->start();
  db->start();
  ASSERT_TRUE(runUntil([&] { return wa.completions == 1 && wb.completions == 1; }));
  EXPECT_FALSE(wa.error);
  EXPECT_FALSE(wb.error);
  EXPECT_EQ(paths::readFile(paths::join(target, "a.bin")).value_or(""), a);
  EXPECT_EQ(paths::readFile(paths::join(target, "b.bin")).value_or(""), b);
  ASSERT_FALSE(wb.progress.empty());
  for (const auto& p : wb.progress) EXPECT_EQ(p.second, -1);  // no percentage without a length
  EXPECT_EQ(wb.progress.back().first, static_cast<int64_t>(b.size()));
  EXPECT_EQ(wa.progress.back().second, static_cast<int64_t>(a.size()));
}

// Three ways to end without a file: a 404 fails with its status in the reason, a name containing
// ".." is refused before any request, and a cancel during a stalled transfer ends with no
// completion call.
TEST_F(DownloadTest, ErrorStatusCancelAndUnsafeNamesLeaveTheFolderEmpty) {
  server.route("GET", "/missing", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.status = 404;
    out.body = "<html>not here</html>";
    return out;
  });
  auto missing = Download::make(request("/missing"), target, "x.pdf");
  Watch w;
  w.attach(missing);
  missing->start();
  ASSERT_TRUE(runUntil([&] { return w.completions == 1; }));
  ASSERT_TRUE(w.error);
  EXPECT_EQ(w.error->code, kHttpErrorBadServerResponse);
  EXPECT_NE(w.error->failureReason.find("404"), std::string::npos);
  EXPECT_FALSE(paths::exists(paths::join(target, "x.pdf")));
  // onHead rejects the 404 before it opens the partial; the check still allows for an empty file.
  EXPECT_FALSE(std::filesystem::exists(missing->partialPath()) &&
               std::filesystem::file_size(missing->partialPath()) > 0);

  auto unsafe = Download::make(request("/missing"), target, "../escape.pdf");
  Watch wu;
  wu.attach(unsafe);
  unsafe->start();
  ASSERT_TRUE(runUntil([&] { return wu.completions == 1; }));
  ASSERT_TRUE(wu.error);
  EXPECT_EQ(wu.error->code, kHttpErrorBadURL);
  // That name would have left the target folder; start() fails it before any file is written.
  EXPECT_FALSE(paths::exists(paths::join(paths::dataRoot(), "Documents/escape.pdf")));

  server.route("GET", "/slow", [&](const LoopbackHttpServer::Request& r) {
    auto out = LoopbackHttpServer::serveBytes(r, makeContent(100 * 1024));
    out.cutAfter = 10 * 1024;
    out.stallAfterCut = true;
    return out;
  });
  auto cancelled = Download::make(request("/slow"), target, "c.bin");
  Watch wc;
  wc.attach(cancelled);
  cancelled->start();
  ASSERT_TRUE(runUntil([&] { return !wc.progress.empty() && wc.progress.back().first > 0; }));
  cancelled->cancel();
  server.release();
  // The partial goes away once the stopped run has wound down.
  ASSERT_TRUE(runUntil([&] { return !paths::exists(cancelled->partialPath()); }));
  EXPECT_EQ(wc.completions, 0);
  EXPECT_EQ(cancelled->state(), Download::State::Cancelled);
  EXPECT_FALSE(paths::exists(paths::join(target, "c.bin")));
}

// Six bytes, "hello ", are placed in the partial beforehand, so the request carries "bytes=6-".
// The 206 with "bytes 6-10/11" starts at 6 and gives a total of 11, so progress runs from (6, 11)
// to (11, 11) and the file reads "hello world".
TEST_F(DownloadTest, ScriptedTransportResumesWithARange) {
  auto fake = std::make_shared<FakeHttpTransport>();
  HttpClient::shared().setTransport(fake);
  HttpRequest r;
  r.url = "http://files/x.bin";
  auto d = Download::make(r, target, "x.bin");
  std::filesystem::create_directories(std::filesystem::path(d->partialPath()).parent_path());
  ASSERT_TRUE(paths::writeFileAtomically(d->partialPath(), "hello "));
  auto answer = FakeHttpTransport::withStatus(206, "world", "application/octet-stream");
  answer.headers.emplace_back("Content-Range", "bytes 6-10/11");
  fake->answer("http://files/x.bin", answer);
  Watch w;
  w.attach(d);
  d->start();
  ASSERT_TRUE(runUntil([&] { return w.completions == 1; }));
  ASSERT_FALSE(w.error) << w.error->failureReason;
  EXPECT_EQ(fake->lastRequest().header("Range"), "bytes=6-");
  EXPECT_EQ(paths::readFile(paths::join(target, "x.bin")).value_or(""), "hello world");
  EXPECT_EQ(w.progress.front(), (Pair{6, 11}));
  EXPECT_EQ(w.progress.back(), (Pair{11, 11}));
}

}  // namespace
