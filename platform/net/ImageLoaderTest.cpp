/*
 * Tests ImageLoader against a loopback HTTP server, a server that sends raw answer text, and a
 * scripted transport. Each test starts from empty caches under a per-process temporary data root.
 * SetUp stores a small bitmap once to get real PNG bytes, which the tests then serve, cut short or
 * declare oversized. The fixture's load() starts one load and spins the main run loop until its
 * completion runs or ten seconds pass. The tests cover the lookup order (memory, disk, network),
 * failures that cache nothing, the fetched-size bound, MD5 file naming, replacement of unusable
 * cache files, and cancellation.
 */
#include "platform/net/ImageLoader.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/PlantedFiles.h"
#include "platform/testing/RawAnswerServer.h"

using namespace rg;
using namespace rg::net;
using rg::testing::FakeHttpTransport;
using rg::testing::LoopbackHttpServer;
using rg::testing::RawAnswerServer;

namespace {

// Each test gets its own loader and server. The shared HttpClient's transport is reset to nullptr
// in both SetUp and TearDown, so a scripted transport set by one test cannot reach the next.
class ImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Touches the main run loop first so it exists before any load posts work to it.
    RunLoop::main();
    root = std::filesystem::temp_directory_path() / ("rg-net-images-" + std::to_string(::getpid()));
    // The root is removed before it is set, so a tree left by an earlier run with the same pid
    // cannot supply cache hits.
    std::filesystem::remove_all(root);
    paths::setDataRootForTesting(root.string());
    HttpClient::shared().setTransport(nullptr);
    loader.clear();
    // A 3 x 2 picture, stored once to get real PNG bytes to serve.
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = 3;
    bitmap->height = 2;
    bitmap->pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0x80400000};
    // store writes the bitmap to disk as PNG under the key "seed". Reading that file back gives
    // the bytes the servers return. If the read fails, png stays empty, which the tests catch with
    // ASSERT_FALSE(png.empty()).
    loader.store(bitmap, "seed");
    png = paths::readFile(loader.diskPath("seed")).value_or("");
    // Cleared again so the seed entry is never a cache hit in any test.
    loader.clear();
  }
  void TearDown() override {
    loader.clear();
    HttpClient::shared().setTransport(nullptr);
    std::filesystem::remove_all(root);
  }
  void serve(const std::string& path, std::string body, int status = 200) {
    // body and status are copied into the handler, so the route stays usable after serve returns.
    // Every answer is labelled image/png whatever its body.
    server.route("GET", path, [body, status](const LoopbackHttpServer::Request&) {
      LoopbackHttpServer::Response out;
      out.status = status;
      out.headers = {{"Content-Type", "image/png"}};
      out.body = body;
      return out;
    });
  }
  // Collects one load's outcome. progress keeps every (received, expected) report in arrival
  // order.
  struct Result {
    bool done = false;
    std::shared_ptr<Bitmap> image;
    OptError error;
    std::vector<std::pair<int64_t, int64_t>> progress;
  };
  Result load(const std::string& url) {
    Result r;
    loader.load(
        url, [&](int64_t got, int64_t expected) { r.progress.emplace_back(got, expected); },
        [&](std::shared_ptr<Bitmap> image, OptError error) {
          r.done = true;
          r.image = image;
          r.error = error;
        });
    // Waits at most 10 seconds. On a timeout done stays false, and callers assert against that.
    RunLoop::main().runUntil([&] { return r.done; }, 10);
    return r;
  }

  std::filesystem::path root;
  ImageLoader loader;
  LoopbackHttpServer server;
  std::string png;
};

TEST_F(ImageLoaderTest, LoadsThenServesFromMemoryAndDisk) {
  ASSERT_FALSE(png.empty());
  serve("/p.png", png);
  const std::string url = server.url("/p.png");
  EXPECT_EQ(loader.loadsInFlight(), 0);
  Result first;
  loader.load(
      url, [&](int64_t got, int64_t expected) { first.progress.emplace_back(got, expected); },
      [&](std::shared_ptr<Bitmap> image, OptError error) {
        first.done = true;
        first.image = image;
        first.error = error;
        EXPECT_EQ(loader.loadsInFlight(), 0);  // counted out before the screen is told
      });
  // As soon as load returns, a load that must go to the network already counts as in flight.
  EXPECT_EQ(loader.loadsInFlight(), 1);
  RunLoop::main().runUntil([&] { return first.done; }, 10);
  ASSERT_TRUE(first.done);
  ASSERT_TRUE(first.image) << first.error->description;
  EXPECT_EQ(first.image->width, 3);
  EXPECT_EQ(first.image->height, 2);
  EXPECT_EQ(first.image->pixels[0], 0xFFFF0000u);
  ASSERT_FALSE(first.progress.empty());
  // The final report has received equal to expected, both equal to the PNG's size, so the server's
  // length was known up front.
  EXPECT_EQ(first.progress.back(), (std::pair<int64_t, int64_t>(png.size(), png.size())));
  EXPECT_TRUE(loader.diskExists(url));
  // The memory cache holds the same shared_ptr the completion received.
  EXPECT_EQ(loader.imageFromMemory(url), first.image);

  // Memory: at once, without the network.
  bool immediate = false;
  loader.load(url, {},
              [&](std::shared_ptr<Bitmap> image, OptError) { immediate = image != nullptr; });
  EXPECT_TRUE(immediate);
  EXPECT_EQ(loader.loadsInFlight(), 0);
  // Disk, after the memory is cleared: still no request.
  loader.clearMemory();
  EXPECT_FALSE(loader.imageFromMemory(url));
  Result fromDisk = load(url);
  ASSERT_TRUE(fromDisk.image);
  // Only one request in total: the memory hit and the disk hit both skipped the server.
  EXPECT_EQ(server.requests().size(), 1u);

  // remove clears both caches, so the disk read that follows finds no file and returns null.
  loader.remove(url);
  EXPECT_FALSE(loader.diskExists(url));
  EXPECT_FALSE(loader.imageFromMemory(url));
  EXPECT_FALSE(loader.imageFromDisk(url));
}

TEST_F(ImageLoaderTest, FailuresAreErrorsAndCacheNothing) {
  // Three bad answers: a text body, the first half of the PNG, and a 404. Only the 404 is pinned
  // to a domain and code (kHttpErrorBadServerResponse). The undecodable bodies are only required
  // to carry some non-empty domain.
  std::string truncated = png.substr(0, png.size() / 2);
  serve("/text", "this is not a picture");
  serve("/half", truncated);
  serve("/gone", "", 404);
  struct Case {
    std::string path;
    std::string domain;
    int64_t code;
  } cases[] = {
      {"/text", "", 0}, {"/half", "", 0}, {"/gone", kHttpErrorDomain, kHttpErrorBadServerResponse}};
  for (const auto& c : cases) {
    const std::string url = server.url(c.path);
    Result r = load(url);
    ASSERT_TRUE(r.done) << c.path;
    EXPECT_FALSE(r.image) << c.path;
    ASSERT_TRUE(r.error) << c.path;
    EXPECT_FALSE(r.error->domain.empty()) << c.path;
    if (!c.domain.empty()) {
      EXPECT_EQ(r.error->domain, c.domain);
      EXPECT_EQ(r.error->code, c.code);
    }
    // No failure leaves a file under the URL's key.
    EXPECT_FALSE(loader.diskExists(url)) << c.path;
  }
  Error error;
  // storeData refuses undecodable bytes, fills the error and writes nothing to disk.
  EXPECT_FALSE(loader.storeData("garbage", "k", &error));
  EXPECT_FALSE(error.domain.empty());
  EXPECT_FALSE(loader.diskExists("k"));
}

// Pictures are bound by what a picture can be: one declared a byte larger fails as an unusable
// answer at its head; one declared exactly that large is read (here it breaks off early).
TEST_F(ImageLoaderTest, APictureLargerThanAPictureCanBeIsUnusable) {
  // declared is the Content-Length sent, while the body is always the small PNG. At
  // kMaxPictureBytes + 1 the head alone fails the load. At exactly kMaxPictureBytes the head
  // passes, but the connection closes far short of the declared length, so the read fails with
  // kHttpErrorNetworkConnectionLost.
  struct Case {
    const char* name;
    int64_t declared;
    int code;
  } cases[] = {
      {"a byte larger than a picture can be", kMaxPictureBytes + 1, kHttpErrorBadServerResponse},
      {"as large as a picture can be", kMaxPictureBytes, kHttpErrorNetworkConnectionLost},
  };
  // Sends the answer text as written, which lets the test declare a length its body does not have.
  RawAnswerServer raw;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw.setAnswer("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                  std::to_string(c.declared) + "\r\nConnection: close\r\n\r\n" + png);
    // A fresh path for each case (/1.png, /2.png) keeps the two cache keys apart.
    const std::string url = raw.url("/" + std::to_string(++n) + ".png");
    Result r = load(url);
    ASSERT_TRUE(r.done);
    EXPECT_FALSE(r.image);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, kHttpErrorDomain);
    EXPECT_EQ(r.error->code, c.code) << r.error->failureReason;
    EXPECT_FALSE(loader.diskExists(url));
  }
}

TEST_F(ImageLoaderTest, CacheFilesAreNamedByTheLowerCaseMd5OfTheKey) {
  // The file name must equal the fixed lower-case hex digest expected for "abc". The path must
  // start with the caches directory: rfind at position 0 is a prefix test.
  EXPECT_EQ(std::filesystem::path(loader.diskPath("abc")).filename(),
            "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(loader.diskPath("abc").rfind(paths::cachesDir(), 0), 0u);
  // The key has non-ASCII characters. Because the file name is the key's MD5 hex, those characters
  // never reach the file system.
  const std::string key = "http://img/海报.jpg";
  ASSERT_TRUE(loader.storeData(png, key));
  EXPECT_TRUE(paths::exists(
      paths::join(paths::join(paths::cachesDir(), "ImageCache"), text::md5Hex(key, false))));
  EXPECT_TRUE(loader.diskExists(key));
  loader.clearMemory();
  auto image = loader.imageFromDisk(key);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  // imageFromDisk puts the decoded picture into memory, so a later memory lookup returns the same
  // pointer.
  EXPECT_EQ(loader.imageFromMemory(key), image);  // read from disk fills the memory cache
  loader.clearDisk();
  EXPECT_FALSE(loader.diskExists(key));
}

// Whatever lies where a picture is cached, the picture is shown: nothing holds the read (a FIFO
// would, for good, and with it the start that reads the launch picture), nothing is read past a
// picture's bound, and what cannot be a picture is set aside, logged, and fetched anew.
TEST_F(ImageLoaderTest, WhatCannotBeACachedPictureIsSetAsideAndThePictureFetchedAnew) {
  ASSERT_FALSE(png.empty());
  serve("/p.png", png);
  const std::string url = server.url("/p.png");
  const std::string file = loader.diskPath(url);
  // Each planted kind is placed where the URL's picture would be cached, twice: once read directly
  // with imageFromDisk, and once through load, which may fall through to the network.
  for (const auto& row : rg::testing::kPlantedRows) {
    SCOPED_TRACE(row.what);
    loader.clear();
    {
      // The start's launch picture: read on the main thread.
      const auto planted = rg::testing::plant(row.kind, file);
      LogCapture log;
      std::shared_ptr<Bitmap> image;
      EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] { image = loader.imageFromDisk(url); }))
          << "the read was held";
      // The direct read yields no picture. The planted file is then checked by expectSetAside
      // against the log captured during the read.
      EXPECT_FALSE(image);
      rg::testing::expectSetAside(file, planted, log);
    }
    loader.clear();
    {
      const auto planted = rg::testing::plant(row.kind, file);
      LogCapture log;
      Result r;
      EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] {
        loader.load(url, {}, [&](std::shared_ptr<Bitmap> image, OptError error) {
          r.done = true;
          r.image = image;
          r.error = error;
        });
        RunLoop::main().runUntil([&] { return r.done; }, 6 * rg::testing::kHeldSeconds);
      })) << "the load was held";
      ASSERT_TRUE(r.done);
      // The unusable file is passed over, the loopback server answers, and the fetched picture
      // arrives.
      ASSERT_TRUE(r.image) << r.error->description;
      EXPECT_EQ(r.image->width, 3);
      rg::testing::expectSetAside(file, planted, log);
      struct stat cached {};
      // lstat, not stat, so a symbolic link planted there is examined as itself and not as its
      // target.
      ASSERT_EQ(::lstat(file.c_str(), &cached), 0);
      ASSERT_TRUE(S_ISREG(cached.st_mode));  // read below: a FIFO would hold the test
      EXPECT_TRUE(paths::readFile(file).value_or("") == png) << "not cached anew";
    }
  }
  // One request per planted row: only the load half fetches, the direct read never does.
  EXPECT_EQ(server.requests().size(), std::size(rg::testing::kPlantedRows));
}

// The disk keeps what it reads back: a picture past the bound stays in memory only.
TEST_F(ImageLoaderTest, APicturePastTheBoundIsNotKeptOnDisk) {
  ASSERT_FALSE(png.empty());
  // A bound of one byte puts every PNG past it.
  loader.setMaxPictureBytes(1);
  auto image = Bitmap::decode(png);
  ASSERT_TRUE(image);
  // store keeps the picture in memory even when it is past the bound, but writes nothing to disk.
  loader.store(image, "big");
  EXPECT_EQ(loader.imageFromMemory("big"), image);
  EXPECT_FALSE(loader.diskExists("big"));
  Error error;
  EXPECT_FALSE(loader.storeData(png, "bigData", &error));
  // storeData reports EFBIG for bytes past the bound.
  EXPECT_EQ(error.code, EFBIG);
  EXPECT_FALSE(loader.diskExists("bigData"));
  // With the default bound restored, the same picture and bytes are written to disk.
  loader.setMaxPictureBytes(kMaxPictureBytes);
  loader.store(image, "fits");
  EXPECT_TRUE(loader.diskExists("fits"));
  EXPECT_TRUE(loader.storeData(png, "fitsData"));
  EXPECT_TRUE(loader.diskExists("fitsData"));
}

TEST_F(ImageLoaderTest, PrefetchThroughTheScriptedTransportAndCancel) {
  auto fake = std::make_shared<FakeHttpTransport>();
  // The scripted transport replaces the network for the shared client; TearDown resets it.
  HttpClient::shared().setTransport(fake);
  fake->answer("http://img/a.png", FakeHttpTransport::ok(png, "image/png"));
  bool done = false;
  loader.prefetch("http://img/a.png",
                  [&](std::shared_ptr<Bitmap> image, OptError) { done = image != nullptr; });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 10));
  EXPECT_TRUE(loader.diskExists("http://img/a.png"));

  fake->answer("http://img/held.png",
               FakeHttpTransport::heldAnswer(FakeHttpTransport::ok(png, "image/png")));
  OptError error;
  int calls = 0;
  // The test waits until the transport is holding the request, then cancels the task. The
  // completion must run exactly once, with kHttpErrorCancelled and no image, and nothing may be
  // stored.
  auto task =
      loader.load("http://img/held.png", {}, [&](std::shared_ptr<Bitmap> image, OptError e) {
        ++calls;
        EXPECT_FALSE(image);
        error = e;
      });
  ASSERT_TRUE(fake->waitUntilHeld(1));
  task->cancel();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, 10));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kHttpErrorCancelled);
  EXPECT_FALSE(loader.diskExists("http://img/held.png"));
}

}  // namespace
