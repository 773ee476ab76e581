/*
 * Exercises Button's per-state values and layout, and Control's target-action dispatch, through a
 * test UIDriver window. The tap tests share a fixture that puts one titled button in the window,
 * with a TouchUpInside action that counts taps and checks the sender. They then tap by text, by
 * view or at a point to see which covering views let the touch reach the button.
 */
#include "platform/ui/Control.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

// A value set only for the normal state stands in for any state without its own. While disabled,
// the title falls back to the normal one, but the colour is the disabled one.
TEST(ButtonTest, PerStateValuesFallBackToNormal) {
  Button b(Rect{0, 0, 100, 40});
  b.setTitle("购票");
  b.setTitle("已选", ControlStateSelected);
  b.setTitleColor(Color::white());
  b.setTitleColor(Color::lightGray(), ControlStateDisabled);
  auto normalBg = Image::filled({10, 10}, 1, 0xff000000u),
       selectedBg = Image::filled({10, 10}, 1, 0xffffffffu);
  b.setBackgroundImage(normalBg);
  b.setBackgroundImage(selectedBg, ControlStateSelected);
  EXPECT_EQ(b.currentTitle(), "购票");
  EXPECT_EQ(b.currentBackgroundImage(), normalBg);
  b.setSelected(true);
  EXPECT_EQ(b.currentTitle(), "已选");
  EXPECT_EQ(b.currentBackgroundImage(), selectedBg);
  EXPECT_EQ(b.titleLabel()->text(), "已选");  // what is drawn follows the state
  EXPECT_EQ(b.backgroundImageView()->image(), selectedBg);
  b.setSelected(false);
  b.setEnabled(false);
  EXPECT_EQ(b.currentTitle(), "购票");
  EXPECT_EQ(b.currentTitleColor(), Color::lightGray());
  // Highlighted never got a colour of its own, so the lookup returns the normal white.
  EXPECT_EQ(b.titleColorForState(ControlStateHighlighted), Color::white());
  // Clearing the selected image with nullptr makes the selected state fall back to the normal
  // background again.
  b.setBackgroundImage(nullptr, ControlStateSelected);
  b.setEnabled(true);
  b.setSelected(true);
  EXPECT_EQ(b.currentBackgroundImage(), normalBg);
}

TEST(ButtonTest, ImageAndTitleAreLaidOutByAlignmentAndInsets) {
  Button b(Rect{0, 0, 200, 44});
  b.setImage(Image::filled({20, 20}, 2, 0xff0000ffu));
  b.setTitle("影院");
  b.layoutIfNeeded();
  Rect image = b.imageView()->frame(), title = b.titleLabel()->frame();
  EXPECT_LT(image.maxX(), title.minX() + 0.01);
  // The midpoint of the image's left edge and the title's right edge lands on 100, half of the
  // 200-wide button, within 0.6.
  EXPECT_NEAR((image.minX() + title.maxX()) / 2, 100, 0.6);  // centred together
  b.setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  b.setImageEdgeInsets({0, 10, 0, 0});
  b.layoutIfNeeded();
  // With left alignment, the inset of 10 in the second place puts the image's left edge at x 10.
  EXPECT_EQ(b.imageView()->frame().minX(), 10);
}

class ControlTapTest : public ::testing::Test {
 protected:
  testing::UIDriver driver;
  // The frame spans x 20 to 140 and y 100 to 144, so the point (80, 122) used below lies inside
  // it.
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect{20, 100, 120, 44});
  int taps = 0;
  void SetUp() override {
    button->setTitle("确定");
    // The fixture is the target, and the action checks that the sender is the very shared pointer
    // held here.
    button->addTarget(
        this,
        [this](const std::shared_ptr<Control>& sender) {
          EXPECT_EQ(sender, button);
          ++taps;
        },
        ControlEventTouchUpInside);
    driver.window()->addSubview(button);
  }
};

TEST_F(ControlTapTest, SeveralTargetsRunInOrderAndCanBeRemoved) {
  std::vector<int> order;
  int other = 0;
  button->addTarget(
      &other, [&](auto&) { order.push_back(2); }, ControlEventTouchUpInside);
  button->addTarget(
      &other, [&](auto&) { order.push_back(1); }, ControlEventTouchDown);
  EXPECT_TRUE(driver.tapText("确定"));
  EXPECT_EQ(taps, 1);
  // The TouchDown action runs before the TouchUpInside ones, giving {1, 2}. removeTarget(&other)
  // then drops both of other's actions while the fixture's action stays.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  button->removeTarget(&other);
  EXPECT_TRUE(driver.tap(button));
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(ControlTapTest, DisabledHiddenOrCoveredButtonsCannotBeTapped) {
  button->setEnabled(false);
  EXPECT_FALSE(driver.tap(button));
  button->setEnabled(true);

  auto cover = View::make(Rect{0, 0, 320, 300});
  cover->setBackgroundColor(Color::white());
  driver.window()->addSubview(cover);
  EXPECT_FALSE(driver.tapAt({80, 122}));  // the opaque cover takes the touch
  EXPECT_EQ(taps, 0);

  cover->setHidden(true);
  EXPECT_TRUE(driver.tapAt({80, 122}));  // a hidden cover lets it through
  EXPECT_EQ(taps, 1);

  cover->setHidden(false);
  cover->setAlpha(0);
  EXPECT_TRUE(driver.tapAt({80, 122}));  // so does a fully transparent one
  EXPECT_EQ(taps, 2);

  auto label = std::make_shared<Label>(Rect{0, 0, 320, 300});  // labels take no touches
  label->setText("提示");
  driver.window()->addSubview(label);
  EXPECT_TRUE(driver.tapAt({80, 122}));
  EXPECT_EQ(taps, 3);

  button->setHidden(true);
  EXPECT_FALSE(driver.tap(button));
  EXPECT_EQ(taps, 3);
}

TEST_F(ControlTapTest, ATransparentFullScreenControlDismissesOnTap) {
  // A control covering the whole window bounds, added after the button, sits on top and takes the
  // first tap. Its action removes it from the window, so the second tap reaches the button.
  auto dismiss = std::make_shared<Control>(driver.window()->bounds());
  bool dismissed = false;
  dismiss->addTarget(
      this,
      [&](auto&) {
        dismissed = true;
        dismiss->removeFromSuperview();
      },
      ControlEventTouchUpInside);
  driver.window()->addSubview(dismiss);
  EXPECT_FALSE(driver.tap(button));  // covered by the clear control
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(dismiss->superview(), nullptr);
  EXPECT_TRUE(driver.tap(button));
}

}  // namespace
}  // namespace rg
