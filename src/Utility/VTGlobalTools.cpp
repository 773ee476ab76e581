#include "src/Utility/VTGlobalTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/TextMeasure.h"

double VTGlobalTools::textViewHeightForAttributedText(const std::string& text, double width) {
  rg::TextView view(rg::Rect{{0, 0}, {width, 0}});
  view.setText(text);
  return view.sizeThatFits({width, std::numeric_limits<double>::max()}).height;
}

rg::Size VTGlobalTools::text(const std::string& text, const rg::Font& font, rg::Size bounds) {
  rg::Size s = rg::textmeasure::wrapped(text, font, bounds.width);
  if (bounds.height > 0 && s.height > bounds.height) {
    // Only whole lines fit.
    double line = rg::textmeasure::lineHeight(font);
    s.height = line > 0 ? std::floor(bounds.height / line) * line : bounds.height;
  }
  s.width = std::min(s.width, bounds.width);
  return s;
}

double VTGlobalTools::textViewHeightForTextView(const rg::TextView& textView) {
  return rg::textmeasure::wrapped(textView.text() + "\n ", textView.font(), textView.frame().width()).height;
}

double VTGlobalTools::labelHeightForLabel(const rg::Label& label) {
  return rg::textmeasure::wrapped(label.text(), label.font(), label.frame().width() - 80).height;
}
