/*
 * Tests `VTMoreService` against a local sandbox server, a fake HTTP transport and a raw answer
 * server. Each test gets a fresh SQLite object store in the sandbox folder, installed as the
 * service's store, together with a cleared image cache and a 568-point screen. `TearDown` undoes
 * these and drains the main run loop before the sandbox and the image folder go away. The
 * `version` and `startPictures` helpers start a query and wait for its handler. `version` then
 * checks that the handler ran exactly once. `startPictures` checks that the handler ran before any
 * picture was requested. The tests cover answer parsing and error domains, the version answer size
 * bound, picture choice by screen type, period dates, and re-downloading into an existing record.
 */
#include "src/content/VTMoreService.h"

#include "platform/foundation/Dates.h"
#include "platform/foundation/Json.h"
#include "platform/net/ImageLoader.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/JsonAnswerBound.h"
#include "platform/testing/RawAnswerServer.h"
#include "platform/ui/Window.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTConfigHelper.h"

namespace {

using rg::testing::FakeHttpTransport;
namespace store = rg::store;

// Escapes each character once, so the inner document travels as text inside the result element
// without double escaping.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s)
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// A phone-service answer around an inner document.
FakeHttpTransport::Answer phoneAnswer(const std::string& inner) {
  return FakeHttpTransport::ok(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><qryStartPicResponse xmlns=\"http://ns/\"><qryStartPicResult>" +
          escape(inner) + "</qryStartPicResult></qryStartPicResponse></soap:Body></soap:Envelope>",
      "text/xml; charset=utf-8");
}

class MoreServiceTest : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    // Cleared before the store opens, so a picture left by an earlier test does not count as
    // already on disk.
    rg::net::ImageLoader::shared().clear();
    rg::Error error;
    // The model holds only the launch-image entity, which is all the service writes.
    store_ = store::ObjectStore::open({"Reelgate", {VTMoreService::launchImageEntityDescription()}},
                                      root + "/Reelgate.sqlite", &error);
    ASSERT_TRUE(store_) << error.description;
    // Makes the service write into this test's store rather than the shared one.
    VTMoreService::setStore(store_);
    // 568 points selects the tall picture type used by the sandbox tests.
    rg::Screen::main().setSize({320, 568});
  }
  void TearDown() override {
    // The override is dropped before `store_` is released, so the service holds no store past the
    // test.
    VTMoreService::setStore(nullptr);
    rg::Screen::main().setSize({320, 568});
    store_.reset();
    // Runs pending main-thread work, such as download callbacks, while the store and sandbox are
    // still usable.
    rg::RunLoop::main().drain();
    stopSandbox();
    rg::net::ImageLoader::shared().clear();  // before its folder goes
    SandboxFolderTest::TearDown();
  }

  // Holds the values of the version handler's calls and how many calls there were.
  struct Version {
    int calls = 0;
    VTHttpOperationPtr op;
    std::optional<rg::ValueDict> answer;
    rg::OptError error;
  };
  Version version() {
    // Shared so that the handler and the wait predicate see the same record.
    auto v = std::make_shared<Version>();
    VTMoreService::qryAPPVersionWithHandler(
        [v](VTHttpOperationPtr op, std::optional<rg::ValueDict> a, rg::OptError e) {
          EXPECT_TRUE(rg::RunLoop::isMainThread());
          ++v->calls;
          v->op = op;
          v->answer = a;
          v->error = e;
        });
    // Waits for the first call, then drains the run loop so that a second call would show up in
    // the count.
    EXPECT_TRUE(waitFor([v] { return v->calls > 0; }));
    rg::RunLoop::main().drain();
    EXPECT_EQ(v->calls, 1);
    return *v;
  }

  // Runs the start-picture query; answers whether the handler came before any picture request.
  void startPictures(const std::string& imagePart) {
    auto calls = std::make_shared<int>(0);
    auto picturesBefore = std::make_shared<size_t>(0);
    // Counts requests for pictures seen before the query; the handler compares against this.
    // Without a transport both counts are zero.
    size_t before = transport ? transport->countContaining(imagePart) : 0;
    VTMoreService::qryStartPicWithHandler(
        [=, this](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, rg::OptError e) {
          ++*calls;
          EXPECT_FALSE(e);
          EXPECT_TRUE(doc);
          if (transport) *picturesBefore = transport->countContaining(imagePart) - before;
        });
    ASSERT_TRUE(waitFor([calls] { return *calls > 0; }));
    EXPECT_EQ(*picturesBefore, 0u);  // the handler runs before any picture is fetched
  }
  // Reads every launch-image record from this test's store.
  std::vector<store::ObjectPtr> records() { return store_->fetchAll("LaunchImageEntity"); }

  std::shared_ptr<store::ObjectStore> store_;
};

TEST_F(MoreServiceTest, VersionQueryAgainstTheSandbox) {
  // The sandbox serves the upgrade service under a base ending in "/upgrade".
  startSandbox();
  auto v = version();
  EXPECT_FALSE(v.error);
  ASSERT_TRUE(v.answer);
  // A `result` of "0" means success, so no error accompanies the answer.
  EXPECT_EQ((*v.answer)["result"].asString(), "0");
  EXPECT_FALSE((*v.answer)["versionCode"].asString().empty());
  ASSERT_TRUE(v.op && v.op->response);
  EXPECT_EQ(v.op->response->status, 200);
  EXPECT_EQ(transport->countContaining("/upgrade/download/update/qryphoneversion"), 1u);
}

TEST_F(MoreServiceTest, VersionAnswersAndFailures) {
  auto fake = std::make_shared<FakeHttpTransport>();
  rg::net::HttpClient::shared().setTransport(fake);
  const std::string url = "http://127.0.0.1:8765/upgrade/download/update/qryphoneversion";

  // A non-zero `result` turns into a web-service error whose code is that result.
  fake->answer(url,
               FakeHttpTransport::ok(R"({"result":"2","message":"版本已停用","versionCode":"9"})",
                                     "application/json"));
  auto refused = version();
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, "RGWebServiceErrorDomain");
  EXPECT_EQ(refused.error->code, 2);
  EXPECT_EQ(refused.error->description, "提示信息：版本已停用");
  EXPECT_EQ(refused.error->failureReason, "message:版本已停用");
  ASSERT_TRUE(refused.answer);  // the answer still arrives
  EXPECT_EQ((*refused.answer)["versionCode"].asString(), "9");
  auto sent = fake->lastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_NE(sent.header("Content-Type").find("application/x-www-form-urlencoded"),
            std::string::npos);
  // The form body carries `system=iPhone` and a `feature` field, even when the feature is empty.
  EXPECT_NE(sent.body.find("system=iPhone"), std::string::npos);
  EXPECT_NE(sent.body.find("feature="), std::string::npos);

  // `hasAnswer` tells whether a JSON object reaches the handler; `errorDomain` names the expected
  // error's domain.
  struct Case {
    FakeHttpTransport::Answer answer;
    bool hasAnswer;
    const char* errorDomain;  // nullptr: no error
  } cases[] = {
      {FakeHttpTransport::ok(R"({"versionCode":"3","forcedUpdate":"1"})"), true,
       nullptr},  // no result: success
      {FakeHttpTransport::ok(R"({"result":0})"), true, nullptr},
      {FakeHttpTransport::ok("<html>oops</html>"), false, "rg.json"},
      {FakeHttpTransport::ok(R"(["result"])"), false, "rg.json"},
      {FakeHttpTransport::failure(rg::net::kHttpErrorCannotConnect), false, "NSURLErrorDomain"},
      {FakeHttpTransport::withStatus(500, "{}"), false, "NSURLErrorDomain"},
  };
  for (auto& c : cases) {
    // Clears answers and recorded requests between cases.
    fake->reset();
    fake->answer(url, c.answer);
    auto v = version();
    EXPECT_EQ(v.answer.has_value(), c.hasAnswer) << c.answer.body;
    if (c.errorDomain) {
      ASSERT_TRUE(v.error) << c.answer.body;
      EXPECT_EQ(v.error->domain, c.errorDomain);
    } else {
      EXPECT_FALSE(v.error) << v.error->description;
    }
  }
}

// A version answer is bound by what one can be: one a byte larger, however it is delimited, fails
// as an unusable answer without being read whole, and so does one that cannot be held.
TEST_F(MoreServiceTest, AVersionAnswerPastItsBoundIsUnusable) {
  // Drops the fake transport so requests reach the raw answer server.
  rg::net::HttpClient::shared().setTransport(nullptr);
  rg::testing::RawAnswerServer server;
  const std::string base = VTConfigHelper::stringForKey("APPUpgradeServiceURL");
  // Points the service at the raw server; the original base is put back at the end of the test.
  VTConfigHelper::setValueForKey("APPUpgradeServiceURL", rg::Value(server.url("/upgrade")));
  rg::testing::eachAnswerAroundItsBound(
      server, R"({"result":"0","versionCode":"9","forcedUpdate":"1"})",
      static_cast<size_t>(VTMoreService::kMaxVersionAnswerBytes),
      [this] {
        // Wraps each version outcome as the JSON answer and error that the bound helper judges.
        auto v = version();
        return rg::testing::JsonAnswer{
            v.answer ? std::optional<rg::Value>(rg::Value(*v.answer)) : std::nullopt, v.error};
      },
      [](const rg::Value& json) { EXPECT_EQ(json["versionCode"].asString(), "9"); });
  VTConfigHelper::setValueForKey("APPUpgradeServiceURL", rg::Value(base));
}

TEST_F(MoreServiceTest, StartPictureIsRecordedOnceItIsOnDisk) {
  startSandbox();
  // The sandbox serves its pictures under "/static/".
  startPictures("/static/");
  // Recording happens only after the download, so the test waits for it.
  ASSERT_TRUE(waitFor([this] { return !records().empty(); }));
  auto all = records();
  ASSERT_EQ(all.size(), 1u);
  std::string url = all[0]->text("imageUrl");
  EXPECT_NE(url.find("start_640x1136.png"), std::string::npos) << url;  // a 568-point screen
  auto& images = rg::net::ImageLoader::shared();
  EXPECT_TRUE(images.diskExists(url));
  EXPECT_EQ(all[0]->text("imagePath"), images.diskPath(url));
  ASSERT_TRUE(all[0]->date("beginDate") && all[0]->date("endDate") && all[0]->date("createAt"));
  auto today = rg::dates::startOfDay(rg::dates::now());
  // The sandbox's period begins on the day before today and ends at 23:59:59.
  EXPECT_EQ(rg::dates::startOfDay(*all[0]->date("beginDate")), rg::dates::addDays(today, -1));
  EXPECT_EQ(rg::dates::format(*all[0]->date("endDate"), "HH:mm:ss"), "23:59:59");
  EXPECT_FALSE(store_->hasChanges());  // saved

  // Asked again with the picture on disk: no download, no second record.
  startPictures("/static/");
  rg::RunLoop::main().drain();
  // Still one picture request: the second query found the file on disk and downloaded nothing.
  EXPECT_EQ(transport->countContaining("/static/"), 1u);
  EXPECT_EQ(records().size(), 1u);

  // After the image cache was cleared the picture is fetched again into the same record.
  images.clear();
  // A stale path shows whether the re-download updates this same record.
  all[0]->setValue("imagePath", "stale");
  store_->save();
  startPictures("/static/");
  // Waits until `recordPicture` has replaced the stale path.
  ASSERT_TRUE(waitFor([&] { return records()[0]->text("imagePath") != "stale"; }));
  // The cleared cache forced a second download, while the record count stays at one.
  EXPECT_EQ(transport->countContaining("/static/"), 2u);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_TRUE(images.diskExists(url));
}

TEST_F(MoreServiceTest, PictureTypeDatesAndFailures) {
  auto fake = std::make_shared<FakeHttpTransport>();
  rg::net::HttpClient::shared().setTransport(fake);
  // Any real PNG serves as the picture body; the folder comes from an environment variable or
  // defaults to "resources".
  auto png = rg::paths::readFile(
      std::string(getenv("REELGATE_RESOURCES") ? getenv("REELGATE_RESOURCES") : "resources") +
      "/pictures/ADCloseButton@2x.png");
  ASSERT_TRUE(png);
  auto picture = FakeHttpTransport::ok(*png, "image/png");
  const std::string service = "http://127.0.0.1:8765/phone/Service.asmx";

  // 480 points: the small type; of two matches the last counts; no period: both dates now.
  rg::Screen::main().setSize({320, 480});
  EXPECT_EQ(VTMoreService::startPictureType(), "mobile_ST_640x960");
  fake->answer(
      service,
      phoneAnswer(
          "<root><pics><link type=\"mobile_ST_640x960\">http://img.invalid/a.png</link>"
          "<link type=\"mobile_ST_640x1136\">http://img.invalid/tall.png</link>"
          "<link type=\"mobile_ST_640x960\">http://img.invalid/b.png</link></pics></root>"));
  // Only b.png has an answer, so a record appears only if the last matching link was chosen.
  fake->answer("http://img.invalid/b.png", picture);
  startPictures("img.invalid");
  ASSERT_TRUE(waitFor([this] { return !records().empty(); }));
  auto r = records()[0];
  EXPECT_EQ(r->text("imageUrl"), "http://img.invalid/b.png");
  // With no period attributes, both dates are the same moment of the answer.
  EXPECT_EQ(r->date("beginDate"), r->date("endDate"));
  ASSERT_TRUE(r->date("beginDate"));
  // Tolerance of 30 seconds for the time between the answer and this check.
  EXPECT_LT(std::chrono::abs(*r->date("beginDate") - rg::dates::now()), std::chrono::seconds(30));

  // A date that does not read stays empty; a failed download records nothing.
  store_->removeAll("LaunchImageEntity");
  rg::net::ImageLoader::shared().clear();
  fake->reset();
  fake->answer(
      service,
      phoneAnswer(
          "<root><pics beginDate=\"tomorrow\" endDate=\"2026-12-31 23:59:59\">"
          "<link type=\"mobile_ST_640x960\">http://img.invalid/c.png</link></pics></root>"));
  fake->answer("http://img.invalid/c.png", picture);
  startPictures("img.invalid");
  ASSERT_TRUE(waitFor([this] { return !records().empty(); }));
  // "tomorrow" does not match the date pattern, so `beginDate` stays empty while `endDate` parses.
  EXPECT_FALSE(records()[0]->date("beginDate"));
  EXPECT_TRUE(records()[0]->date("endDate"));

  store_->removeAll("LaunchImageEntity");
  fake->reset();
  fake->answer(
      service,
      phoneAnswer("<root><pics><link "
                  "type=\"mobile_ST_640x960\">http://img.invalid/d.png</link></pics></root>"));
  // A 404 makes the load fail, so no record may appear.
  fake->answer("http://img.invalid/d.png", FakeHttpTransport::withStatus(404));
  startPictures("img.invalid");
  // Two requests mean the service call plus the picture attempt; the drain lets the failed
  // download's callback finish.
  ASSERT_TRUE(waitFor([&] { return fake->requestCount() >= 2; }));
  rg::RunLoop::main().drain();
  EXPECT_TRUE(records().empty());

  // A failed call reaches only the handler.
  fake->reset();
  // The service call itself times out this time.
  fake->answer(service, FakeHttpTransport::failure(rg::net::kHttpErrorTimedOut));
  auto error = std::make_shared<rg::OptError>();
  VTMoreService::qryStartPicWithHandler(
      [error](auto, auto, rg::OptError e) { *error = e ? e : rg::Error("none", 0); });
  ASSERT_TRUE(waitFor([error] { return error->has_value(); }));
  EXPECT_EQ((*error)->code, rg::net::kHttpErrorTimedOut);
  rg::RunLoop::main().drain();
  // Only the service request was made: a failed call downloads nothing.
  EXPECT_EQ(fake->requestCount(), 1u);
  EXPECT_TRUE(records().empty());
}

TEST_F(MoreServiceTest, EventsArePassedThroughFromTheSandbox) {
  startSandbox();
  struct Out {
    bool done = false;
    std::shared_ptr<VTXMLDocument> doc;
    rg::OptError error;
  };
  // Runs the event query with the given key and value, waits for its handler, and returns what it
  // received.
  auto ask = [this](const std::string& key, const std::string& value) {
    auto out = std::make_shared<Out>();
    VTMoreService::qryCinemaAtivityWithSearchKey(
        key, value, [out](auto, std::shared_ptr<VTXMLDocument> d, rg::OptError e) {
          *out = {true, d, e};
        });
    EXPECT_TRUE(waitFor([out] { return out->done; }));
    return *out;
  };
  auto events = ask("L;O", "广州;N");
  EXPECT_FALSE(events.error);
  ASSERT_TRUE(events.doc);
  // The sandbox puts the events under `activities.list.single`.
  auto list = events.doc->valueForKeyPath("activities.list.single[]").asList();
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->empty());
  EXPECT_NE(transport->urls().back().find("/phone/Service.asmx"), std::string::npos);

  // Empty search fields are refused by the sandbox, which arrives as a web-service error.
  auto refused = ask("", "");
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, "RGWebServiceErrorDomain");
}

}  // namespace
