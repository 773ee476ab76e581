#include "platform/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <typeinfo>
#include <vector>

#include "platform/render/Chrome.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace rg::render {
namespace {

// What the renderer draws for a view, by its class. Asked once per dynamic type and remembered,
// as a hall of seats asks for thousands of views of the same few classes.
enum class Kind { Plain, Label, ImageView, TextField, TextView, Button, Table, Scroll };

Kind classify(const View& view) {
  if (dynamic_cast<const Label*>(&view)) return Kind::Label;
  if (dynamic_cast<const ImageView*>(&view)) return Kind::ImageView;
  if (dynamic_cast<const TextField*>(&view)) return Kind::TextField;
  if (dynamic_cast<const TextView*>(&view)) return Kind::TextView;
  if (dynamic_cast<const Button*>(&view)) return Kind::Button;
  if (dynamic_cast<const TableView*>(&view)) return Kind::Table;
  if (dynamic_cast<const ScrollView*>(&view)) return Kind::Scroll;
  return Kind::Plain;
}

Kind kindOf(const View* view) {
  if (!view) return Kind::Plain;
  struct Slot {
    const std::type_info* type = nullptr;
    Kind kind = Kind::Plain;
  };
  constexpr int kSlots = 16;
  thread_local Slot slots[kSlots];
  thread_local int next = 0;
  const std::type_info* type = &typeid(*view);
  for (const Slot& slot : slots)
    if (slot.type == type) return slot.kind;
  Kind kind = classify(*view);
  slots[next] = {type, kind};
  next = (next + 1) % kSlots;
  return kind;
}

render::Color toCanvas(const rg::Color& c, double alpha = 1) {
  return {c.r, c.g, c.b, c.a * alpha};
}

ContentMode toCanvas(rg::ContentMode m) {
  switch (m) {
    case rg::ContentMode::ScaleToFill:
      return ContentMode::ScaleToFill;
    case rg::ContentMode::ScaleAspectFit:
      return ContentMode::ScaleAspectFit;
    case rg::ContentMode::ScaleAspectFill:
      return ContentMode::ScaleAspectFill;
    case rg::ContentMode::Center:
      return ContentMode::Center;
    case rg::ContentMode::Top:
      return ContentMode::Top;
    case rg::ContentMode::Bottom:
      return ContentMode::Bottom;
    case rg::ContentMode::Left:
      return ContentMode::Left;
    case rg::ContentMode::Right:
      return ContentMode::Right;
  }
  return ContentMode::ScaleToFill;
}

TextAlign toCanvas(TextAlignment a) {
  switch (a) {
    case TextAlignment::Center:
      return TextAlign::Center;
    case TextAlignment::Right:
      return TextAlign::Right;
    case TextAlignment::Justified:
      return TextAlign::Justified;
    default:
      return TextAlign::Left;
  }
}

LineBreak toCanvas(LineBreakMode m) {
  switch (m) {
    case LineBreakMode::WordWrap:
      return LineBreak::WordWrap;
    case LineBreakMode::CharWrap:
      return LineBreak::CharWrap;
    case LineBreakMode::Clip:
      return LineBreak::Clip;
    case LineBreakMode::TruncateHead:
      return LineBreak::TruncateHead;
    case LineBreakMode::TruncateMiddle:
      return LineBreak::TruncateMiddle;
    default:
      return LineBreak::TruncateTail;
  }
}

Box toBox(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The picture an image view shows now, without taking a share of it.
const std::shared_ptr<Image>& shownImage(const ImageView& view) {
  return view.isHighlighted() && view.highlightedImage() ? view.highlightedImage() : view.image();
}

// The label's own font already carries shrink-to-fit (displayFont), so the text measured by the
// label and the text drawn here are set the same way.
TextStyle labelStyle(const Label& label) {
  TextStyle style;
  Font font = label.displayFont();
  style.fontSize = font.pointSize;
  style.bold = font.bold;
  style.color = toCanvas(label.displayColor());
  style.align = toCanvas(label.textAlignment());
  style.lineBreak = toCanvas(label.lineBreakMode());
  style.numberOfLines = label.numberOfLines();
  style.vertical = VerticalAlign::Center;
  return style;
}

void drawLabel(Canvas& canvas, const Label& label, const Rect& bounds) {
  if (label.text().empty()) return;
  TextStyle style = labelStyle(label);
  Box box = toBox(bounds);
  if (kindOf(label.superview()) == Kind::TextView) style.vertical = VerticalAlign::Top;
  Size offset = label.shadowOffset();
  if (!label.shadowColor().isClear() && (offset.width != 0 || offset.height != 0)) {
    TextStyle shadow = style;
    shadow.color = toCanvas(label.shadowColor());
    canvas.text(label.text(), {box.x + offset.width, box.y + offset.height, box.w, box.h}, shadow);
  }
  canvas.text(label.text(), box, style);
}

void drawImageView(Canvas& canvas, const ImageView& view, const Rect& bounds) {
  const auto& image = shownImage(view);
  if (!image) return;
  // Off-screen pictures (the later pages of a paged scroll view) are not decoded to be clipped
  // away. The size is known without decoding.
  ContentMode mode = toCanvas(view.contentMode());
  const Size is = image->size();
  const double scale = image->scale();
  if (!canvas.mayShowPicture(int(std::lround(is.width * scale)),
                             int(std::lround(is.height * scale)), scale, toBox(bounds), mode))
    return;
  const auto& bitmap = image->bitmap();
  if (!bitmap || bitmap->width <= 0) {
    canvas.placeholder(toBox(bounds));
    return;
  }
  canvas.image(bitmap, image->scale(), toBox(bounds), mode);
  // A highlighted or disabled button darkens or fades its pictures, as the phone does.
  if (kindOf(view.superview()) == Kind::Button) {
    const auto* button = static_cast<const Button*>(view.superview());
    if (button->isHighlighted() && button->adjustsImageWhenHighlighted() &&
        button->buttonType() == ButtonType::Custom) {
      canvas.save();
      canvas.clip(toBox(bounds));
      canvas.fill(toBox(bounds), {0, 0, 0, 0.3});
      canvas.restore();
    }
  }
}

void drawTextFieldChrome(Canvas& canvas, const TextField& field, const Rect& bounds) {
  Box box = toBox(bounds);
  switch (field.borderStyle()) {
    case TextBorderStyle::RoundedRect:
      canvas.fill(box, {1, 1, 1, 1}, 5);
      canvas.stroke(box, {0.78, 0.78, 0.80, 1}, 0.5, 5);
      break;
    case TextBorderStyle::Line:
      canvas.stroke(box, {0, 0, 0, 1}, 1);
      break;
    case TextBorderStyle::Bezel:
      canvas.fill(box, {1, 1, 1, 1});
      canvas.stroke(box, {0.55, 0.55, 0.58, 1}, 1);
      break;
    case TextBorderStyle::None:
      break;
  }
}

// The caret of the editing field, just after the text (or at the start of the placeholder), in
// the coordinates of `owner`, the field or text view that holds the label.
void drawCaret(Canvas& canvas, const View& owner, const Label& label, bool showingText,
               const rg::Color& tint) {
  Rect frame = label.convertRectToView(label.bounds(), &owner);
  TextStyle style = labelStyle(label);
  double width = 0;
  if (showingText) width = std::min(frame.width(), measureText(label.text(), style, 0).width);
  double x = frame.x() + width + 1;
  if (style.align == TextAlign::Center)
    x = frame.x() + (frame.width() + width) / 2 + 1;
  else if (style.align == TextAlign::Right)
    x = frame.maxX() - 1;
  double lineHeight = style.fontSize * 1.2;
  double y = frame.midY() - lineHeight / 2;
  canvas.fill({x, y, 2, lineHeight}, toCanvas(tint));
}

void drawOwnContent(Canvas& canvas, const View& view, const Rect& bounds) {
  switch (kindOf(&view)) {
    case Kind::Label:
      drawLabel(canvas, static_cast<const Label&>(view), bounds);
      break;
    case Kind::ImageView:
      drawImageView(canvas, static_cast<const ImageView&>(view), bounds);
      break;
    case Kind::TextField:
      drawTextFieldChrome(canvas, static_cast<const TextField&>(view), bounds);
      break;
    default:
      break;
  }
}

// The scroll indicators while they show: thin bars at the right and bottom edges of what shows,
// as long as what shows is of the whole, light with a dark edge so that they read on any ground.
void drawScrollIndicators(Canvas& canvas, const ScrollView& scroll, const Rect& bounds) {
  if (!scroll.showsScrollIndicatorsNow()) return;
  constexpr double kThickness = 2.5, kInset = 2.5, kShortest = 24;
  const EdgeInsets inset = scroll.contentInset();
  const Size content = scroll.contentSize();
  const render::Color fillColor{1, 1, 1, 0.55}, edge{0, 0, 0, 0.35};
  auto bar = [&](const Box& box) {
    canvas.fill(box, edge, kThickness / 2 + 0.5);
    canvas.fill({box.x + 0.5, box.y + 0.5, box.w - 1, box.h - 1}, fillColor, kThickness / 2);
  };
  const double h = bounds.height(), ch = content.height + inset.top + inset.bottom;
  if (scroll.showsVerticalScrollIndicator() && ch > h + 0.5 && h > 4 * kInset) {
    const double length = std::max(kShortest, h * h / ch);
    const double f = std::clamp((bounds.y() + inset.top) / (ch - h), 0.0, 1.0);
    bar({bounds.maxX() - kInset - kThickness - 1,
         bounds.y() + kInset + f * (h - 2 * kInset - length), kThickness + 1, length});
  }
  const double w = bounds.width(), cw = content.width + inset.left + inset.right;
  if (scroll.showsHorizontalScrollIndicator() && cw > w + 0.5 && w > 4 * kInset) {
    const double length = std::max(kShortest, w * w / cw);
    const double f = std::clamp((bounds.x() + inset.left) / (cw - w), 0.0, 1.0);
    bar({bounds.x() + kInset + f * (w - 2 * kInset - length),
         bounds.maxY() - kInset - kThickness - 1, length, kThickness + 1});
  }
}

// The letters of a table's section index, in the index's colour, where it takes touches.
void drawSectionIndex(Canvas& canvas, const TableView& table) {
  const auto& titles = table.sectionIndexTitles();
  if (titles.empty()) return;
  const Rect column = table.sectionIndexFrame();
  const double entry = column.height() / static_cast<double>(titles.size());
  TextStyle style;
  style.fontSize = std::min(11.0, entry * 0.8);
  style.bold = true;
  style.color = toCanvas(table.sectionIndexColor());
  style.align = TextAlign::Center;
  style.vertical = VerticalAlign::Center;
  for (size_t i = 0; i < titles.size(); ++i)
    canvas.text(titles[i],
                {column.x(), column.y() + entry * static_cast<double>(i), column.width(), entry},
                style);
}

void drawAfterSubviews(Canvas& canvas, const View& view, const Rect& bounds) {
  Kind kind = kindOf(&view);
  if (kind == Kind::Table) {
    const auto& table = static_cast<const TableView&>(view);
    drawSectionIndex(canvas, table);
    drawScrollIndicators(canvas, table, bounds);
  } else if (kind == Kind::Scroll) {
    drawScrollIndicators(canvas, static_cast<const ScrollView&>(view), bounds);
  }
  if (kind == Kind::TextField) {
    const auto* field = static_cast<const TextField*>(&view);
    if (field->isEditing() && field->displayLabel())
      drawCaret(canvas, view, *field->displayLabel(), !field->text().empty(), field->tintColor());
  } else if (kind == Kind::TextView) {
    const auto* textView = static_cast<const TextView*>(&view);
    if (textView->isEditing() && textView->displayLabel() && textView->text().empty())
      drawCaret(canvas, view, *textView->displayLabel(), false, textView->tintColor());
  }
}

// A leaf that would draw nothing at all: skipped before any state is saved (a hall of seat
// buttons has thousands of empty title labels and picture views).
bool drawsNothing(const View& view) {
  if (!view.subviews().empty() || !view.backgroundColor().isClear()) return false;
  const Layer& layer = view.layer();
  if (layer.borderWidth > 0 || layer.shadowOpacity > 0) return false;
  switch (kindOf(&view)) {
    case Kind::Label:
      return static_cast<const Label&>(view).text().empty();
    case Kind::ImageView:
      return !shownImage(static_cast<const ImageView&>(view));
    case Kind::TextField:
    case Kind::TextView:
      return false;
    case Kind::Table:
      return static_cast<const TableView&>(view).sectionIndexTitles().empty();
    default:
      return true;
  }
}

}  // namespace

namespace {

// What is on screen now. Asking the clock is not free, so a view with nothing running takes its
// model values.
struct Presented {
  Rect bounds;
  Point center;
  AffineTransform transform;
  double alpha = 1;
  rg::Color background;
  const Transition* transition = nullptr;
  double progress = 1;
};

Presented present(const View& view) {
  Presented p;
  const Layer& layer = view.layer();
  if (!view.hasRunningAnimations() && !layer.hasAnimations()) {
    p.bounds = view.bounds();
    p.center = view.center();
    p.transform = view.transform();
    p.alpha = view.alpha();
    p.background = view.backgroundColor();
    return p;
  }
  p.bounds = view.presentationBounds();
  p.center = view.presentationCenter();
  p.transform = view.presentationTransform();
  p.alpha = view.presentationAlpha();
  p.background = view.presentationBackgroundColor();
  p.transition = layer.activeTransition();
  if (p.transition) {
    p.progress = std::clamp(layer.transitionProgress(), 0.0, 1.0);
    if (p.transition->type == TransitionType::Fade) p.alpha *= p.progress;
  }
  return p;
}

// How far content coming in with a transition is still shifted: it slides from the given side.
Point slideOffset(const Presented& p) {
  if (!p.transition || p.progress >= 1) return {};
  double w = p.bounds.width(), h = p.bounds.height(), rest = 1 - p.progress;
  switch (p.transition->subtype) {
    case TransitionSubtype::FromRight:
      return {w * rest, 0};
    case TransitionSubtype::FromLeft:
      return {-w * rest, 0};
    case TransitionSubtype::FromTop:
      return {0, -h * rest};
    case TransitionSubtype::FromBottom:
      return {0, h * rest};
    default:
      return {};
  }
}

bool covers(const Rect& outer, const Rect& inner) {
  constexpr double kSlack = 1e-6;  // rounding of the clip's way back into these coordinates
  return outer.minX() <= inner.minX() + kSlack && outer.minY() <= inner.minY() + kSlack &&
         outer.maxX() >= inner.maxX() - kSlack && outer.maxY() >= inner.maxY() - kSlack;
}

// Whether `view`, drawn at its model values (nothing running, no transform, fully opaque, square
// corners), paints every point of `area` (its superview's bounds coordinates) with an opaque
// colour: its own background, or a subview that does (a few levels down).
bool paintsOver(const View& view, const Rect& area, int depth) {
  if (view.isHidden() || view.alpha() < 0.999 || !view.transform().isIdentity()) return false;
  const Layer& layer = view.layer();
  if (layer.cornerRadius > 0) return false;
  const bool opaque = view.backgroundColor().a >= 1;
  if (!opaque && (view.subviews().empty() || depth >= 3)) return false;
  const Rect frame = view.frame();
  if (!covers(frame, area)) return false;
  if (view.hasRunningAnimations() || layer.hasAnimations()) return false;
  if (opaque) return true;
  const Rect inner = area.offsetBy(view.bounds().x() - frame.x(), view.bounds().y() - frame.y());
  const auto& subviews = view.subviews();
  for (size_t i = subviews.size(); i-- > 0;)
    if (paintsOver(*subviews[i], inner, depth + 1)) return true;
  return false;
}

// The top-most subview that paints over everything the clip lets show, if any. What lies under
// it (the view's own background and content, the subviews before it) would be painted over
// pixel for pixel, so it is not drawn: the screens under the top one of a stack, the
// backgrounds of their containers.
std::optional<size_t> coveringSubview(const Canvas& canvas, const View& view) {
  const auto& subviews = view.subviews();
  std::optional<Rect> area;
  // Only the top few: a cover is one of the last subviews, and a hall of seats has a thousand.
  constexpr size_t kLooked = 8;
  const size_t last = subviews.size() > kLooked ? subviews.size() - kLooked : 0;
  for (size_t i = subviews.size(); i-- > last;) {
    const View& child = *subviews[i];
    // A cheap look first: most subviews (seats, texts) cannot cover anything.
    if (child.isHidden() || (child.backgroundColor().a < 1 && child.subviews().empty())) continue;
    if (!area) {
      Box clip;
      if (!canvas.wholePixelClip(&clip)) return std::nullopt;
      area = Rect{clip.x, clip.y, clip.w, clip.h};
      // A view that clips its subviews must leave them the whole area, square-cornered.
      if (view.clipsToBounds() && (view.layer().cornerRadius > 0 || !covers(view.bounds(), *area)))
        return std::nullopt;
    }
    if (paintsOver(child, *area, 0)) return i;
  }
  return std::nullopt;
}

// Containers with this many subviews or more have them fetched ahead while drawing.
constexpr size_t kManySubviews = 64;

// The part of a view every frame reads (its fields are laid out for this).
void prefetchView(const View* view) {
  const char* p = reinterpret_cast<const char*>(view);
  for (size_t offset = 0; offset < 320; offset += 64) __builtin_prefetch(p + offset);
}

void drawContent(Canvas& canvas, const View& view, const Presented& p) {
  const Rect& local = p.bounds;
  const Layer& layer = view.layer();
  double radius = layer.cornerRadius;
  Box box = toBox(local);
  const std::optional<size_t> covering = coveringSubview(canvas, view);

  if (!covering) {
    if (layer.shadowOpacity > 0 && !layer.shadowColor.isClear()) {
      canvas.fill(
          {box.x + layer.shadowOffset.width, box.y + layer.shadowOffset.height, box.w, box.h},
          toCanvas(layer.shadowColor, layer.shadowOpacity * 0.5), radius);
    }
    if (!p.background.isClear()) canvas.fill(box, toCanvas(p.background), radius);
  }

  // Corner radius clips the content only when the layer masks to its bounds, as on the phone.
  bool clips = view.clipsToBounds();
  if (clips) {
    canvas.save();
    canvas.clip(box, radius);
  }
  if (!covering) drawOwnContent(canvas, view, local);
  const auto& subviews = view.subviews();
  const size_t count = subviews.size();
  if (count < kManySubviews) {
    for (size_t i = covering.value_or(0); i < count; ++i) drawView(canvas, *subviews[i]);
  } else {
    // A large container (a hall of seats): its views lie all over the heap, and each one's
    // fields are a wait on memory. Asking for the next ones ahead lets those waits overlap.
    for (size_t i = covering.value_or(0); i < count; ++i) {
      if (i + 4 < count) prefetchView(subviews[i + 4].get());
      if (i + 2 < count)
        for (const ViewPtr& child : subviews[i + 2]->subviews()) prefetchView(child.get());
      drawView(canvas, *subviews[i]);
    }
  }
  drawAfterSubviews(canvas, view, local);
  if (clips) canvas.restore();

  if (layer.borderWidth > 0 && !layer.borderColor.isClear())
    canvas.stroke(box, toCanvas(layer.borderColor), layer.borderWidth, radius);
}

// Where a subtree draws, in the view's bounds coordinates, by model values and whole bounds.
// Used for a half-transparent view whose subtree holds something this cannot place exactly.
Rect drawnExtent(const View& view) {
  Rect r = view.bounds();
  const Layer& layer = view.layer();
  if (layer.shadowOpacity > 0) {
    double m = layer.shadowRadius +
               std::max(std::abs(layer.shadowOffset.width), std::abs(layer.shadowOffset.height));
    r = r.insetBy(-m, -m);
  }
  if (view.clipsToBounds()) return r;
  for (const ViewPtr& child : view.subviews())
    if (!child->isHidden()) r = r.unionWith(child->convertRectToView(drawnExtent(*child), &view));
  return r;
}

// Where a subtree paints, in the view's bounds coordinates, as drawView draws it now: the areas
// its fills, borders, shadows, texts and pictures reach. A half-transparent container over the
// whole screen with a small box in it (a loading overlay fading in) then composites a group of
// the box's size rather than of the screen. No areas when nothing paints; `exact` turns false
// where the subtree holds something placed otherwise (fields with a caret).
struct Extent {
  std::vector<Rect> areas;
  bool exact = true;
  void add(const Rect& r) {
    if (!r.isEmpty()) areas.push_back(r);
  }
};

// Past this many areas a subtree counts as their bounding box.
constexpr size_t kMaxAreas = 16;

Rect boundingBox(const std::vector<Rect>& areas) {
  Rect r = areas.front();
  for (const Rect& a : areas) r = r.unionWith(a);
  return r;
}

void addOwnPaint(Extent& extent, const View& view, const Presented& p) {
  const Layer& layer = view.layer();
  const Rect& r = p.bounds;
  if (!p.background.isClear() || (layer.borderWidth > 0 && !layer.borderColor.isClear()))
    extent.add(r);
  if (layer.shadowOpacity > 0 && !layer.shadowColor.isClear())
    extent.add(r.offsetBy(layer.shadowOffset.width, layer.shadowOffset.height));
  switch (kindOf(&view)) {
    case Kind::Label: {
      const auto& label = static_cast<const Label&>(view);
      if (label.text().empty()) break;
      // The text's lines run past a short box, centred on it or from its top; one line is
      // under twice its font size high, more are measured.
      TextStyle style = labelStyle(label);
      double h = style.numberOfLines == 1 ? 2 * style.fontSize
                                          : measureText(label.text(), style, r.width()).height;
      double top = std::min(r.y(), r.midY() - h / 2);
      double bottom = std::max({r.maxY(), r.y() + h, r.midY() + h / 2});
      Rect text{r.x(), top, r.width(), bottom - top};
      extent.add(text);
      Size offset = label.shadowOffset();
      if (!label.shadowColor().isClear()) extent.add(text.offsetBy(offset.width, offset.height));
      break;
    }
    case Kind::ImageView: {
      const auto& imageView = static_cast<const ImageView&>(view);
      const auto& image = shownImage(imageView);
      if (!image) break;
      rg::ContentMode mode = imageView.contentMode();
      if (mode == rg::ContentMode::ScaleToFill || mode == rg::ContentMode::ScaleAspectFit ||
          mode == rg::ContentMode::ScaleAspectFill) {
        extent.add(r);
      } else {
        Size is = image->size();
        extent.add(r.insetBy(-is.width, -is.height));
      }
      break;
    }
    case Kind::TextField:
    case Kind::TextView:
      extent.exact = false;
      break;
    case Kind::Table:
    case Kind::Scroll:
      // The section index and the scroll indicators lie along its edges.
      if (static_cast<const ScrollView&>(view).showsScrollIndicatorsNow() ||
          (kindOf(&view) == Kind::Table &&
           !static_cast<const TableView&>(view).sectionIndexTitles().empty()))
        extent.add(r);
      break;
    default:
      break;
  }
}

void addPaintedExtent(Extent& extent, const View& view, const Presented& p) {
  addOwnPaint(extent, view, p);
  if (!extent.exact) return;
  std::vector<Rect> inner;
  for (const ViewPtr& child : view.subviews()) {
    if (child->isHidden() || drawsNothing(*child)) continue;
    Presented cp = present(*child);
    if (cp.alpha < 0.01) continue;
    Extent sub;
    addPaintedExtent(sub, *child, cp);
    if (!sub.exact) {
      extent.exact = false;
      return;
    }
    if (sub.areas.size() > kMaxAreas) sub.areas = {boundingBox(sub.areas)};
    // As drawView places the child: its centre, a transition's slide, its transform, its
    // bounds' middle.
    const Point slide = slideOffset(cp);
    for (const Rect& area : sub.areas) {
      Rect local = area.offsetBy(-cp.bounds.x() - cp.bounds.width() / 2,
                                 -cp.bounds.y() - cp.bounds.height() / 2);
      inner.push_back(
          cp.transform.apply(local).offsetBy(cp.center.x + slide.x, cp.center.y + slide.y));
    }
  }
  for (const Rect& area : inner) {
    if (!view.clipsToBounds()) {
      extent.add(area);
    } else if (area.intersects(p.bounds)) {
      extent.add(area.intersection(p.bounds));
    }
  }
}

// The areas grown by `margin` and merged until no two meet, at most `most` of them (the closest
// merged first). Each can then take a group of its own: nothing drawn in one reaches another.
std::vector<Rect> disjointAreas(std::vector<Rect> areas, double margin, size_t most) {
  for (Rect& a : areas) a = a.insetBy(-margin, -margin);
  auto area = [](const Rect& r) { return r.width() * r.height(); };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < areas.size() && !merged; ++i)
      for (size_t j = i + 1; j < areas.size() && !merged; ++j)
        if (areas[i].intersects(areas[j])) {
          areas[i] = areas[i].unionWith(areas[j]);
          areas.erase(areas.begin() + long(j));
          merged = true;
        }
    if (!merged && areas.size() > most) {
      size_t bi = 0, bj = 1;
      double best = -1;
      for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j) {
          double grown = area(areas[i].unionWith(areas[j])) - area(areas[i]) - area(areas[j]);
          if (best < 0 || grown < best) best = grown, bi = i, bj = j;
        }
      areas[bi] = areas[bi].unionWith(areas[bj]);
      areas.erase(areas.begin() + long(bj));
      merged = true;
    }
  }
  return areas;
}

}  // namespace

void drawViewContent(Canvas& canvas, const View& view) { drawContent(canvas, view, present(view)); }

bool paintsOverClip(const Canvas& canvas, const View& view) {
  Box clip;
  return canvas.wholePixelClip(&clip) && paintsOver(view, {clip.x, clip.y, clip.w, clip.h}, 0);
}

void drawView(Canvas& canvas, const View& view) {
  if (view.isHidden() || drawsNothing(view)) return;
  Presented p = present(view);
  if (p.alpha < 0.01) return;

  // Only the matrix changes here; restoring it is cheaper than a full save and restore.
  Canvas::Matrix saved = canvas.matrix();
  const Point slide = slideOffset(p);
  const AffineTransform& t = p.transform;
  if (t.isIdentity()) {
    // Placed by its position alone: one step, as the three below would add up to.
    canvas.translate(p.center.x + slide.x - p.bounds.width() / 2 - p.bounds.x(),
                     p.center.y + slide.y - p.bounds.height() / 2 - p.bounds.y());
  } else {
    canvas.translate(p.center.x, p.center.y);
    if (slide.x != 0 || slide.y != 0) canvas.translate(slide.x, slide.y);
    canvas.concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
    canvas.translate(-p.bounds.width() / 2 - p.bounds.x(), -p.bounds.height() / 2 - p.bounds.y());
  }
  if (p.alpha < 0.999) {
    // A little margin for antialiasing (and, by whole bounds, for animated geometry). Apart
    // pieces (a text at the bottom, a picture at the top) are composited one by one.
    Extent painted;
    addPaintedExtent(painted, view, p);
    constexpr double kMargin = 2;
    constexpr size_t kMostGroups = 4;
    std::vector<Rect> groups =
        painted.exact ? disjointAreas(std::move(painted.areas), kMargin, kMostGroups)
                      : std::vector<Rect>{drawnExtent(view).insetBy(-kMargin, -kMargin)};
    for (const Rect& group : groups) {
      canvas.save();
      canvas.clip(toBox(group));
      canvas.beginGroup();
      drawContent(canvas, view, p);
      canvas.endGroup(p.alpha);
      canvas.restore();
    }
  } else {
    drawContent(canvas, view, p);
  }
  canvas.setMatrix(saved);
}

std::shared_ptr<Bitmap> renderView(const View& view) {
  Rect bounds = view.presentationBounds();
  Canvas canvas(std::max(1.0, bounds.width()), std::max(1.0, bounds.height()), 2);
  canvas.translate(-bounds.x(), -bounds.y());
  if (!view.isHidden()) drawViewContent(canvas, view);
  return canvas.toBitmap();
}

bool writeSnapshot(const View& view, const std::string& path, Error* error) {
  Rect bounds = view.presentationBounds();
  Canvas canvas(std::max(1.0, bounds.width()), std::max(1.0, bounds.height()), 2);
  canvas.translate(-bounds.x(), -bounds.y());
  if (!view.isHidden()) drawViewContent(canvas, view);
  return canvas.writePng(path, error);
}

std::shared_ptr<Bitmap> renderWindow(Window& window) {
  Size size = windowSize(window);
  Canvas canvas(size.width, size.height, 2);
  drawWindow(canvas, window);
  return canvas.toBitmap();
}

std::vector<ShownText> shownTexts(Window& window, double scale) {
  Size size = windowSize(window);
  Canvas canvas(size.width, size.height, scale);
  canvas.recordShownTexts();
  drawWindow(canvas, window);
  return canvas.shownTexts();
}

bool writeSnapshot(Window& window, const std::string& path, Error* error) {
  Size size = windowSize(window);
  Canvas canvas(size.width, size.height, 2);
  drawWindow(canvas, window);
  return canvas.writePng(path, error);
}

}  // namespace rg::render
