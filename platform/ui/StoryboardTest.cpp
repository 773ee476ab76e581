/*
 * Tests the storyboard registry and the segue and key-value paths that screens built from it go
 * through. Before each test the fixture resets the registry and defines two storyboards, with
 * GuideScreen registered in both. It resets the registry again afterwards, so no test sees
 * another's registrations. ListScreen records the segue, destination and sender handed to
 * prepareForSegue and can veto segues through allow. Segue tests advance the UI driver before
 * checking the navigation stack or the presented screen.
 */
#include "platform/ui/Storyboard.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/NavigationController.h"

namespace rg {
namespace {

class GuideScreen : public ViewController {
 public:
  GuideScreen() {
    // Key with both setter and getter; the setter converts through asBool, so the string "YES" in
    // the last test turns the flag on.
    defineProperty(
        "isAllowGoBack", [this](const Value& v) { allowGoBack = v.asBool(); },
        [this] { return Value(allowGoBack); });
    // Setter only, so reading cinemaName back yields a null Value, as the last test checks.
    defineProperty("cinemaName", [this](const Value& v) { cinemaName = v.asString(); });
  }
  bool allowGoBack = false;
  std::string cinemaName;
};

class ListScreen : public ViewController {
 public:
  std::string lastSegue;
  ViewControllerPtr lastDestination;
  Value lastSender;
  bool allow = true;
  void prepareForSegue(StoryboardSegue& segue, const Value& sender) override {
    lastSegue = segue.identifier;
    lastDestination = segue.destination;
    lastSender = sender;
    // Writes by key into the destination, so the push test finds the name on the pushed
    // GuideScreen.
    segue.destination->setValueForKey("cinemaName", "万达影城");
  }
  // Returning false refuses the segue; the modal test uses this to expect nothing presented.
  bool shouldPerformSegueWithIdentifier(const std::string&, const Value&) override { return allow; }
};

class StoryboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first because addScreen throws on a repeated identifier, so leftovers from an
    // earlier registration would break the calls below.
    Storyboard::resetRegistry();
    Storyboard::define("Main")
        .addScreen<ListScreen>("ListScreen")
        .addScreen<GuideScreen>("GuideScreen")
        .setInitial("ListScreen")
        .addSegue("ListScreen", "showGuide", "GuideScreen", SegueKind::Push)
        .addSegue("ListScreen", "presentGuide", "GuideScreen", SegueKind::Modal);
    // Same screen class under the same identifier in a second storyboard, the case the first test
    // covers.
    Storyboard::define("VTMoreStoryboard")
        .addScreen<GuideScreen>("GuideScreen")
        .setInitial("GuideScreen");
  }
  void TearDown() override { Storyboard::resetRegistry(); }
  testing::UIDriver driver;
};

TEST_F(StoryboardTest, InstantiatesByNameAndIdentifierAndTheSameClassInTwoStoryboards) {
  auto main = Storyboard::storyboardWithName("Main");
  ASSERT_NE(main, nullptr);
  auto list = std::dynamic_pointer_cast<ListScreen>(main->instantiateInitialViewController());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->storyboard(), main);
  auto a = main->instantiateViewControllerWithIdentifier("GuideScreen");
  auto b = Storyboard::storyboardWithName("VTMoreStoryboard")->instantiateInitialViewController();
  ASSERT_TRUE(std::dynamic_pointer_cast<GuideScreen>(a) &&
              std::dynamic_pointer_cast<GuideScreen>(b));
  EXPECT_NE(a, b);  // a fresh screen every time
  // Expected in map key order, not registration order.
  EXPECT_EQ(Storyboard::storyboardNames(), (std::vector<std::string>{"Main", "VTMoreStoryboard"}));
  EXPECT_EQ(main->identifiers(), (std::vector<std::string>{"GuideScreen", "ListScreen"}));
  EXPECT_EQ(main->initialIdentifier(), "ListScreen");
  EXPECT_EQ(b->storyboard()->name(), "VTMoreStoryboard");
  // Captures log output from here on, so the WARN lines of the two failed lookups below can be
  // checked.
  LogCapture log;
  EXPECT_EQ(main->instantiateViewControllerWithIdentifier("Nope"), nullptr);
  EXPECT_EQ(Storyboard::storyboardWithName("Nope"), nullptr);
  EXPECT_TRUE(log.contains("WARN"));
}

TEST_F(StoryboardTest, RegisteringAnIdentifierTwiceIsAnErrorAndKeepsTheFirst) {
  auto& main = Storyboard::define("Main");
  // addScreen throws only after emplace has failed, so the existing ListScreen factory stays, as
  // the next check shows.
  EXPECT_THROW(main.addScreen<GuideScreen>("ListScreen"), std::logic_error);
  EXPECT_TRUE(std::dynamic_pointer_cast<ListScreen>(
      main.instantiateViewControllerWithIdentifier("ListScreen")));
  // The same identifier in another storyboard is another screen.
  EXPECT_NO_THROW(Storyboard::define("VTMoreStoryboard").addScreen<ListScreen>("ListScreen"));
}

TEST_F(StoryboardTest, PushSegueRunsPrepareWithTheSenderAndPushes) {
  auto list = std::static_pointer_cast<ListScreen>(
      Storyboard::storyboardWithName("Main")->instantiateInitialViewController());
  auto nav = driver.startInNavigation(list);
  list->performSegueWithIdentifier("showGuide", Value(7));
  // Moves the driver's time forward 0.35 before the stack is read, so the push has had its
  // transition time.
  driver.advance(0.35);
  EXPECT_EQ(list->lastSegue, "showGuide");
  EXPECT_EQ(list->lastSender.asInt(), 7);
  // The list screen plus the destination built by the segue.
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->topViewController(), list->lastDestination);
  EXPECT_EQ(std::static_pointer_cast<GuideScreen>(list->lastDestination)->cinemaName, "万达影城");
}

TEST_F(StoryboardTest, ModalSegueAndRefusedOrUnknownSegues) {
  auto list = std::static_pointer_cast<ListScreen>(
      Storyboard::storyboardWithName("Main")->instantiateInitialViewController());
  driver.start(list);
  list->allow = false;
  list->performSegueWithIdentifier("presentGuide");
  // With allow false the segue is refused, so nothing is presented.
  EXPECT_EQ(list->presentedViewController(), nullptr);
  list->allow = true;
  LogCapture log;
  list->performSegueWithIdentifier("noSuchSegue");
  // An unknown segue identifier is logged with its name; the test goes on, so nothing is thrown.
  EXPECT_TRUE(log.contains("noSuchSegue"));
  list->performSegueWithIdentifier("presentGuide");
  driver.advance(0.4);
  // The destination handed to prepareForSegue is the very instance that gets presented.
  EXPECT_EQ(list->presentedViewController(), list->lastDestination);
}

TEST_F(StoryboardTest, PropertiesByKeyUseTheScreensTable) {
  // A plain stack object: the key table works without any storyboard.
  GuideScreen g;
  EXPECT_TRUE(g.setValueForKey("isAllowGoBack", Value("YES")));
  EXPECT_TRUE(g.allowGoBack);
  EXPECT_TRUE(g.valueForKey("isAllowGoBack").asBool());
  LogCapture log;
  // An undefined key returns false and logs its name instead of throwing.
  EXPECT_FALSE(g.setValueForKey("isShowMenu", true));
  EXPECT_TRUE(log.contains("isShowMenu"));
  EXPECT_TRUE(g.valueForKey("cinemaName").isNull());  // set-only key
}

}  // namespace
}  // namespace rg
