/*
 * Makes fonts from names (the system family, bold when the name contains "bold" in any case) and
 * writes a font as family, an optional Bold and a px size.
 */
#include "platform/ui/Font.h"

#include <cstdio>

#include "platform/foundation/Text.h"

namespace rg {

Font Font::named(const std::string& name, double size) {
  return Font{"Noto Sans CJK SC", size, text::lower(name).find("bold") != std::string::npos};
}

std::string Font::pangoDescription() const {
  char size[32];
  std::snprintf(size, sizeof size, "%gpx", pointSize);
  return family + (bold ? " Bold " : " ") + size;
}

}  // namespace rg
