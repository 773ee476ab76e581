/*
 * Keeps text and style and marks the label for redrawing when they change. It also derives what is
 * drawn. displayFont shrinks the font of an adjusting single-line label until the text fits the
 * width. displayColor picks the highlighted, dimmed or plain colour. textRect places the measured
 * text in the bounds. sizeThatFits measures with the unshrunk font.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/TextMeasure.h"

namespace rg {

Label::Label() {
  setUserInteractionEnabled(false);
  setOpaque(false);
}
Label::Label(const Rect& frame) : Label() { setFrame(frame); }

void Label::setText(std::string text) {
  // Setting the same text again does not trigger a redraw.
  if (text == text_) return;
  text_ = std::move(text);
  setNeedsDisplay();
}
void Label::setFont(Font font) {
  font_ = std::move(font);
  setNeedsDisplay();
}
void Label::setTextColor(Color c) {
  textColor_ = c;
  setNeedsDisplay();
}

Font Label::displayFont() const {
  if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty() || bounds().size.width <= 0)
    return font_;
  // minimumFontSize wins when set, then the scale factor, else the point size itself, which allows
  // no shrinking. Example: 17 pt with factor 0.5 gives 8.5.
  double min =
      minimumFontSize_ > 0
          ? minimumFontSize_
          : (minimumScaleFactor_ > 0 ? font_.pointSize * minimumScaleFactor_ : font_.pointSize);
  // The floor is clamped between 1 and the font's size, so a minimum of 20 on a 17 pt font stays
  // at 17.
  min = std::max(1.0, std::min(min, font_.pointSize));
  return font_.withSize(textmeasure::fittingFontSize(text_, font_, bounds().size.width, min));
}

Color Label::displayColor() const {
  if (highlighted_) return highlightedTextColor_;
  // Highlighted is checked first, so it wins over disabled. Disabled halves the alpha.
  if (!enabled_) return textColor_.withAlpha(textColor_.a * 0.5);
  return textColor_;
}

Rect Label::textRect() const {
  Rect b = bounds();
  Font f = displayFont();
  Size s = numberOfLines_ == 1 ? textmeasure::singleLine(text_, f)
                               : textmeasure::wrapped(text_, f, b.size.width, numberOfLines_);
  // The size is clipped to the bounds first, then centred vertically. Justified and Natural place
  // the text like Left.
  double w = std::min(s.width, b.size.width), h = std::min(s.height, b.size.height);
  double x = b.origin.x;
  if (alignment_ == TextAlignment::Center) x += (b.size.width - w) / 2;
  if (alignment_ == TextAlignment::Right) x += b.size.width - w;
  return {x, b.origin.y + (b.size.height - h) / 2, w, h};
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return {0, 0};
  Size s = numberOfLines_ == 1 ? textmeasure::singleLine(text_, font_)
                               : textmeasure::wrapped(text_, font_, size.width > 0 ? size.width : 0,
                                                      numberOfLines_);
  // Rounded up to whole points.
  return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace rg
