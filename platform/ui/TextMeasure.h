#pragma once
// Text measurement with pango on the same font map as the renderer, so layout thresholds match
// what is drawn. Sizes in points.
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace rg::textmeasure {

// Width and height of the text on one line (newlines still break).
Size singleLine(const std::string& text, const Font& font);
// Size of the text wrapped by words at `width`; `maxLines` 0 means no limit.
Size wrapped(const std::string& text, const Font& font, double width, int maxLines = 0);
// Height of one line of the font.
double lineHeight(const Font& font);
// The largest size from font.pointSize down to minSize (steps of 0.5) at which the text fits
// `width` on one line; minSize when none does.
double fittingFontSize(const std::string& text, const Font& font, double width, double minSize);

}  // namespace rg::textmeasure
