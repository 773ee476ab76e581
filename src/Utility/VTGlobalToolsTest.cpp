#include "src/Utility/VTGlobalTools.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/TextMeasure.h"

namespace {

TEST(VTGlobalTools, MeasuresWrappedText) {
  rg::RunLoop::main();
  const std::string shortText = "一行";
  const std::string longText(300, 'w');
  const rg::Font font = rg::Font::systemFont(15);
  double line = rg::textmeasure::lineHeight(font);

  auto label = std::make_shared<rg::Label>();
  label->setFont(font);
  label->setFrame({{0, 0}, {300, 20}});
  label->setText(shortText);
  double one = VTGlobalTools::labelHeightForLabel(*label);
  label->setText(std::string(60, 'w') + " " + std::string(60, 'w'));
  double more = VTGlobalTools::labelHeightForLabel(*label);
  EXPECT_GT(one, 0);
  EXPECT_GT(more, one);  // wraps within 300 - 80 points

  auto view = std::make_shared<rg::TextView>(rg::Rect{{0, 0}, {280, 40}});
  view->setFont(font);
  view->setText(shortText);
  // The extra line break and space add one line.
  EXPECT_NEAR(VTGlobalTools::textViewHeightForTextView(*view), 2 * line, line / 2);

  EXPECT_GT(VTGlobalTools::textViewHeightForAttributedText(shortText, 280), 16);  // insets included
  EXPECT_GT(VTGlobalTools::textViewHeightForAttributedText("a b c d e f g h i j k l m n o p q r s t u v w x y z", 60),
            VTGlobalTools::textViewHeightForAttributedText("a", 60));

  rg::Size bounded = VTGlobalTools::text(longText, font, {100, line * 2.5});
  EXPECT_LE(bounded.height, line * 2.5);
  EXPECT_LE(bounded.width, 100);
}

}  // namespace
