// An answer past the bound its request sets, sent by a loopback server with a declared length,
// until the connection closes, or chunked: a call (waited for, or driven by the main loop), a
// picture and a download each fail as an unusable answer, and the transport never takes in more
// of the body than the bound (nothing at all when the length is declared). An answer of exactly
// its bound arrives whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CurlTransport.h"
#include "platform/net/Download.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageLoader.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RawAnswerServer.h"

using namespace rg;
using namespace rg::net;
using rg::testing::Framing;
using rg::testing::LoopbackHttpServer;
using rg::testing::RawAnswerServer;

namespace {

std::string noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

class AnswerBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main();
    root = std::filesystem::temp_directory_path() / ("rg-net-bound-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    paths::setDataRootForTesting(root.string());
    HttpClient::shared().setTransport(nullptr);
    loader.clear();
    takeLargestBodyForTesting();
  }
  void TearDown() override {
    loader.clear();
    HttpClient::shared().setTransport(nullptr);
    std::filesystem::remove_all(root);
  }

  // What came of one exchange: the error, or the bytes (a picture: its width).
  struct Outcome {
    OptError error;
    std::string bytes;
  };
  // The exchange failed as an unusable answer, as the customer is told it.
  static void expectUnusable(const Outcome& out) {
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, kHttpErrorDomain);
    EXPECT_EQ(out.error->code, kHttpErrorBadServerResponse) << out.error->failureReason;
    EXPECT_EQ(out.error->description, "服务器的应答无效。");
  }
  Outcome call(const std::string& url, int64_t bound) {
    HttpRequest r;
    r.url = url;
    r.method = "POST";
    r.body = "<call/>";
    r.timeoutSeconds = 20;
    r.maxAnswerBytes = bound;
    Error error;
    auto answer = HttpClient::shared().sendSync(r, &error, false);
    return answer ? Outcome{std::nullopt, answer->body} : Outcome{error, {}};
  }
  Outcome callOnTheMainLoop(const std::string& url, int64_t bound) {
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = 20;
    r.maxAnswerBytes = bound;
    std::optional<Outcome> out;
    HttpClient::shared().sendAsync(r, [&](std::optional<HttpResponse> answer, OptError error) {
      out = answer ? Outcome{std::nullopt, answer->body} : Outcome{std::move(error), {}};
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }, 20));
    return out.value_or(Outcome{});
  }
  Outcome picture(const std::string& url, int64_t bound) {
    loader.setMaxPictureBytes(bound);
    std::optional<Outcome> out;
    loader.load(url, {}, [&](const std::shared_ptr<Bitmap>& image, const OptError& error) {
      out = image ? Outcome{std::nullopt, std::to_string(image->width)} : Outcome{error, {}};
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }, 20));
    if (out && out->error) EXPECT_FALSE(loader.diskExists(url));
    return out.value_or(Outcome{});
  }
  Outcome download(const std::string& url, int64_t bound) {
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = 20;
    r.maxAnswerBytes = bound;
    const std::string name = "issue-" + std::to_string(++downloads) + ".pdf";
    auto d = Download::make(r, (root / "pdf").string(), name);
    std::optional<Outcome> out;
    d->onCompletion = [&](const std::string& path, const OptError& error) {
      out = error ? Outcome{error, {}} : Outcome{std::nullopt, paths::readFile(path).value_or("")};
    };
    d->start();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }, 20));
    if (out && out->error) {
      EXPECT_EQ(d->state(), Download::State::Failed);
      EXPECT_FALSE(paths::exists(d->targetPath()));
      // Nothing of it is kept for a later run to resume from.
      EXPECT_FALSE(paths::exists(d->partialPath()));
    }
    return out.value_or(Outcome{});
  }

  using Fetch = std::function<Outcome(const std::string& url, int64_t bound)>;
  struct Kind {
    const char* name;
    const char* type;
    std::string whole;  // an answer of its kind
    Fetch fetch;
    std::string expected;  // what arrives of it
  };
  // The ways an answer is fetched: a call (waited for, or driven by the main loop), a picture
  // and a download.
  std::vector<Kind> kinds() {
    // A picture of noise, so that its PNG is some tens of kilobytes and arrives in many pieces.
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = bitmap->height = 96;
    const std::string pixels = noise(size_t{96} * 96 * 4, 7);
    bitmap->pixels.resize(size_t{96} * 96);
    for (size_t i = 0; i < bitmap->pixels.size(); ++i)
      bitmap->pixels[i] = 0xFF000000u | (static_cast<uint32_t>(pixels[i * 4] & 0xFF) << 16) |
                          (static_cast<uint32_t>(pixels[i * 4 + 1] & 0xFF) << 8) |
                          static_cast<uint32_t>(pixels[i * 4 + 2] & 0xFF);
    loader.store(bitmap, "seed");
    const std::string png = paths::readFile(loader.diskPath("seed")).value_or("");
    EXPECT_GT(png.size(), 20000u);
    loader.clear();
    const std::string bytes = noise(size_t{64} << 10, 3);
    return {
        {"a call", "text/xml; charset=utf-8", bytes,
         [this](const std::string& url, int64_t bound) { return call(url, bound); }, bytes},
        {"a call on the main loop", "text/xml", bytes,
         [this](const std::string& url, int64_t bound) { return callOnTheMainLoop(url, bound); },
         bytes},
        {"a picture", "image/png", png,
         [this](const std::string& url, int64_t bound) { return picture(url, bound); }, "96"},
        {"a download", "application/pdf", bytes,
         [this](const std::string& url, int64_t bound) { return download(url, bound); }, bytes},
    };
  }
  static constexpr std::pair<Framing, const char*> kFramings[] = {
      {Framing::Declared, "declared length"},
      {Framing::UntilClose, "until the close"},
      {Framing::Chunked, "chunked"}};

  std::filesystem::path root;
  ImageLoader loader;
  int downloads = 0;
};

TEST_F(AnswerBoundTest, AnAnswerPastItsBoundFailsAsUnusableAndIsNotReadOn) {
  struct Size {
    const char* name;
    size_t extra;  // bytes past the bound
  } sizes[] = {{"exactly the bound", 0}, {"one byte past", 1}, {"a megabyte past", 1u << 20}};

  RawAnswerServer server;
  int row = 0;
  for (const Kind& kind : kinds()) {
    for (const auto& [framing, framingName] : kFramings) {
      for (const Size& size : sizes) {
        SCOPED_TRACE(std::string(kind.name) + ", " + framingName + ", " + size.name);
        const auto bound = static_cast<int64_t>(kind.whole.size());
        server.setAnswer(
            rg::testing::framedAnswer(framing, kind.type, kind.whole + noise(size.extra, 5)));
        // A fresh address each time: nothing comes from a cache or a partial file.
        const Outcome out = kind.fetch(server.url("/" + std::to_string(++row)), bound);
        const int64_t taken = takeLargestBodyForTesting();
        EXPECT_LE(taken, bound);
        if (size.extra == 0) {
          EXPECT_FALSE(out.error) << out.error->failureReason;
          EXPECT_EQ(out.bytes, kind.expected);
          continue;
        }
        expectUnusable(out);
        if (framing == Framing::Declared) EXPECT_EQ(taken, 0) << "read past a declared length";
      }
    }
  }
  EXPECT_EQ(server.requests(), row);
}

// An answer that sends the request on (a redirect) is an answer of the exchange: its body counts
// against the bound with that of the answer it sends on to. Past the bound, however framed, the
// exchange fails as an unusable answer without the redirect's body read on (nothing of it when its
// length is declared), and nothing is asked of the address it names. Within it, the request goes
// on, and its answer arrives if the two bodies together keep to the bound.
TEST_F(AnswerBoundTest, TheBodyOfARedirectCountsAgainstTheBound) {
  const std::string moved = "<html><body>Moved</body></html>";
  const auto small = static_cast<int64_t>(moved.size());
  RawAnswerServer redirect, target;
  int row = 0;
  for (const Kind& kind : kinds()) {
    const auto whole = static_cast<int64_t>(kind.whole.size());
    const struct Size {
      const char* name;
      std::string body;
      int64_t bound;
      bool sentOn;   // the address it names is asked
      bool arrives;  // and its answer arrives
    } sizes[] = {
        {"a small body, the two together the bound", moved, whole + small, true, true},
        {"a small body, the two together a byte past it", moved, whole + small - 1, true, false},
        {"a body a megabyte past the bound", noise(kind.whole.size() + (1u << 20), 17), whole,
         false, false}};
    for (const auto& [framing, framingName] : kFramings) {
      for (const Size& size : sizes) {
        SCOPED_TRACE(std::string(kind.name) + ", " + framingName + ", " + size.name);
        const std::string path = "/" + std::to_string(++row);
        target.setAnswer(rg::testing::framedAnswer(framing, kind.type, kind.whole));
        redirect.setAnswer(rg::testing::redirectAnswer(framing, target.url(path), size.body));
        const int asked = target.requests();
        const Outcome out = kind.fetch(redirect.url(path), size.bound);
        const int64_t taken = takeLargestBodyForTesting();
        EXPECT_LE(taken, size.bound);
        EXPECT_EQ(target.requests(), asked + (size.sentOn ? 1 : 0));
        if (size.arrives) {
          EXPECT_FALSE(out.error) << out.error->failureReason;
          EXPECT_EQ(out.bytes, kind.expected);
          continue;
        }
        expectUnusable(out);
        if (framing == Framing::Declared)
          EXPECT_EQ(taken, size.sentOn ? small : 0) << "read past a declared length";
      }
    }
  }
  EXPECT_EQ(redirect.requests(), row);
}

// A request that names no bound has the default one: an answer a byte past it fails as any
// answer past its bound does.
TEST_F(AnswerBoundTest, ARequestWithoutABoundOfItsOwnHasTheDefault) {
  RawAnswerServer server;
  const auto bound = static_cast<size_t>(kDefaultMaxAnswerBytes);
  struct Case {
    const char* name;
    int64_t set;  // what the request sets
    size_t size;
    bool arrives;
  } cases[] = {
      {"none set, exactly the default", HttpRequest{}.maxAnswerBytes, bound, true},
      {"none set, a byte past the default", HttpRequest{}.maxAnswerBytes, bound + 1, false},
      {"0, a byte past the default", 0, bound + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setAnswer(rg::testing::framedAnswer(Framing::Chunked, "text/plain", noise(c.size, 9)));
    const Outcome out = call(server.url("/"), c.set);
    EXPECT_LE(takeLargestBodyForTesting(), kDefaultMaxAnswerBytes);
    if (c.arrives) {
      EXPECT_FALSE(out.error) << out.error->failureReason;
      EXPECT_EQ(out.bytes.size(), c.size);
      continue;
    }
    expectUnusable(out);
  }
}

// Header lines are bound as the body is, over the whole exchange: past the bound, by many lines,
// one long line or a run of interim answers, the exchange fails as an unusable answer before it
// is read on, whether libcurl would have stopped it (and how) or not.
TEST_F(AnswerBoundTest, HeaderLinesPastTheirBoundFailAsUnusable) {
  // Header lines of about `bytes` in all, in lines of `line` bytes each.
  auto fields = [](size_t bytes, size_t line) {
    std::string out;
    for (int n = 0; out.size() < bytes; ++n) {
      std::string name = "X-Filler-" + std::to_string(n) + ": ";
      out += name + std::string(line - name.size() - 2, 'a') + "\r\n";
    }
    return out;
  };
  const std::string status = "HTTP/1.1 200 OK\r\n";
  const std::string tail = "Content-Length: 2\r\nConnection: close\r\n\r\nok";
  const auto bound = static_cast<size_t>(kMaxAnswerHeaderBytes);
  std::string interim;
  while (interim.size() < bound) interim += "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n";
  struct Case {
    const char* name;
    std::string answer;
    bool arrives;
  } cases[] = {
      {"within the bound", status + fields(bound - 1024, 100) + tail, true},
      {"just past the bound", status + fields(bound + 1024, 100) + tail, false},
      {"a flood past libcurl's own limit", status + fields(size_t{1} << 20, 100) + tail, false},
      {"one line past the bound", status + fields(bound + 1024, bound + 1024) + tail, false},
      {"one line past libcurl's own limit",
       status + fields(size_t{200} << 10, size_t{200} << 10) + tail, false},
      {"interim answers past the bound", interim + status + tail, false},
  };
  RawAnswerServer server;
  using Fetch = std::function<Outcome(const std::string& url)>;
  const std::pair<const char*, Fetch> ways[] = {
      {"a call", [this](const std::string& url) { return call(url, 16); }},
      {"a call on the main loop",
       [this](const std::string& url) { return callOnTheMainLoop(url, 16); }}};
  for (const auto& [way, fetch] : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way) + ", " + c.name);
      server.setAnswer(c.answer);
      const Outcome out = fetch(server.url("/"));
      if (c.arrives) {
        EXPECT_FALSE(out.error) << out.error->failureReason;
        EXPECT_EQ(out.bytes, "ok");
        continue;
      }
      expectUnusable(out);
    }
  }
}

// Memory that runs out while an answer is taken in (whoever takes it: the head, the bytes, the
// progress) fails the exchange as an unusable answer; it never reaches libcurl as an exception.
TEST_F(AnswerBoundTest, AnAnswerThatCannotBeHeldFailsAsUnusable) {
  LoopbackHttpServer server;
  const std::string body = noise(size_t{64} << 10, 13);
  server.route("GET", "/a", [&](const LoopbackHttpServer::Request& r) {
    return LoopbackHttpServer::serveBytes(r, body, "application/octet-stream");
  });
  using Streaming = StreamingHttpTransport::Streaming;
  struct Case {
    const char* name;
    std::function<void(Streaming&)> runOut;  // makes one taker run out of memory
  } cases[] = {
      {"the head",
       [](Streaming& s) {
         s.onHead = [](const HttpResponse&) -> bool { throw std::bad_alloc(); };
       }},
      {"the bytes",
       [](Streaming& s) {
         s.onData = [](const char*, size_t) -> bool { throw std::bad_alloc(); };
       }},
      {"the progress",
       [](Streaming& s) { s.onProgress = [](int64_t, int64_t) { throw std::bad_alloc(); }; }},
  };
  CurlTransport transport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Streaming streaming;
    streaming.onData = [](const char*, size_t) { return true; };
    c.runOut(streaming);
    HttpRequest r;
    r.url = server.url("/a");
    r.timeoutSeconds = 20;
    Error error;
    EXPECT_FALSE(transport.sendStreaming(r, &error, nullptr, streaming));
    EXPECT_EQ(error.domain, kHttpErrorDomain);
    EXPECT_EQ(error.code, kHttpErrorBadServerResponse) << error.failureReason;
    EXPECT_EQ(error.description, "服务器的应答无效。");
  }
  // The transport goes on serving.
  HttpRequest again;
  again.url = server.url("/a");
  Error error;
  auto whole = transport.send(again, &error, nullptr);
  ASSERT_TRUE(whole) << error.failureReason;
  EXPECT_EQ(whole->body, body);
}

// A resumed download counts the bytes it holds: the file as a whole keeps to the bound.
TEST_F(AnswerBoundTest, AResumedDownloadCountsTheBytesItHolds) {
  LoopbackHttpServer server;
  const std::string content = noise(size_t{200} << 10, 11);
  const size_t held = size_t{150} << 10;
  server.route("GET", "/m.pdf", [&](const LoopbackHttpServer::Request& r) {
    return LoopbackHttpServer::serveBytes(r, content, "application/pdf");
  });
  // Sent on by a redirect, the range is asked again where it leads. (A resumed transfer stops at
  // an answer other than 206 before its body: nothing of the redirect's is read.)
  const std::string moved = "<html><body>Moved</body></html>";
  server.route("GET", "/moved.pdf", [&](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.status = 302;
    out.headers = {{"Location", "/m.pdf"}, {"Content-Type", "text/html"}};
    out.body = moved;
    return out;
  });
  struct Case {
    const char* name;
    const char* path;
    int64_t bound;
    bool completes;
  } cases[] = {
      {"the whole file is the bound", "/m.pdf", static_cast<int64_t>(content.size()), true},
      {"the whole file is a byte past it", "/m.pdf", static_cast<int64_t>(content.size()) - 1,
       false},
      {"sent on by a redirect, the whole file the bound", "/moved.pdf",
       static_cast<int64_t>(content.size()), true},
      {"sent on by a redirect, the whole file a byte past it", "/moved.pdf",
       static_cast<int64_t>(content.size()) - 1, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r;
    r.url = server.url(c.path);
    r.timeoutSeconds = 20;
    r.maxAnswerBytes = c.bound;
    auto d = Download::make(r, (root / "pdf").string(), "m" + std::to_string(++n) + ".pdf");
    ASSERT_TRUE(paths::createDirectories(std::filesystem::path(d->partialPath()).parent_path()));
    ASSERT_TRUE(paths::writeFileAtomically(d->partialPath(), content.substr(0, held)));
    std::optional<OptError> done;
    d->onCompletion = [&](const std::string&, const OptError& error) { done = error; };
    d->start();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.has_value(); }, 20));
    EXPECT_LE(takeLargestBodyForTesting(), c.bound - static_cast<int64_t>(held));
    EXPECT_EQ(server.requests().back().path, "/m.pdf");
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=" + std::to_string(held) + "-");
    if (c.completes) {
      EXPECT_FALSE(*done) << (*done)->failureReason;
      EXPECT_EQ(paths::readFile(d->targetPath()).value_or(""), content);
    } else {
      ASSERT_TRUE(*done);
      EXPECT_EQ((*done)->code, kHttpErrorBadServerResponse) << (*done)->failureReason;
      EXPECT_FALSE(paths::exists(d->targetPath()));
      EXPECT_FALSE(paths::exists(d->partialPath()));
    }
  }
}

}  // namespace
