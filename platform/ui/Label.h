#pragma once
// A read-only text. Drawn vertically centred in its bounds, wrapped by words when numberOfLines
// is 0 or more than 1, the last line truncated with an ellipsis when it does not fit.
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace rg {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(Font font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color c);
  const Color& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(Color c) {
    highlightedTextColor_ = c;
    setNeedsDisplay();
  }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
  }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) {
    enabled_ = e;
    setNeedsDisplay();
  }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
  }
  int numberOfLines() const { return numberOfLines_; }  // 0: as many as needed
  void setNumberOfLines(int n) {
    numberOfLines_ = n;
    setNeedsDisplay();
  }
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m) {
    lineBreakMode_ = m;
    setNeedsDisplay();
  }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFontSize_ = a;
    setNeedsDisplay();
  }
  double minimumFontSize() const { return minimumFontSize_; }  // 0: no lower bound but 1
  void setMinimumFontSize(double s) {
    minimumFontSize_ = s;
    setNeedsDisplay();
  }
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double f) {
    minimumScaleFactor_ = f;
    setNeedsDisplay();
  }
  BaselineAdjustment baselineAdjustment() const { return baselineAdjustment_; }
  void setBaselineAdjustment(BaselineAdjustment b) { baselineAdjustment_ = b; }
  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(Color c) {
    shadowColor_ = c;
    setNeedsDisplay();
  }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) {
    shadowOffset_ = s;
    setNeedsDisplay();
  }

  // What is drawn: the font after shrink-to-fit (single-line labels that adjust), and the
  // colour for the current highlighted/enabled state.
  Font displayFont() const;
  Color displayColor() const;
  // The text's rectangle inside the bounds (vertically centred, clipped to the bounds).
  Rect textRect() const;

  Size sizeThatFits(Size size) const override;

 private:
  std::string text_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  Color highlightedTextColor_ = Color::white();
  bool highlighted_ = false, enabled_ = true;
  TextAlignment alignment_ = TextAlignment::Left;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0, minimumScaleFactor_ = 0;
  BaselineAdjustment baselineAdjustment_ = BaselineAdjustment::AlignBaselines;
  Color shadowColor_;
  Size shadowOffset_{0, -1};
};

}  // namespace rg
