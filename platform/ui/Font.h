#pragma once
// A font: family, size in points, weight. The system font is "Noto Sans CJK SC", which the
// renderer and the text measurement both use.
#include <string>

namespace rg {

struct Font {
  std::string family = "Noto Sans CJK SC";
  double pointSize = 17;
  bool bold = false;
  bool operator==(const Font&) const = default;

  static Font systemFont(double size) { return Font{"Noto Sans CJK SC", size, false}; }
  static Font boldSystemFont(double size) { return Font{"Noto Sans CJK SC", size, true}; }
  // A named font ("HelveticaNeue-Bold"): the system family, bold when the name says so.
  static Font named(const std::string& name, double size);
  Font withSize(double size) const { return Font{family, size, bold}; }
  // Pango description text: "Noto Sans CJK SC Bold 17px"-like, sizes in points of the view tree.
  std::string pangoDescription() const;
};

}  // namespace rg
