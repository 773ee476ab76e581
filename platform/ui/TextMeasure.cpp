#include "platform/ui/TextMeasure.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/ui/TextContext.h"

namespace rg::textmeasure {
namespace {

// Texts are measured in device pixels at the usual drawing scale, as the renderer lays them out:
// the fonts measured are those drawn.
constexpr double kScale = text::kMeasuringScale;

// One pango context per thread on the default cairo font map, made as the renderer's are.
PangoContext* context() {
  struct Holder {
    PangoContext* ctx = text::newTextContext();
    ~Holder() { g_object_unref(ctx); }
  };
  thread_local Holder holder;
  return holder.ctx;
}

struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

LayoutPtr makeLayout(const std::string& text, const Font& font) {
  LayoutPtr layout(pango_layout_new(context()));
  PangoFontDescription* desc = pango_font_description_from_string(
      font.withSize(font.pointSize * kScale).pangoDescription().c_str());
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
  return layout;
}

// In points.
Size extent(PangoLayout* layout) {
  int w = 0, h = 0;
  pango_layout_get_size(layout, &w, &h);
  return {static_cast<double>(w) / PANGO_SCALE / kScale,
          static_cast<double>(h) / PANGO_SCALE / kScale};
}

// Measurements already made, per thread: a frame asks for the same texts again (every label
// that shrinks to fit), and each answer is a pango layout. Bounded: when full it starts over.
struct MeasureKey {
  std::string text, family;
  double pointSize, width, minSize;  // width and minSize 0 for a plain one-line measurement
  bool bold;
  bool operator==(const MeasureKey&) const = default;
};

struct MeasureKeyHash {
  size_t operator()(const MeasureKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(k.family));
    for (double d : {k.pointSize, k.width, k.minSize}) mix(std::hash<double>()(d));
    mix(k.bold);
    return h;
  }
};

constexpr size_t kMaxMeasured = 4096;

template <class T>
struct Measured {
  std::unordered_map<MeasureKey, T, MeasureKeyHash> entries;
  template <class Make>
  T get(MeasureKey key, Make make) {
    auto found = entries.find(key);
    if (found != entries.end()) return found->second;
    T value = make();
    if (entries.size() >= kMaxMeasured) entries.clear();
    entries.emplace(std::move(key), value);
    return value;
  }
};

}  // namespace

Size singleLine(const std::string& text, const Font& font) {
  thread_local Measured<Size> measured;
  return measured.get({text, font.family, font.pointSize, 0, 0, font.bold}, [&] {
    auto layout = makeLayout(text, font);
    return extent(layout.get());
  });
}

Size wrapped(const std::string& text, const Font& font, double width, int maxLines) {
  auto layout = makeLayout(text, font);
  if (width > 0) {
    pango_layout_set_width(layout.get(), static_cast<int>(width * kScale * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  if (maxLines > 0) {
    pango_layout_set_height(layout.get(), -maxLines);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  }
  Size s = extent(layout.get());
  // Pango reports the set width for wrapped text; the text's own width is the widest line.
  // Logical extents only: ink extents would load every glyph's outline.
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  s.width = static_cast<double>(logical.width) / PANGO_SCALE / kScale;
  if (width > 0 && s.width > width) s.width = width;
  return s;
}

double lineHeight(const Font& font) { return singleLine("Ag中", font).height; }

double fittingFontSize(const std::string& text, const Font& font, double width, double minSize) {
  thread_local Measured<double> measured;
  return measured.get({text, font.family, font.pointSize, width, minSize, font.bold}, [&] {
    for (double size = font.pointSize; size > minSize; size -= 0.5) {
      if (singleLine(text, font.withSize(size)).width <= width) return size;
    }
    return minSize;
  });
}

}  // namespace rg::textmeasure
