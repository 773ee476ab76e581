// Start-up through the application delegate: the city rules, the launch picture rules, the first
// screen on the first and later runs, the kits it sets up, the background re-authentication and
// start pictures against the sandbox, and the routing of incoming addresses.
#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/kits/standins/Location.h"
#include "platform/kits/standins/MapSearch.h"
#include "platform/kits/standins/PushKit.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageLoader.h"
#include "platform/render/Launch.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "platform/testing/PlantedFiles.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"
#include "src/app/VTAppDelegate.h"
#include "src/app/VTGuideUserViewController.h"
#include "src/app/VTLaunchViewController.h"
#include "src/app/VTMainViewController.h"
#include "src/app/testing/AppTestSupport.h"

using namespace rg;

namespace {

// A network that is down: every request fails at once; those to the authentication service are
// counted.
class DownTransport final : public net::HttpTransport {
 public:
  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>*) override {
    if (error) *error = Error{"RGHttpErrorDomain", 7, "Could not connect"};
    // Only the authentication service's requests count; the sections' lists ask the phone service.
    if (request.url.find("/soap/auth") == std::string::npos) return std::nullopt;
    {
      std::lock_guard<std::mutex> lock(mutex);
      bodies.push_back(request.body);
    }
    sent.fetch_add(1);
    return std::nullopt;
  }
  std::string lastBody() {
    std::lock_guard<std::mutex> lock(mutex);
    return bodies.empty() ? "" : bodies.back();
  }
  std::atomic<int> sent{0};
  std::mutex mutex;
  std::vector<std::string> bodies;
};

class StartUpTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    kits::LocationSimulator::reset();
    kits::PushKit::shared().reset();
    kits::ShareKit::shared().reset();
    net::ImageLoader::shared().clear();
  }
  void TearDown() override {
    RunLoop::main().drain();
    net::HttpClient::shared().setTransport(nullptr);
    sandbox.reset();
    store::ObjectStore::setShared(nullptr);
    net::ImageLoader::shared().clear();
    AppTest::TearDown();
  }
  // One start of the application into the driver's window.
  std::shared_ptr<VTAppDelegate> launch(rg::testing::UIDriver& driver) {
    auto delegate = std::make_shared<VTAppDelegate>();
    delegate->window = driver.window();
    Application::shared().launch(delegate);
    driver.settle();
    return delegate;
  }
  std::shared_ptr<NavigationController> rootOf(rg::testing::UIDriver& driver) {
    return std::dynamic_pointer_cast<NavigationController>(driver.window()->rootViewController());
  }
  void startSandbox() {
    sandbox = sandbox::testing::startSandbox(root);
    ASSERT_TRUE(sandbox) << "the sandbox did not start";
    sandbox::testing::redirectTo(*sandbox);
  }
  // A start picture record and its picture in the image cache (unless `cached` is false).
  void addPicture(const std::string& url, int beginDays, int endDays, int createdMinutesAgo,
                  int size, bool cached = true) {
    auto store = store::ObjectStore::shared();
    ASSERT_TRUE(store);
    auto now = dates::now();
    store->insert("LaunchImageEntity", {{"imageUrl", url},
                                        {"beginDate", dates::addDays(now, beginDays)},
                                        {"endDate", dates::addDays(now, endDays)},
                                        {"createAt", dates::addMinutes(now, -createdMinutesAgo)}});
    ASSERT_TRUE(store->save());
    if (cached) {
      auto bitmap = std::make_shared<Bitmap>();
      bitmap->width = bitmap->height = size;
      bitmap->pixels.assign(size_t(size) * size, 0xff336699);
      net::ImageLoader::shared().store(bitmap, url);
    }
  }
  void openStore() {
    auto s = store::ObjectStore::open(VTAppDelegate::storeModel(), "Reelgate.sqlite");
    ASSERT_TRUE(s);
    store::ObjectStore::setShared(s);
  }
  std::unique_ptr<sandbox::Sandbox> sandbox;
};

TEST_F(StartUpTest, CurrentCityRules) {
  struct Case {
    std::string name, appCity, defaultCity;
    std::optional<std::string> stored, expected;
    int posts;
  };
  for (const auto& c : std::vector<Case>{
           {"operator city replaces the user's", "佛山", "", "北京", "佛山", 1},
           {"operator city on a fresh install", "佛山", "上海", std::nullopt, "佛山", 1},
           {"stored city stays", "", "上海", "北京", "北京", 0},
           {"default city when none stored", "", "上海", std::nullopt, "上海", 1},
           {"nothing configured", "", "", std::nullopt, std::nullopt, 0},
           // Written on lines of their own, blanks only: no city.
           {"operator city of blanks", "\n    ", "上海", std::nullopt, "上海", 1},
           {"operator city of blanks, a city stored", "\n    ", "上海", "北京", "北京", 0},
           {"both cities of blanks", "\n  \t", " \n ", std::nullopt, std::nullopt, 0},
           {"a stored city of blanks takes the default", "", "上海", " ", "上海", 1},
           {"a stored city of blanks and no default: none", "", "", "\n ", std::nullopt, 1},
           // Written over several lines around the name: the name.
           {"operator city over several lines", "\n    佛山\n  ", "", "北京", "佛山", 1},
           {"default city over several lines", "", "\n\t上海 \n", std::nullopt, "上海", 1}}) {
    SCOPED_TRACE(c.name);
    Preferences::standard().removeObject("current_city");
    if (c.stored) VTGlobal::setCurrentCity(c.stored);
    setOperator({{"AppCity", c.appCity}, {"AppDefaultCity", c.defaultCity}});
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                    [&](const Notification&) { ++posts; });
    rg::testing::UIDriver driver;
    launch(driver);
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(VTGlobal::currentCity(), c.expected);
    EXPECT_EQ(posts, c.posts);
  }
}

// An operator city of blanks is no city, nor is a city of blanks an earlier run stored: with no
// other, the main screen asks for one.
TEST_F(StartUpTest, AnOperatorCityOfBlanksLeavesTheCityToBeChosen) {
  for (std::optional<std::string> stored : {std::optional<std::string>(), {" \n  "}}) {
    SCOPED_TRACE(stored ? "a stored city of blanks" : "no stored city");
    Preferences::standard().removeObject("current_city");
    if (stored) VTGlobal::setCurrentCity(stored);
    setOperator(
        {{"AppCity", "\n    "}, {"AppDefaultCity", ""}, {"ShowLocationSelectorFirstLaunch", "Y"}});
    VTGlobal::isFirstLoad();  // a later run: the main screen comes first
    rg::testing::UIDriver driver;
    launch(driver);
    driver.advance(1);
    EXPECT_FALSE(VTGlobal::currentCity());
    auto selector = driver.visibleScreen();
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->storyboardIdentifier(), "VTLocationSelectorViewController");
  }
}

TEST_F(StartUpTest, FirstRunShowsTheGuideAndLaterRunsTheMainScreen) {
  {
    rg::testing::UIDriver driver;
    launch(driver);
    auto root = rootOf(driver);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->viewControllers().size(), 1u);
    auto guide = std::dynamic_pointer_cast<VTGuideUserViewController>(root->topViewController());
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->isFirstLoad());
    EXPECT_TRUE(driver.isVisible(guide->contentScrollView().get()));
    ASSERT_TRUE(driver.runUntil([&] { return seatCopies.load() == 1; }));
  }
  rg::testing::UIDriver driver;
  launch(driver);
  auto root = rootOf(driver);
  ASSERT_EQ(root->viewControllers().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(root->topViewController()));
  EXPECT_EQ(startPictureQueries, 2);
}

// What lies where a start reads and writes never holds it (a FIFO there would, for good): the
// launch picture and the analytics log that are no files are set aside and logged, and the start
// shows its main screen.
TEST_F(StartUpTest, FifosWhereAStartReadsAreSetAsideAndTheStartGoesOn) {
  {
    rg::testing::UIDriver driver;
    launch(driver);  // the first start, with its guide
    ASSERT_TRUE(driver.runUntil([&] { return seatCopies.load() == 1; }));
  }
  ASSERT_TRUE(store::ObjectStore::shared());
  addPicture("http://pics/showable", -1, 2, 60, 30);
  const std::string picture = net::ImageLoader::shared().diskPath("http://pics/showable");
  const std::string analytics = kits::Analytics::shared().logFilePath();
  for (const auto& path : {picture, analytics}) {
    ASSERT_TRUE(paths::removePath(path));
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }
  LogCapture log;
  rg::testing::UIDriver driver;
  EXPECT_TRUE(rg::testing::endsWithin({picture, analytics}, [&] { launch(driver); }))
      << "the start was held";
  auto root = rootOf(driver);
  ASSERT_TRUE(root);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(root->topViewController()));
  for (const auto& path : {picture, analytics}) {
    struct stat aside {};
    EXPECT_TRUE(::lstat((path + ".unreadable").c_str(), &aside) == 0 && S_ISFIFO(aside.st_mode))
        << path << " not set aside";
    EXPECT_TRUE(log.contains(" " + path + " cannot serve (it is no regular file"))
        << ::testing::PrintToString(log.lines());
  }
}

// A first start shows the guide before its store is made or its settings are written: both
// follow once the loop is first idle, with what the start decided. A later start opens the store
// at once, for its launch picture.
TEST_F(StartUpTest, AFirstStartMakesItsStoreAndWritesItsSettingsAfterItsFrame) {
  setOperator({{"AppDefaultCity", "上海"}});
  const std::string storeFile = store::ObjectStore::pathFor("Reelgate.sqlite");
  const std::string settingsFile = Preferences::standard().filePath();
  {
    rg::testing::UIDriver driver;
    launch(driver);
    ASSERT_TRUE(
        std::dynamic_pointer_cast<VTGuideUserViewController>(rootOf(driver)->topViewController()));
    EXPECT_FALSE(paths::exists(storeFile));
    EXPECT_FALSE(store::ObjectStore::sharedIfOpen());
    EXPECT_FALSE(paths::exists(settingsFile));
    EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>("上海"));

    ASSERT_TRUE(waitFor([&] { return paths::exists(settingsFile); }, 5));
    ASSERT_TRUE(store::ObjectStore::sharedIfOpen());
    EXPECT_EQ(store::ObjectStore::sharedIfOpen()->path(), storeFile);
    EXPECT_TRUE(paths::exists(storeFile));
    Preferences written(settingsFile);
    EXPECT_EQ(written.stringForKey("current_city"), "上海");
    EXPECT_EQ(written.integerForKey("film_display_mode"), 1);
    EXPECT_TRUE(written.hasKey("last_run_version_of_application"));
  }
  rg::testing::UIDriver driver;
  launch(driver);
  EXPECT_TRUE(store::ObjectStore::sharedIfOpen());
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(rootOf(driver)->topViewController()));
}

// Whatever needs the store before the loop is idle finds it made then.
TEST_F(StartUpTest, TheStoreOfAFirstStartIsMadeAtItsFirstUse) {
  rg::testing::UIDriver driver;
  launch(driver);
  ASSERT_FALSE(store::ObjectStore::sharedIfOpen());
  auto store = store::ObjectStore::shared();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->insert("LaunchImageEntity", {{"imageUrl", "http://x/1.png"}}));
  EXPECT_TRUE(store->save());
  EXPECT_EQ(store::ObjectStore::sharedIfOpen(), store);
  waitFor([] { return false; }, 0.05);  // the idle moment keeps the store it finds
  EXPECT_EQ(store::ObjectStore::shared(), store);
  EXPECT_EQ(store->fetchAll("LaunchImageEntity").size(), 1u);
}

TEST_F(StartUpTest, KitsAndDeviceSettings) {
  Application::shared().setApplicationIconBadgeNumber(5);
  rg::testing::UIDriver driver;
  auto delegate = launch(driver);
  EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
  ASSERT_TRUE(delegate->locationManager());
  EXPECT_EQ(kits::LocationSimulator::authorizationRequests(),
            (std::vector<std::string>{"always", "whenInUse"}));
  EXPECT_EQ(kits::LocationSimulator::managersStarted(), 0);  // never asked for a position
  EXPECT_EQ(VTGlobal::filmDisplayMode(), 1);
  EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0);
  EXPECT_TRUE(kits::ShareKit::shared().isConnected(kits::kShareTypeSinaWeibo));
  EXPECT_TRUE(kits::ShareKit::shared().isConnected(kits::kShareTypeQQSpace));
  EXPECT_FALSE(
      kits::ShareKit::shared().isConnected(kits::kShareTypeWeixiSession));  // no WeChat here
  EXPECT_TRUE(kits::Analytics::shared().isStarted());
  EXPECT_EQ(kits::Analytics::shared().reportPolicy(), 6);
  EXPECT_EQ(kits::PushKit::shared().registeredTypes(), 7);
  EXPECT_TRUE(kits::PushKit::shared().isSetUp());
  ASSERT_TRUE(store::ObjectStore::shared());
  EXPECT_NE(store::ObjectStore::shared()->path().find("Reelgate.sqlite"), std::string::npos);

  // A film display mode already chosen stays.
  VTGlobal::setFilmDisplayMode(2);
  rg::testing::UIDriver again;
  launch(again);
  EXPECT_EQ(VTGlobal::filmDisplayMode(), 2);
}

// Start-up points the wallet and the social sign-in at the addresses of the configuration (the
// sandbox's).
TEST_F(StartUpTest, KitsReachTheConfiguredServices) {
  startSandbox();
  auto transport = sandbox::testing::redirectTo(*sandbox);  // kept, to see where requests went
  kits::AlipayKit::shared().setServiceBaseURL("");
  kits::ShareKit::shared().setAuthorizationServiceURL("");
  rg::testing::UIDriver driver;
  launch(driver);
  EXPECT_EQ(kits::AlipayKit::shared().serviceBaseURL(),
            VTConfigHelper::stringForKey("AlipayWalletURL"));
  EXPECT_FALSE(kits::AlipayKit::shared().serviceBaseURL().empty());

  int calls = 0;
  std::optional<kits::SocialUser> user;
  kits::ShareKit::shared().getUserInfo(kits::kShareTypeSinaWeibo,
                                       [&](bool, std::optional<kits::SocialUser> u, OptError) {
                                         ++calls;
                                         user = std::move(u);
                                       });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, 30));
  ASSERT_TRUE(user);
  // The sandbox granted it, not the kit's local stand-in.
  EXPECT_EQ(user->uid.rfind("sina-", 0), 0u);
  EXPECT_EQ(transport->countContaining("/social"), 1u);

  // The map kit's geocoder asks the configured place service, which finds a cinema's address
  // where the cinema stands.
  EXPECT_EQ(kits::MapServices::placeServiceURL(),
            VTConfigHelper::stringForKey("MapPlaceServiceURL"));
  struct Found : kits::MapSearchDelegate {
    std::vector<kits::GeocodeSearchResponse> answers;
    void onGeocodeSearchDone(const std::shared_ptr<kits::GeocodeSearchRequest>&,
                             const kits::GeocodeSearchResponse& r) override {
      answers.push_back(r);
    }
  };
  auto found = std::make_shared<Found>();
  auto search = kits::MapSearch::make(kits::MapServices::apiKey(), found);
  auto request = std::make_shared<kits::GeocodeSearchRequest>();
  request->address = "漕溪北路 88 号";
  search->geocodeSearch(request);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !found->answers.empty(); }, 30));
  ASSERT_EQ(found->answers[0].count(), 1);
  EXPECT_NEAR(found->answers[0].geocodes[0].location.latitude, 31.1955, 1e-6);
  EXPECT_NEAR(found->answers[0].geocodes[0].location.longitude, 121.4366, 1e-6);
  EXPECT_EQ(transport->countContaining("/map/geocode"), 1u);
}

TEST_F(StartUpTest, LaunchPictureRules) {
  openStore();
  addPicture("http://pics/ends-today", -3, 0, 10, 20);
  addPicture("http://pics/older-showable", -1, 2, 60, 30);
  addPicture("http://pics/ended-yesterday", -5, -1, 5, 40);
  addPicture("http://pics/starts-tomorrow", 1, 3, 1, 50);
  addPicture("http://pics/not-cached", -1, 1, 120, 60, false);

  auto picture = VTAppDelegate::chooseLaunchImage(store::ObjectStore::shared());
  ASSERT_TRUE(picture);
  // Of the showable ones with a cached picture, the earliest created wins.
  EXPECT_EQ(picture->bitmap()->width, 30);
  std::vector<std::string> left;
  for (auto& r : store::ObjectStore::shared()->fetchAll("LaunchImageEntity", {{"imageUrl", true}}))
    left.push_back(r->text("imageUrl"));
  EXPECT_EQ(left, (std::vector<std::string>{"http://pics/ends-today", "http://pics/not-cached",
                                            "http://pics/older-showable",
                                            "http://pics/starts-tomorrow"}));
  EXPECT_FALSE(net::ImageLoader::shared().diskExists("http://pics/ended-yesterday"));
  EXPECT_TRUE(net::ImageLoader::shared().diskExists("http://pics/starts-tomorrow"));

  // Only a picture whose period has not begun: nothing to show.
  store::ObjectStore::shared()->removeAll("LaunchImageEntity");
  addPicture("http://pics/starts-tomorrow", 1, 3, 1, 50);
  EXPECT_FALSE(VTAppDelegate::chooseLaunchImage(store::ObjectStore::shared()));
}

TEST_F(StartUpTest, StartPicturesFetchedNowAreShownAtTheNextStart) {
  startSandbox();
  // The sandbox dates its pictures by the real calendar.
  rg::testing::UIDriver::clock().setWallTime(std::chrono::system_clock::now());
  // The real start-picture query; the rest stays answered here.
  VTAppServices::restoreDefaults();
  VTAppServices::shared().locate = [](VTAppServices::LocateHandler h) {
    h(VTLocatedAddress{"广州市", "广东省"}, {});
  };
  VTAppServices::shared().queryVersion = [](VTAppServices::VersionHandler h) {
    h(std::nullopt, Error{"offline", 1});
  };
  VTAppServices::shared().copySeatPlans = [count = seatCopyCount] { count->fetch_add(1); };
  {
    rg::testing::UIDriver driver;
    launch(driver);
    // No record yet: the guide at once, and the picture recorded for later.
    EXPECT_TRUE(
        std::dynamic_pointer_cast<VTGuideUserViewController>(rootOf(driver)->topViewController()));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] {
          auto all = store::ObjectStore::shared()->fetchAll("LaunchImageEntity");
          return !all.empty() && net::ImageLoader::shared().diskExists(all[0]->text("imageUrl"));
        },
        20));
    ASSERT_TRUE(driver.runUntil([&] { return seatCopies.load() == 1; }));
  }
  rg::testing::UIDriver driver;
  launch(driver);
  auto root = rootOf(driver);
  auto launchScreen = std::dynamic_pointer_cast<VTLaunchViewController>(root->topViewController());
  ASSERT_TRUE(launchScreen);
  ASSERT_TRUE(launchScreen->image());
  EXPECT_EQ(launchScreen->imageView()->image(), launchScreen->image());
  driver.advance(1.5);
  ASSERT_EQ(root->viewControllers().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(root->topViewController()));
}

// The start-picture answer moves a known picture's dates without saving them itself; the end of
// the run (here a headless run, as the process entry runs it) must not lose them.
TEST_F(StartUpTest, StartPictureDatesChangedDuringARunSurviveItsEnd) {
  startSandbox();
  rg::testing::UIDriver::clock().setWallTime(std::chrono::system_clock::now());
  VTAppServices::restoreDefaults();
  VTAppServices::shared().locate = [](VTAppServices::LocateHandler h) {
    h(VTLocatedAddress{"广州市", "广东省"}, {});
  };
  VTAppServices::shared().queryVersion = [](VTAppServices::VersionHandler h) {
    h(std::nullopt, Error{"offline", 1});
  };
  VTAppServices::shared().copySeatPlans = [count = seatCopyCount] { count->fetch_add(1); };
  std::string url;
  {
    rg::testing::UIDriver driver;
    launch(driver);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
          auto all = store::ObjectStore::shared()->fetchAll("LaunchImageEntity");
          if (all.empty() || !net::ImageLoader::shared().diskExists(all[0]->text("imageUrl")))
            return false;
          url = all[0]->text("imageUrl");
          return true;
        },
        20));
    ASSERT_TRUE(driver.runUntil([&] { return seatCopies.load() == 1; }));
  }
  // The record as an older answer left it: showable, but with other dates.
  const auto staleBegin = dates::addDays(dates::now(), -30);
  {
    auto record = store::ObjectStore::shared()->fetchAll("LaunchImageEntity")[0];
    record->setValue("beginDate", staleBegin);
    record->setValue("endDate", dates::addDays(dates::now(), 1));
    ASSERT_TRUE(store::ObjectStore::shared()->save());
  }
  auto beginOf = [&]() -> std::optional<dates::Date> {
    auto found =
        store::ObjectStore::shared()->fetch({"LaunchImageEntity", {{"imageUrl", url}}, {}});
    return found.empty() ? std::nullopt : found[0]->date("beginDate");
  };

  rg::testing::UIDriver driver;
  render::LaunchOptions options;
  options.headless = true;
  int status = render::runLaunch(options, [&] {
    launch(driver);
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return beginOf() && *beginOf() != staleBegin; }, 20));
    EXPECT_TRUE(store::ObjectStore::shared()->hasChanges());
    return driver.window();
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(store::ObjectStore::shared()->hasChanges());
  auto kept = beginOf();
  store::ObjectStore::setShared(nullptr);
  openStore();
  ASSERT_TRUE(beginOf());
  EXPECT_LT(std::chrono::abs(*beginOf() - *kept), std::chrono::seconds(1));
  EXPECT_GT(std::chrono::abs(*beginOf() - staleBegin), std::chrono::hours(24));
}

TEST_F(StartUpTest, BackgroundReAuthentication) {
  startSandbox();
  std::optional<std::string> authId;
  VTUserService::authenticateWithType(2, "testuser", "abc123", std::nullopt,
                                      [&](auto, auto data, OptError) {
                                        if (data && data->Detail())
                                          authId = data->Detail()->AuthId();
                                      });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return authId.has_value(); }, 15));
  auto user = VTUser::sharedUser();

  // A remembered user is signed out until the service answers, then signed in again.
  user->setUserAuthId(authId);
  user->setLogined(true);
  {
    rg::testing::UIDriver driver;
    auto delegate = std::make_shared<VTAppDelegate>();
    delegate->window = driver.window();
    Application::shared().launch(delegate);
    EXPECT_FALSE(user->isLogin());  // before the answer can be handled
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return user->isLogin(); }, 15));
    EXPECT_TRUE(user->userAuthId());
  }

  // The preferences lost, their account name with them, while the credential store kept the id:
  // signed in again under the name the service gives, or, when it gives none, signed out for
  // this run; never signed in without a name.
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "no name in the answer");
    auto redirect = sandbox::testing::redirectTo(*sandbox);
    auto answers = rg::testing::AnswerRewritingTransport::withoutElement(
        redirect, named ? "-" : "Authenticate", "Identifier");
    net::HttpClient::shared().setTransport(answers);
    user->setUserName(std::nullopt);
    user->setLogined(true);
    rg::testing::UIDriver driver;
    launch(driver);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answers->sent("Authenticate") == 1; }, 15));
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return RunLoop::main().pendingTaskCount() == 0 && user->isLogin() == named; }, 15));
    EXPECT_EQ(user->isLogin(), named);
    EXPECT_EQ(user->userName(), named ? std::optional<std::string>("testuser") : std::nullopt);
    EXPECT_EQ(user->userAuthId(), authId);
  }
  sandbox::testing::redirectTo(*sandbox);

  // A refusal signs out and forgets the stored id.
  user->setUserAuthId(std::string("no-such-auth-id"));
  {
    rg::testing::UIDriver driver;
    launch(driver);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !user->userAuthId(); }, 15));
    EXPECT_FALSE(user->isLogin());
  }

  // Without the service the user stays signed out for this run, but the id is kept.
  user->setUserAuthId(authId);
  auto down = std::make_shared<DownTransport>();
  net::HttpClient::shared().setTransport(down);
  {
    rg::testing::UIDriver driver;
    launch(driver);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return down->sent.load() >= 1; }, 15));
    EXPECT_TRUE(
        RunLoop::main().runUntil([] { return RunLoop::main().pendingTaskCount() == 0; }, 5));
    EXPECT_FALSE(user->isLogin());
    EXPECT_EQ(user->userAuthId(), authId);
    EXPECT_NE(down->lastBody().find(*authId), std::string::npos);
    EXPECT_NE(down->lastBody().find("AUTH_ID"), std::string::npos);
  }

  // Signed in by hand before the answer came: the answer is ignored.
  {
    rg::testing::UIDriver driver;
    auto delegate = std::make_shared<VTAppDelegate>();
    delegate->window = driver.window();
    Application::shared().launch(delegate);
    user->setLogined(true);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return down->sent.load() >= 2; }, 15));
    EXPECT_TRUE(
        RunLoop::main().runUntil([] { return RunLoop::main().pendingTaskCount() == 0; }, 5));
    EXPECT_TRUE(user->isLogin());
  }

  // A stored Alipay token re-authenticates as an Alipay sign-in, without an identifier.
  user->setLogined(false);
  user->setCurrentAuthenticateUserInfo(
      ValueDict{{"auth_code", "c"}, {"access_token", "alipay-token-1"}}, VTAuthenticateTypeAlipay);
  {
    rg::testing::UIDriver driver;
    launch(driver);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return down->sent.load() >= 3; }, 15));
    EXPECT_NE(down->lastBody().find("OAUTH_ALIPAY"), std::string::npos);
    EXPECT_NE(down->lastBody().find("alipay-token-1"), std::string::npos);
    EXPECT_EQ(down->lastBody().find(*authId), std::string::npos);
  }

  // No stored id: no request at all.
  user->logout();
  rg::testing::UIDriver driver;
  launch(driver);
  EXPECT_FALSE(user->isLogin());
}

TEST_F(StartUpTest, IncomingAddressesGoToTheKitOfTheLastHandOver) {
  rg::testing::UIDriver driver;
  auto delegate = launch(driver);
  std::vector<std::string> posted;
  ValueDict lastObject;
  for (const char* name : {kNotificationAlipayPaymentResult, kNotificationAlipayLoginResult})
    NotificationCenter::defaultCenter().addObserver(this, name, [&](const Notification& n) {
      posted.push_back(n.name);
      lastObject = n.object.asDict();
    });
  std::string url =
      kits::AlipayKit::resultURL("reelgate", {{"resultStatus", "9000"}, {"memo", "支付成功"}});

  // No hand-over recorded: ignored, still acknowledged.
  EXPECT_TRUE(delegate->handleOpenURL(url));
  driver.settle();
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(driver.visibleAlerts().empty());

  auto& prefs = Preferences::standard();
  prefs.setObject("application", "application_alipay");
  EXPECT_TRUE(delegate->openURL(url, "com.wallet", {}));
  driver.settle();
  EXPECT_EQ(posted, (std::vector<std::string>{kNotificationAlipayPaymentResult}));
  EXPECT_EQ(Value(lastObject)["alipayResult"]["memo"].asString(), "支付成功");
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "提示");
  EXPECT_EQ(alerts[0].message, "支付成功");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"确定"}));
  ASSERT_TRUE(driver.answerAlert("确定"));

  // A sign-in hand-over is answered to the sign-in screen, once, without an alert.
  prefs.setObject("alipaystatus", "alipaystatus_login");
  EXPECT_TRUE(delegate->handleOpenURL(url));
  driver.settle();
  EXPECT_EQ(posted.back(), kNotificationAlipayLoginResult);
  EXPECT_TRUE(driver.visibleAlerts().empty());
  EXPECT_FALSE(prefs.hasKey("alipaystatus"));

  // Not a wallet address: nothing, still YES.
  posted.clear();
  EXPECT_TRUE(delegate->handleOpenURL("reelgate://elsewhere"));
  prefs.setObject("application", "application_wechat");
  EXPECT_TRUE(delegate->handleOpenURL(url));
  driver.settle();
  EXPECT_TRUE(posted.empty());
  NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(StartUpTest, PushEventsAndLifecycleReachTheKits) {
  rg::testing::UIDriver driver;
  auto delegate = launch(driver);
  Application::shared().setApplicationIconBadgeNumber(3);
  Application::shared().enterForeground();
  EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0);
  delegate->didRegisterForRemoteNotificationsWithDeviceToken("device-token");
  delegate->didReceiveRemoteNotification({{"aps", ValueDict{{"alert", "新片上映"}}}});
  delegate->didReceiveLocalNotification({{"alertBody", "开场提醒"}});
  EXPECT_EQ(kits::PushKit::shared().deviceToken(), "device-token");
  EXPECT_EQ(kits::PushKit::shared().remoteNotifications().size(), 1u);
  EXPECT_EQ(kits::PushKit::shared().localNotificationsShown().size(), 1u);

  // A push that asks for fetching reaches the kit first, then reports new data.
  std::optional<BackgroundFetchResult> fetched;
  size_t handedBefore = 0;
  delegate->didReceiveRemoteNotification(
      {{"aps", ValueDict{{"content-available", 1}}}}, [&](BackgroundFetchResult result) {
        handedBefore = kits::PushKit::shared().remoteNotifications().size();
        fetched = result;
      });
  EXPECT_EQ(fetched, BackgroundFetchResult::NewData);
  EXPECT_EQ(handedBefore, 2u);
}

}  // namespace
