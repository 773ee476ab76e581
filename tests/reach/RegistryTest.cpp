// Every identifier of every storyboard registered at start-up makes its real screen: a class of
// its own named as the identifier (the section navigation controllers around their root screens),
// never the stand-in placeholder.
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/testing/VTPlaceholderViewController.h"
#include "src/app/VTAppStoryboards.h"
#include "tests/reach/ReachTestSupport.h"

using namespace rg;

namespace {

TEST(StoryboardRegistry, EveryIdentifierMakesItsOwnScreen) {
  Storyboard::resetRegistry();
  VTRegisterStoryboards();
  const auto names = Storyboard::storyboardNames();
  // The nine storyboards the screens are laid out in.
  EXPECT_EQ(names, (std::vector<std::string>{"Main", "VTCinemaStoryboard", "VTFilmStoryboard",
                                             "VTGoodsStoryboard", "VTMemberCardStoryboard",
                                             "VTMoreStoryboard", "VTTheaterStoryboard",
                                             "VTTicketingStoryboard", "VTUserStoryboard"}));
  size_t screens = 0;
  for (const auto& name : names) {
    Storyboard* board = Storyboard::storyboardWithName(name);
    ASSERT_TRUE(board);
    for (const auto& id : board->identifiers()) {
      SCOPED_TRACE(name + " / " + id);
      auto screen = board->instantiateViewControllerWithIdentifier(id);
      ASSERT_TRUE(screen);
      ++screens;
      EXPECT_FALSE(std::dynamic_pointer_cast<VTPlaceholderViewController>(screen));
      EXPECT_EQ(screen->storyboardIdentifier(), id);
      if (auto nav = std::dynamic_pointer_cast<NavigationController>(screen)) {
        // A section's (or the window's) navigation controller around a real root screen.
        ASSERT_EQ(nav->viewControllers().size(), 1u);
        const auto& rootScreen = nav->viewControllers().front();
        EXPECT_FALSE(std::dynamic_pointer_cast<VTPlaceholderViewController>(rootScreen));
        EXPECT_EQ(reach::className(*rootScreen), rootScreen->storyboardIdentifier());
        EXPECT_TRUE(id == "VTNavigationController" || id == "VTRootNavigationController") << id;
      } else {
        EXPECT_EQ(reach::className(*screen), id);
      }
    }
    if (!board->initialIdentifier().empty()) {
      EXPECT_TRUE(board->hasScreen(board->initialIdentifier())) << name;
    }
  }
  EXPECT_GE(screens, 70u);
  Storyboard::resetRegistry();
}

}  // namespace
