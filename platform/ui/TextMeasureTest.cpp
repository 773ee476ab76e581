/*
 * Checks text measurement against pango's fonts: widths grow with glyph count and point size,
 * wrapping at a width gives about one line height per wrapped line, and shrink-to-fit stops at the
 * minimum size. Label is checked too, to show that its shrinking and sizeToFit follow the same
 * measurements.
 */
#include "platform/ui/TextMeasure.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"

namespace rg {
namespace {

TEST(TextMeasureTest, WidthGrowsWithTextAndFontSize) {
  double one = textmeasure::singleLine("选座", Font::systemFont(14)).width;
  double two = textmeasure::singleLine("选座购票", Font::systemFont(14)).width;
  double big = textmeasure::singleLine("选座", Font::systemFont(28)).width;
  EXPECT_GT(one, 20);  // two CJK glyphs at 14 points are about 28 points wide
  EXPECT_LT(one, 36);
  // Four glyphs should measure about twice two glyphs, and twice the point size about twice the
  // width; 2 points of tolerance allow for rounding in pango units.
  EXPECT_NEAR(two, 2 * one, 2);
  EXPECT_NEAR(big, 2 * one, 2);
  EXPECT_GT(textmeasure::singleLine("选座", Font::boldSystemFont(14)).width, one - 0.01);
}

TEST(TextMeasureTest, WrappedHeightCountsLinesAtTheWidth) {
  Font f = Font::systemFont(12);
  double line = textmeasure::lineHeight(f);
  std::string text = "这是一段需要在一百五十点宽度内换行显示的较长文字说明";
  Size oneLine = textmeasure::singleLine(text, f);
  Size wrapped = textmeasure::wrapped(text, f, 150);
  EXPECT_GT(oneLine.width, 150);
  EXPECT_LE(wrapped.width, 150);
  // The expected line count is the one-line width over 150, rounded up; the tolerance of just over
  // one line allows word-char wrapping to break before a line is full.
  EXPECT_NEAR(wrapped.height / line, std::ceil(oneLine.width / 150), 1.01);
  EXPECT_NEAR(textmeasure::wrapped(text, f, 150, 2).height, 2 * line, 1);
}

TEST(TextMeasureTest, ShrinkToFitStopsAtTheMinimumSize) {
  Font f = Font::systemFont(17);
  std::string text = "影院名称很长很长很长";
  double fit = textmeasure::fittingFontSize(text, f, 100, 8);
  EXPECT_LT(fit, 17);
  EXPECT_LE(textmeasure::singleLine(text, f.withSize(fit)).width, 100);
  // At a width of 5 nothing fits even at size 8, so the minimum itself comes back.
  EXPECT_EQ(textmeasure::fittingFontSize(text, f, 5, 8), 8);

  Label label(Rect{0, 0, 100, 20});
  label.setText(text);
  label.setFont(f);
  EXPECT_EQ(label.displayFont().pointSize, 17);  // no shrinking unless asked
  label.setAdjustsFontSizeToFitWidth(true);
  label.setMinimumFontSize(8);
  EXPECT_DOUBLE_EQ(label.displayFont().pointSize, fit);
}

TEST(TextMeasureTest, LabelSizeToFitUsesOneLineOrWrapsWhenLinesAreZero) {
  Label label(Rect{0, 0, 150, 10});
  label.setFont(Font::systemFont(12));
  label.setText("这是一段需要在一百五十点宽度内换行显示的较长文字说明");
  Size single = label.sizeThatFits({150, 1000});
  EXPECT_GT(single.width, 150);
  label.setNumberOfLines(0);
  label.sizeToFit();
  EXPECT_LE(label.frame().width(), 150);
  EXPECT_GT(label.frame().height(), single.height * 1.5);
}

}  // namespace
}  // namespace rg
