/*
 * Drives VTBaseViewController through a UI driver. Each test places the screen as the root of a
 * section navigation controller inside a MainScreen, and MainScreen is itself the root of the
 * driver's navigation controller, so shareMainViewController finds it. The fixture gives each test
 * a temporary data root, fresh preferences, in-memory credentials, an emptied image cache and a
 * storyboard registry with segue screens and the event detail screen; TearDown undoes these.
 * BannerTest adds a scripted HTTP transport for the phone service, and the last test runs the
 * banner against a local sandbox.
 */
#include "src/Utility/VTBaseViewController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/ImageLoader.h"
#include "platform/render/Canvas.h"
#include "platform/store/CredentialStore.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/UIDriver.h"
#include "platform/testing/XmlText.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Storyboard.h"
#include "sandbox/Sandbox.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTProgressOverlayAdditions.h"
#include "src/Utility/VTViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/content/VTContentHooks.h"
#include "src/service/VTWebService.h"
#include "src/service/VTWebServiceRequest.h"

namespace {

using namespace rg;
using rg::testing::FakeHttpTransport;
using rg::testing::UIDriver;

// A screen with two properties that segue parameters may fill.
class PlainScreen : public VTBaseViewController {
 public:
  PlainScreen() {
    // Setter-only properties. These two are the keys hasKey finds, so segue parameters with other
    // names are ignored.
    defineProperty("cinemaId", [this](const Value& v) { cinemaId = v.asString(); });
    defineProperty("count", [this](const Value& v) { count = v.asInt(); });
  }
  std::string cinemaId;
  int64_t count = 0;
};

// A list screen: its table is connected before the base class loads.
class ListScreen : public VTBaseViewController {
 public:
  // The table's frame then starts below the navigation bar.
  ListScreen() { setEdgesForExtendedLayout(RectEdgeNone); }  // the table starts below the bar
  void loadView() override {
    // The table exists and is connected before the base viewDidLoad runs, which is what lets the
    // base attach the refresh control to it.
    VTBaseViewController::loadView();
    auto table = std::make_shared<TableView>();
    table->setFrame(view()->bounds());
    view()->addSubview(table);
    table_ = table;
    setTableView(table);
  }
  std::shared_ptr<TableView> table_;
};

// A form: two fields in a scroll view, the keyboard toolbar over them.
class FormScreen : public VTBaseViewController {
 public:
  void viewDidLoad() override {
    // The fields are made after the base viewDidLoad, so its tint pass finds none. The later
    // viewWillAppear tints them, as checked further on.
    VTBaseViewController::viewDidLoad();
    scroller = std::make_shared<ScrollView>(view()->bounds());
    scroller->setContentSize({320, 900});
    view()->addSubview(scroller);
    top = std::make_shared<TextField>(Rect{20, 100, 280, 30});
    bottom = std::make_shared<TextField>(Rect{20, 400, 280, 30});
    for (auto& f : {top, bottom}) {
      // With this screen as delegate, focusing a field makes it the toolbar's active field.
      f->setDelegate(as<TextFieldDelegate>());
      scroller->addSubview(f);
    }
    auto controls = KeyboardControls::withFields({top, bottom});
    controls->setDelegate(as<KeyboardControlsDelegate>());
    setKeyboardControls(controls);
    // The scroll view is what VTKeyboardLift moves.
    setScrollView(scroller);
  }
  void viewWillAppear(bool animated) override {
    VTBaseViewController::viewWillAppear(animated);
    // Registers on every appearance and removes the entries on disappearance, following the base's
    // contract for form screens.
    registerForKeyboardNotifications();
  }
  void viewWillDisappear(bool animated) override {
    VTBaseViewController::viewWillDisappear(animated);
    NotificationCenter::defaultCenter().removeObserver(this);
  }
  std::shared_ptr<ScrollView> scroller;
  std::shared_ptr<TextField> top, bottom;
};

// The event detail screen the banner opens.
class EventScreen : public ViewController {
 public:
  EventScreen() {
    // The banner hands the tapped event over through this key.
    defineProperty("event", [this](const Value& v) { event = v.asObject<VTXMLElement>(); });
  }
  VTXMLElementPtr event;
};

// The main screen as the base class sees it: a background picture view at the back and one
// section navigation controller.
class MainScreen : public ViewController {
 public:
  // MainScreen ends up as the root, and last screen, of the driver's navigation controller, so
  // shareMainViewController returns it.
  explicit MainScreen(ViewControllerPtr sectionRoot)
      : section(std::make_shared<NavigationController>(sectionRoot)) {}
  void loadView() override {
    auto root = View::make(Screen::main().bounds());
    background = std::make_shared<ImageView>(root->bounds());
    // Added first, so it is the rearmost subview that settingBackgroundView reads the picture
    // from.
    background->setImage(Image::filled({320, 568}, 2, 0xFF203040));
    root->addSubview(background);
    setView(root);
  }
  void viewDidLoad() override {
    addChildViewController(section);
    // The section's view goes above the background, so the background stays at the front of
    // subviews().
    section->view()->setFrame(view()->bounds());
    view()->addSubview(section->view());
  }
  std::shared_ptr<NavigationController> section;
  std::shared_ptr<ImageView> background;
};

// Sends the configured phone-service address to a sandbox on an ephemeral port.
std::string readResource(const std::string& name) {
  // Returns the bytes of a bundle png, or an empty string when the resource is missing.
  auto path = Bundle::main().pathForResource(name, "png");
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A phone-service answer as the service writes it.
std::string phoneAnswer(const std::string& action, const std::string& content, int result = 0) {
  // The inner data document carries `result`. It defaults to 0, and a refused answer passes 1.
  std::string inner = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data result=\"" +
                      std::to_string(result) + "\" message=\"m\">" + content + "</data>";
  // The inner document is escaped into the SOAP result element, and the element names are built
  // from `action`.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
         action + "Response xmlns=\"" +
         VTConfigHelper::stringForKey("WSConfigure.NAMESPACE_PHONE") + "\"><" + action + "Result>" +
         rg::testing::xmlEscaped(inner) + "</" + action + "Result></" + action +
         "Response></soap:Body></soap:Envelope>";
}

class VTBaseViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main();
    folder = std::make_unique<rg::testing::TempFolder>("base");
    root = folder->path();
    paths::setDataRootForTesting(root);
    Preferences::resetStandard(root + "/preferences.json");
    store::CredentialStore::setShared(store::CredentialStore::makeInMemory());
    net::ImageLoader::shared().clear();
    Storyboard::resetRegistry();
    // One source screen with two push segues to separate screens, so kept and unkept parameters
    // can be compared.
    Storyboard::define("BaseTest")
        .addScreen<PlainScreen>("source")
        .addScreen<PlainScreen>("dest")
        .addScreen<PlainScreen>("other")
        .addSegue("source", "toDest", "dest", SegueKind::Push)
        .addSegue("source", "toOther", "other", SegueKind::Push);
    // Registers the detail screen under the identifier that a banner tap opens.
    Storyboard::define("VTMoreStoryboard").addScreen<EventScreen>("VTEventDetailViewController");
    VTInstallContentHooks();
  }
  void TearDown() override {
    // The driver goes first, then the transport; pending main-loop tasks run before the folder is
    // removed.
    driver.reset();
    net::HttpClient::shared().setTransport(nullptr);
    RunLoop::main().drain();
    net::ImageLoader::shared().clear();
    Storyboard::resetRegistry();
    VTEventBanner::setEventSource(nullptr);
    folder.reset();
  }

  // The screen as a section's root inside the main screen.
  template <class T>
  std::shared_ptr<T> start(std::shared_ptr<T> screen) {
    // Each call makes a new driver and a new MainScreen, so a test can call start more than once.
    driver = std::make_unique<UIDriver>();
    main = std::make_shared<MainScreen>(screen);
    auto nav = driver->startInNavigation(main);
    // The outer bar is hidden; only the section's navigation items are checked.
    nav->setNavigationBarHidden(true);
    driver->settle();
    return screen;
  }
  std::shared_ptr<NavigationController> section() const { return main->section; }

  std::unique_ptr<rg::testing::TempFolder> folder;
  std::string root;
  std::unique_ptr<UIDriver> driver;
  std::shared_ptr<MainScreen> main;
};

TEST_F(VTBaseViewControllerTest, LoadSetsBackgroundTitleAndBackButtonOnlyBelowTheRoot) {
  auto screen = start(std::make_shared<PlainScreen>());
  // The screen is a section's root, not the main screen itself.
  EXPECT_EQ(VTBaseViewController::shareMainViewController(), main);
  auto background = std::dynamic_pointer_cast<ImageView>(screen->view()->subviews().front());
  ASSERT_TRUE(background);
  EXPECT_EQ(background->image(), main->background->image());
  Rect b = screen->view()->bounds();
  EXPECT_EQ(background->frame(), (Rect{0, -70, b.size.width, b.size.height + 70}));
  EXPECT_FALSE(screen->navigationItem().leftBarButtonItem());  // a section's root

  screen->setTitle("影院");
  EXPECT_EQ(screen->navigationItem().titleView(), screen->titleLabel());
  EXPECT_EQ(screen->titleLabel()->text(), "影院");
  EXPECT_EQ(screen->titleLabel()->frame().size, (Size{200, 22}));
  EXPECT_EQ(screen->titleLabel()->textColor(), Color::white());

  auto pushed = std::make_shared<PlainScreen>();
  section()->pushViewController(pushed, false);
  driver->settle();
  auto left = pushed->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(left);
  auto back = std::dynamic_pointer_cast<Button>(left->customView());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame().size, (Size{44, 44}));
  EXPECT_EQ(back->imageForState(ControlStateNormal)->name(), "BackButton");
  EXPECT_EQ(back->imageForState(ControlStateHighlighted)->name(), "BackButtonHighlighted");
  // Assumes kSystemVersion >= 7 in this environment, which gives the -20 inset.
  EXPECT_EQ(back->imageEdgeInsets().left, -20);
  // The bar's 16-point margin takes the inset: the picture starts 4 points off the screen's
  // left edge, and its chevron, drawn from 8 points into the picture, lies fully on screen.
  back->layoutIfNeeded();
  Rect picture = back->imageView()->convertRectToView(back->imageView()->bounds(), nullptr);
  EXPECT_EQ(back->convertRectToView(back->bounds(), nullptr).origin.x, 16);
  EXPECT_EQ(picture.origin.x, -4);
  EXPECT_GE(picture.origin.x + 8, 0);
  EXPECT_FALSE(back->imageView()->isHidden());

  pushed->hideBackButton();
  EXPECT_FALSE(pushed->navigationItem().leftBarButtonItem());
  EXPECT_TRUE(pushed->navigationItem().hidesBackButton());
  pushed->showBackButton();
  ASSERT_TRUE(pushed->navigationItem().leftBarButtonItem());
  // The back button pops the pushed screen, so after the animation the section's root is on top
  // again.
  ASSERT_TRUE(driver->tap(pushed->navigationItem().leftBarButtonItem()->customView()));
  driver->advance(0.5);
  EXPECT_EQ(section()->topViewController(), screen);
}

TEST_F(VTBaseViewControllerTest, AppearingReconnectsWeChatOnlyWhenItCanBeOpened) {
  auto& share = kits::ShareKit::shared();
  // With both reset, no scheme is registered, so the first appearance skips connecting.
  share.reset();
  Application::shared().reset();
  start(std::make_shared<PlainScreen>());
  EXPECT_FALSE(share.isConnected(kits::kShareTypeWeixiSession));  // WeChat is not installed

  Application::shared().registerURLScheme("weixin");
  auto pushed = std::make_shared<PlainScreen>();
  section()->pushViewController(pushed, false);
  driver->settle();
  // Only the pushed screen's viewWillAppear runs after the scheme is registered, and it connects
  // both share types at once.
  EXPECT_TRUE(share.isConnected(kits::kShareTypeWeixiSession));
  EXPECT_TRUE(share.isConnected(kits::kShareTypeWeixiTimeline));
  // Resets again so later tests do not start connected.
  share.reset();
  Application::shared().reset();
}

TEST_F(VTBaseViewControllerTest, LoadingOverlaysStackAndHideNewestFirst) {
  auto screen = start(std::make_shared<PlainScreen>());
  // Hiding with nothing shown is a no-op.
  screen->hideLoadingText();  // nothing shown: nothing happens
  EXPECT_TRUE(screen->huds().empty());

  screen->showLoadingWithText("正在加载...");
  screen->showLoadingWithText(std::nullopt);
  ASSERT_EQ(screen->huds().size(), 2u);
  auto first = screen->huds()[0], second = screen->huds()[1];
  for (auto& hud : {first, second}) {
    EXPECT_EQ(hud->superview(), screen->view().get());
    EXPECT_EQ(hud->mode(), ProgressOverlayMode::CustomView);
    auto spinner = std::dynamic_pointer_cast<ImageView>(hud->customView());
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->frame().size, (Size{47, 47}));
    EXPECT_EQ(spinner->image()->name(), "loading");
    // One full turn every 0.5 s, cumulative and never removed, so the spinner keeps turning for as
    // long as the overlay is shown.
    const LayerAnimation* turn = spinner->layer().animationForKey("rotationAnimation");
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->keyPath, "transform.rotation.z");
    EXPECT_DOUBLE_EQ(*turn->byValue, 2 * M_PI);
    EXPECT_DOUBLE_EQ(turn->duration, 0.5);
    EXPECT_TRUE(turn->cumulative);
    EXPECT_FALSE(turn->removedOnCompletion);
  }
  EXPECT_EQ(first->labelText(), "正在加载...");
  EXPECT_EQ(second->labelText(), "");
  driver->advance(0.5);
  EXPECT_TRUE(driver->findByText("正在加载..."));
  // The box grows to its label: the whole text shows, nothing is cut to an ellipsis.
  for (const std::string text : {"正在加载...", "正在支付..."}) {
    screen->showLoadingWithText(text);
    driver->advance(0.5);
    auto label = std::dynamic_pointer_cast<Label>(driver->findByText(text));
    ASSERT_TRUE(label) << text;
    rg::render::TextStyle drawn;
    drawn.fontSize = label->font().pointSize;
    drawn.bold = label->font().bold;
    EXPECT_GE(label->frame().width(), rg::render::measureText(text, drawn, 0).width) << text;
    EXPECT_GE(label->superview()->bounds().width(), label->frame().maxX()) << text;
    screen->hideLoadingText();
    driver->advance(0.5);
  }

  // Removes only the newest overlay, the second, so the first remains.
  screen->hideLoadingText();
  driver->advance(0.5);
  ASSERT_EQ(screen->huds().size(), 1u);
  EXPECT_EQ(screen->huds()[0], first);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(first->superview(), screen->view().get());
  // Still turning long after it was shown.
  driver->advance(30);
  EXPECT_TRUE(std::dynamic_pointer_cast<ImageView>(first->customView())
                  ->layer()
                  .animationForKey("rotationAnimation"));

  // The first call removes the remaining overlay; the second finds none and does nothing.
  screen->hideLoadingText();
  screen->hideLoadingText();
  driver->advance(0.5);
  EXPECT_TRUE(screen->huds().empty());
  EXPECT_EQ(first->superview(), nullptr);
}

TEST_F(VTBaseViewControllerTest, ToastStaysOneAndAHalfSecondsOnTheWindowEvenAfterTheScreenGoes) {
  auto root = start(std::make_shared<PlainScreen>());
  auto screen = std::make_shared<PlainScreen>();
  section()->pushViewController(screen, false);
  driver->settle();

  screen->showTitleText(std::nullopt, "已保存");
  auto detailOnly = screen->hud();
  ASSERT_TRUE(detailOnly);
  EXPECT_EQ(detailOnly->superview(), driver->window().get());
  EXPECT_EQ(detailOnly->mode(), ProgressOverlayMode::Text);
  EXPECT_EQ(detailOnly->labelText(), "");
  EXPECT_EQ(detailOnly->detailsLabelText(), "已保存");
  // A detail-only toast uses 15-point detail text; a titled one uses a 17-point title.
  EXPECT_EQ(detailOnly->detailsLabelFont().pointSize, 15);

  screen->showTitleText("提示", "网络不给力");
  auto titled = screen->hud();
  ASSERT_NE(titled, detailOnly);  // each call makes a new one
  EXPECT_EQ(titled->labelText(), "提示");
  EXPECT_EQ(titled->labelFont().pointSize, 17);

  // Pops the screen that made the toasts. They stay, because they live on the window.
  screen->goBack();
  // Still shown at 1.4 s; at 1.9 s, after 1.5 s plus the fade, both toasts are gone.
  driver->advance(1.4);
  EXPECT_TRUE(driver->findByText("网络不给力"));
  EXPECT_EQ(titled->superview(), driver->window().get());
  driver->advance(0.5);  // 1.5 s, then the fade
  EXPECT_EQ(titled->superview(), nullptr);
  EXPECT_EQ(detailOnly->superview(), nullptr);
  EXPECT_FALSE(driver->findByText("网络不给力"));
  EXPECT_EQ(section()->topViewController(), root);
}

TEST_F(VTBaseViewControllerTest, ShowTextIsATextToastOnTheWindowForSixTenthsOfASecond) {
  start(std::make_shared<PlainScreen>());
  // A free function, not the screen's toast. It hides after 0.6 s and is removed after the fade.
  auto toast = showText("已复制到剪贴板");
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->superview(), driver->window().get());
  EXPECT_EQ(toast->mode(), ProgressOverlayMode::Text);
  EXPECT_EQ(toast->labelText(), "已复制到剪贴板");
  EXPECT_EQ(toast->detailsLabelText(), "");
  EXPECT_TRUE(toast->removeFromSuperViewOnHide());
  driver->advance(0.55);
  EXPECT_TRUE(toast->isShowing());
  EXPECT_TRUE(driver->findByText("已复制到剪贴板"));
  driver->advance(0.1);  // 0.6 s: hidden
  EXPECT_FALSE(toast->isShowing());
  driver->advance(ProgressOverlay::kFadeDuration);
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_FALSE(driver->findByText("已复制到剪贴板"));
}

TEST_F(VTBaseViewControllerTest, TheEmptyScreenClassIsAPlainScreen) {
  auto root = start(std::make_shared<PlainScreen>());
  auto plain = std::make_shared<VTViewController>();
  // Pushed as a plain ViewController. The checks below show that none of the base's pieces appear.
  std::shared_ptr<ViewController> asScreen = plain;  // a platform screen, nothing added
  section()->pushViewController(asScreen, false);
  driver->settle();
  EXPECT_EQ(section()->topViewController(), asScreen);
  EXPECT_TRUE(plain->isViewLoaded());
  EXPECT_TRUE(plain->view()->window());
  EXPECT_TRUE(plain->view()->subviews().empty());  // no background, bar pieces or overlays
  EXPECT_FALSE(plain->navigationItem().titleView());
  section()->popViewControllerAnimated(false);
  driver->settle();
  EXPECT_EQ(section()->topViewController(), root);
}

TEST_F(VTBaseViewControllerTest, ReloadViewReusesItselfAndOnlyAHandlerMakesATapCount) {
  auto screen = start(std::make_shared<PlainScreen>());
  // 320x300 at y 100. Centres inside the view are (160, 150).
  Rect frame{0, 100, 320, 300};
  int handled = 0;
  screen->showReloadDataViewWithFrame(frame, Color::white(), nullptr, true, [&] { ++handled; });
  auto reload = screen->reloadView();
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->superview(), screen->view().get());
  EXPECT_EQ(reload->frame(), frame);
  auto picture = std::dynamic_pointer_cast<ImageView>(reload->subviews().at(0));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image()->name(), "reload_data");
  // The failed picture is 111x73 at (105, 95).
  EXPECT_EQ(picture->frame(), (Rect{160 - 55, 150 - 55, 111, 73}));

  // Shown again: the same view, the new pieces on top; its button has no handler.
  screen->showReloadDataViewWithFrame(frame, std::nullopt, Image::named("DefaultBanner"), false,
                                      nullptr);
  ASSERT_EQ(screen->reloadView(), reload);
  EXPECT_EQ(reload->backgroundColor(), Color::clear());
  // 2 pieces from the first show plus backdrop, picture and button from the second: 5 subviews.
  ASSERT_EQ(reload->subviews().size(), 5u);
  auto backdrop = std::dynamic_pointer_cast<ImageView>(reload->subviews()[2]);
  ASSERT_TRUE(backdrop);
  EXPECT_EQ(backdrop->image()->name(), "DefaultBanner");
  EXPECT_EQ(backdrop->frame(), (Rect{0, 0, 320, 300}));  // fills the reload view
  auto empty = std::dynamic_pointer_cast<ImageView>(reload->subviews()[3]);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->image()->name(), "Refresh_without_data");
  // The empty-list picture is 169x24 at (80, 105).
  EXPECT_EQ(empty->frame(), (Rect{160 - 80, 150 - 45, 169, 24}));
  // (160, 250) lies inside the reload view, which spans y 100 to 400. The covering button takes
  // the tap, finds no handler and does nothing.
  ASSERT_TRUE(driver->tapAt({160, 250}));
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(screen->reloadView(), reload);
  EXPECT_TRUE(driver->isVisible(reload.get()));

  screen->hideReloadDataView();
  EXPECT_FALSE(screen->reloadView());
  EXPECT_EQ(reload->superview(), nullptr);

  // hideReloadDataView cleared the view, so this call makes a new one.
  screen->showReloadDataViewWithFrame(frame, std::nullopt, nullptr, true, [&] { ++handled; });
  reload = screen->reloadView();
  ASSERT_TRUE(driver->tapAt({160, 250}));
  // The handler ran once, after the view was hidden and cleared.
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(screen->reloadView());
  EXPECT_EQ(reload->superview(), nullptr);
}

TEST_F(VTBaseViewControllerTest, SegueParametersBecomeTheDestinationsProperties) {
  auto source = std::dynamic_pointer_cast<PlainScreen>(
      Storyboard::storyboardWithName("BaseTest")
          ->instantiateViewControllerWithIdentifier("source"));
  start(source);

  // "unknown" is kept in `ext` (size 3) but sets nothing, because PlainScreen never declared it.
  source->performSegue("toDest", ValueDict{{"cinemaId", "1001"}, {"count", 3}, {"unknown", "x"}});
  driver->advance(0.5);
  auto dest = std::dynamic_pointer_cast<PlainScreen>(section()->topViewController());
  ASSERT_TRUE(dest && dest != source);
  ASSERT_TRUE(dest->ext());
  EXPECT_EQ(dest->ext()->size(), 3u);
  EXPECT_EQ(dest->cinemaId, "1001");
  EXPECT_EQ(dest->count, 3);
  EXPECT_TRUE(source->identityDictionary().count("toDest"));
  EXPECT_TRUE(dest->navigationItem().leftBarButtonItem());
  dest->goBack();
  driver->advance(0.5);

  // The same identifier again replaces what was kept.
  source->performSegue("toDest", ValueDict{{"cinemaId", "2002"}});
  driver->advance(0.5);
  dest = std::dynamic_pointer_cast<PlainScreen>(section()->topViewController());
  ASSERT_TRUE(dest);
  EXPECT_EQ(dest->cinemaId, "2002");
  // A new destination instance and a dictionary without count leave count at its default 0.
  EXPECT_EQ(dest->count, 0);
  EXPECT_EQ(source->identityDictionary().at("toDest").size(), 1u);
  dest->goBack();
  driver->advance(0.5);

  // A segue without kept parameters hands over nothing.
  source->performSegueWithIdentifier("toOther");
  driver->advance(0.5);
  auto other = std::dynamic_pointer_cast<PlainScreen>(section()->topViewController());
  ASSERT_TRUE(other && other != source);
  EXPECT_FALSE(other->ext());
  EXPECT_EQ(other->cinemaId, "");
}

TEST_F(VTBaseViewControllerTest, KeyboardLiftsTheFocusedFieldAndLetsTheViewBackDown) {
  auto form = start(std::make_shared<FormScreen>());
  driver->advance(0.5);
  // The layout the numbers below rest on.
  ASSERT_EQ(form->bottom->convertRectToView(form->bottom->bounds(), nullptr).origin.y, 400);

  // The toolbar moving while the keyboard is down does nothing.
  form->scroller->setContentOffset({0, 50});
  // The keyboard is not shown yet, so moving the toolbar must leave the offset alone.
  form->selectedField(*form->keyboardControls(), form->top.get(),
                      KeyboardControlsDirection::Previous);
  EXPECT_EQ(form->scroller->contentOffset().y, 50);
  form->scroller->setContentOffset({0, 0});

  // Tinted by viewWillAppear, since the fields came after the base viewDidLoad.
  EXPECT_EQ(form->bottom->tintColor(), Color::rgb(70, 130, 180));

  ASSERT_TRUE(driver->tap(form->bottom));
  driver->advance(0.5);
  ASSERT_TRUE(form->kbNotification());
  EXPECT_EQ(form->keyboardControls()->activeField(), form->bottom);
  // Bottom at 430 in the window, the keyboard 216 of 568 with the toolbar's 44 on it: lifted to
  // 10 points above the toolbar.
  EXPECT_EQ(form->scroller->contentOffset().y, 430 - (568 - 216 - 44 - 10));

  // Up to the top field: the view goes back down, but never below 0.
  ASSERT_TRUE(form->keyboardControls()->selectPrevious());
  driver->advance(0.5);
  EXPECT_EQ(form->keyboardControls()->activeField(), form->top);
  // Lifting the top field would give a negative offset, so the lift clamps it to 0.
  EXPECT_EQ(form->scroller->contentOffset().y, 0);

  form->keyboardControls()->done();
  driver->advance(0.5);
  EXPECT_FALSE(Keyboard::shared().isVisible());
  // done resigns the field, the keyboard hides and the kept notification is cleared.
  EXPECT_FALSE(form->kbNotification());
  EXPECT_EQ(form->scroller->contentOffset().y, 0);
}

TEST_F(VTBaseViewControllerTest, PullToRefreshEndsAfterThreeSecondsInTheBase) {
  auto list = start(std::make_shared<ListScreen>());
  auto control = list->refreshControl();
  ASSERT_TRUE(control);
  EXPECT_EQ(control->superview(), list->table_.get());
  EXPECT_EQ(control->indicatorStyle(), ActivityIndicatorStyle::White);
  // Pulls the table down 120 points, enough to start refreshing.
  driver->scroll(list->table_, {0, 120});
  EXPECT_TRUE(control->isRefreshing());
  // At 2.9 s it is still refreshing; by 3.1 s the base has ended it.
  driver->advance(2.9);
  EXPECT_TRUE(control->isRefreshing());
  driver->advance(0.2);
  EXPECT_FALSE(control->isRefreshing());
}

TEST_F(VTBaseViewControllerTest, PresentsOverEverythingFromTheMainScreen) {
  auto screen = start(std::make_shared<PlainScreen>());
  auto modal = std::make_shared<PlainScreen>();
  int completed = 0;
  screen->mainViewPresentViewController(modal, false, [&] { ++completed; });
  auto rootNav = main->navigationControllerPtr();
  auto presented =
      std::dynamic_pointer_cast<NavigationController>(rootNav->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->viewControllers().front(), modal);
  // The background comes from configureNavigationController.
  EXPECT_EQ(presented->navigationBar()->backgroundImage()->name(), "DefaultNarBackground128");
  EXPECT_EQ(presented->view()->backgroundColor(), Color::clear());
  // The animated argument was false, yet completion has not run, because the presentation is
  // always animated.
  EXPECT_EQ(completed, 0);  // animated whatever was asked
  driver->advance(0.5);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(driver->visibleScreen(), modal);

  // Dismissing from the presented screen takes down the navigation controller it sits in.
  modal->dismissViewControllerMainViewAnimated(false, [&] { ++completed; });
  driver->advance(0.5);
  EXPECT_EQ(completed, 2);
  EXPECT_FALSE(rootNav->presentedViewController());
}

// The banner, answered by a scripted phone service.
class BannerTest : public VTBaseViewControllerTest {
 protected:
  void SetUp() override {
    VTBaseViewControllerTest::SetUp();
    // Every request in these tests goes to the scripted transport, and the city is fixed for the
    // request body.
    net::HttpClient::shared().setTransport(transport);
    VTGlobal::setCurrentCity(std::string("广州"));
  }
  std::string phoneUrl() const {
    return VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE");
  }
  // Until the transport has answered `count` requests and everything those answers set off (the
  // handlers, picture fetches) has run: what a dropped answer would have done has been done.
  bool handled(size_t count) {
    // Waits until `count` answers are in and no background or main-loop work is left, so
    // everything an answer sets off has had its chance to run.
    return driver->runUntil("the transport's answers handled", [&] {
      return transport->answeredCount() >= count && globalWorkUnderWay() == 0 &&
             RunLoop::main().pendingTaskCount() == 0;
    });
  }
  std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
};

// Of three events, the first and third carry a banner link and the second does not, so two pages
// are expected.
TEST_F(BannerTest, PagesForEventsWithABannerPictureOpenTheirDetail) {
  std::string events =
      "<activities><list>"
      "<single title=\"一\"><pictureLinks><link "
      "type=\"ATVT_640x88\">http://127.0.0.1:9/one.png</link>"
      "<link type=\"mobile_640x260\">http://127.0.0.1:9/big.png</link></pictureLinks></single>"
      "<single title=\"二\"><pictureLinks><link "
      "type=\"mobile_640x260\">http://127.0.0.1:9/two.png</link>"
      "</pictureLinks></single>"
      "<single title=\"三\"><pictureLinks><link "
      "type=\"ATVT_640x88\">http://127.0.0.1:9/old.png</link>"
      "<link type=\"ATVT_640x88\">http://127.0.0.1:9/gone.png</link></pictureLinks></single>"
      "</list></activities>";
  transport->answer(phoneUrl(), FakeHttpTransport::ok(phoneAnswer("qryCinemaAtivity", events),
                                                      "text/xml; charset=utf-8"));
  transport->answer("http://127.0.0.1:9/one.png",
                    FakeHttpTransport::ok(readResource("pictures/ADCloseButton@2x"), "image/png"));
  // The third event's last banner link fails, so that page falls back to the default banner.
  transport->answer("http://127.0.0.1:9/gone.png", FakeHttpTransport::withStatus(404));

  auto list = start(std::make_shared<ListScreen>());
  list->addADViewAtTableView(list->table_);
  ASSERT_TRUE(
      RunLoop::main().runUntil([&] { return list->table_->tableHeaderView() != nullptr; }, 10));
  auto body = transport->requests().front().body;
  // The request body carries the search key and the current city.
  EXPECT_NE(body.find("L;O"), std::string::npos);
  EXPECT_NE(body.find("广州;N"), std::string::npos);

  auto header = list->table_->tableHeaderView();
  EXPECT_EQ(header->frame(), (Rect{0, 0, 320, 50}));
  auto pager = std::dynamic_pointer_cast<ScrollView>(header->subviews().at(0));
  ASSERT_TRUE(pager);
  EXPECT_TRUE(pager->isPagingEnabled());
  // Two pages of 320 points each give a content width of 640.
  EXPECT_EQ(pager->contentSize(), (Size{640, 50}));
  ASSERT_EQ(pager->subviews().size(), 2u);
  auto first = std::dynamic_pointer_cast<Button>(pager->subviews()[0]);
  auto second = std::dynamic_pointer_cast<Button>(pager->subviews()[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->frame(), (Rect{0, 0, 320, 50}));
  EXPECT_EQ(second->frame(), (Rect{320, 0, 320, 50}));
  // The fetched picture, not one of the bundle's.
  EXPECT_EQ(first->currentBackgroundImage()->bitmap()->width,
            Image::named("ADCloseButton")->bitmap()->width);
  EXPECT_EQ(first->currentBackgroundImage()->name(), "");
  EXPECT_EQ(second->currentBackgroundImage()->name(), "DefaultBanner");  // the last link failed
  std::vector<std::string> fetched;
  for (const auto& r : transport->requests()) fetched.push_back(r.url);
  // Only the last banner link of an event is fetched: gone.png once, old.png never. two.png has no
  // banner link and is never fetched.
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "http://127.0.0.1:9/gone.png"), 1);
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "http://127.0.0.1:9/old.png"), 0);
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "http://127.0.0.1:9/two.png"), 0);

  ASSERT_TRUE(driver->tap(first));
  driver->advance(0.5);
  auto detail = std::dynamic_pointer_cast<EventScreen>(section()->topViewController());
  ASSERT_TRUE(detail);
  ASSERT_TRUE(detail->event);
  EXPECT_EQ(detail->event->attributeForName("title"), "一");
  detail->navigationController()->popViewControllerAnimated(false);
  driver->settle();

  auto close = std::dynamic_pointer_cast<Button>(header->subviews().at(1));
  ASSERT_TRUE(close);
  // The close button sits 31 points from the right edge: 320 - 31 = 289.
  EXPECT_EQ(close->frame(), (Rect{320 - 31, 5, 26, 26}));
  EXPECT_EQ(close->currentBackgroundImage()->name(), "ADCloseButton");
  ASSERT_TRUE(driver->tap(close));
  // Tapping close removes the header at once.
  EXPECT_FALSE(list->table_->tableHeaderView());
}

TEST_F(BannerTest, ALateAnswerForAnEarlierBannerIsDropped) {
  auto events = [](const std::string& picture) {
    return phoneAnswer("qryCinemaAtivity",
                       "<activities><list><single title=\"" + picture +
                           "\"><pictureLinks><link type=\"ATVT_640x88\">http://127.0.0.1:9/" +
                           picture + "</link></pictureLinks></single></list></activities>");
  };
  // The first request is held, so its answer arrives after the city has changed.
  transport->answer(phoneUrl(), FakeHttpTransport::heldAnswer(
                                    FakeHttpTransport::ok(events("old.png"), "text/xml")));
  transport->answer(phoneUrl(), FakeHttpTransport::ok(events("new.png"), "text/xml"));
  auto list = start(std::make_shared<ListScreen>());
  list->addADViewAtTableView(list->table_);
  ASSERT_TRUE(transport->waitUntilHeld(1));
  VTGlobal::setCurrentCity(std::string("北京"));
  // Builds the banner again for the new city. Its answer is the second scripted one.
  list->addADViewAtTableView(list->table_);
  ASSERT_TRUE(
      RunLoop::main().runUntil([&] { return list->table_->tableHeaderView() != nullptr; }, 10));
  auto header = list->table_->tableHeaderView();
  transport->release();
  // The late answer, the new one and the new one's picture.
  ASSERT_TRUE(handled(3));
  // The held answer neither replaced the header nor fetched its picture.
  EXPECT_EQ(list->table_->tableHeaderView(), header);
  for (const auto& r : transport->requests()) EXPECT_NE(r.url, "http://127.0.0.1:9/old.png");
  ASSERT_GE(transport->requests().size(), 2u);
  // The second request carries the new city.
  EXPECT_NE(transport->requests()[1].body.find("北京;N"), std::string::npos);
}

TEST_F(BannerTest, NoHeaderWithoutBannerPicturesOrOnAFailedAnswer) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"no event with a banner picture",
       phoneAnswer("qryCinemaAtivity",
                   "<activities><list><single><pictureLinks><link "
                   "type=\"mobile_640x260\">http://127.0.0.1:9/x.png"
                   "</link></pictureLinks></single></list></activities>")},
      {"no events", phoneAnswer("qryCinemaAtivity", "<activities><list/></activities>")},
      {"refused", phoneAnswer("qryCinemaAtivity", "", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh transport and screen, so request counts start at zero.
    transport->reset();
    transport->answer(phoneUrl(), FakeHttpTransport::ok(c.body, "text/xml; charset=utf-8"));
    auto list = start(std::make_shared<ListScreen>());
    // A header is already present, which shows that addADViewAtTableView clears it.
    list->table_->setTableHeaderView(View::make(Rect{0, 0, 320, 10}));
    list->addADViewAtTableView(list->table_);
    EXPECT_FALSE(list->table_->tableHeaderView());  // cleared at once
    ASSERT_TRUE(handled(1));
    EXPECT_FALSE(list->table_->tableHeaderView());
    // Only the events request was made.
    EXPECT_EQ(transport->requestCount(), 1u);  // no picture fetched
  }
}

// The banner against the sandbox's own events for the current city.
TEST_F(VTBaseViewControllerTest, BannerFollowsTheSandboxsEvents) {
  auto sandbox = sandbox::testing::startSandbox(root);
  ASSERT_TRUE(sandbox);
  auto redirect = sandbox::testing::redirectTo(*sandbox);
  VTGlobal::setCurrentCity(std::string("广州"));

  // What the sandbox lists for the city, read independently of the screen.
  std::shared_ptr<VTXMLDocument> answer;
  bool answered = false;
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(
          "qryCinemaAtivity", {{"searchKey", "L;O"}, {"searchValue", "广州;N"}}),
      [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        EXPECT_FALSE(error) << (error ? error->description : "");
        answer = doc;
        answered = true;
      });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }, 30));
  ASSERT_TRUE(answer);
  auto events = answer->valueForKeyPath("activities.list.single[]").asList();
  ASSERT_TRUE(events && !events->empty()) << "the sandbox has events in 广州";
  size_t expectedPages = 0;
  // Counts the events that have at least one banner link; each gives one page.
  for (const auto& e : *events) {
    auto links = e->valueForKeyPath("pictureLinks.link[]").asList();
    if (links && std::any_of(links->begin(), links->end(), [](const auto& l) {
          return l->attributeForName("type") == "ATVT_640x88";
        }))
      ++expectedPages;
  }

  ASSERT_GT(expectedPages, 0u) << "the sandbox's events carry banner pictures";

  auto list = start(std::make_shared<ListScreen>());
  size_t before = redirect->urls().size();
  list->addADViewAtTableView(list->table_);
  // Waits for the events request plus one picture fetch per page through the redirect.
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return redirect->urls().size() >= before + 1 + expectedPages; }, 30));
  RunLoop::main().runUntil([&] { return list->table_->tableHeaderView() != nullptr; }, 30);
  auto header = list->table_->tableHeaderView();
  ASSERT_TRUE(header);
  auto pager = std::dynamic_pointer_cast<ScrollView>(header->subviews().at(0));
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->subviews().size(), expectedPages);
  // Tears down in the fixture's order: screens, then transport, then the sandbox.
  driver.reset();
  net::HttpClient::shared().setTransport(nullptr);
  sandbox->stop();
}

}  // namespace
