/*
 * Implements control state and target-action dispatch, and the button built on them. Each state
 * setter returns early when nothing changes; otherwise it calls `stateChanged` (a button refreshes
 * there) and asks for a redraw. A button keeps per-state maps of titles, colours and pictures and
 * resolves them through `lookup` with fallbacks. `refresh` copies the resolved values into the
 * three subviews, touching only what differs. `imageRect` and `titleRect` place picture and title
 * side by side as one group inside the content insets, and `layoutSubviews` applies those
 * rectangles.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/TextMeasure.h"

namespace rg {

Control::Control() = default;
Control::Control(const Rect& frame) : Control() { setFrame(frame); }

// The early return keeps repeated sets from triggering refreshes and redraws.
void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  stateChanged();
  setNeedsDisplay();
}
void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateChanged();
  setNeedsDisplay();
}
void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateChanged();
  setNeedsDisplay();
}

// Flags combine; for example, disabled and selected gives 2 | 4 = 6, and no flags gives Normal, 0.
unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

void Control::addTarget(const void* owner, Action action, unsigned events) {
  if (action) targets_.push_back({owner, std::move(action), events});
}

// A null owner strips the events from every target. A target keeps its place while any event bit
// remains; for example, removing TouchDown from a TouchDown | TouchUpInside target leaves it with
// TouchUpInside only.
void Control::removeTarget(const void* owner, unsigned events) {
  for (auto& t : targets_)
    if (!owner || t.owner == owner) t.events &= ~events;
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                [](const Target& t) { return t.events == 0; }),
                 targets_.end());
}

size_t Control::targetCount(unsigned events) const {
  return static_cast<size_t>(std::count_if(targets_.begin(), targets_.end(),
                                           [&](const Target& t) { return t.events & events; }));
}

void Control::sendActionsForControlEvents(unsigned events) {
  // `shared_from_this` needs the control to be owned by a `shared_ptr`.
  auto self = std::static_pointer_cast<Control>(shared_from_this());
  // Because the loop runs on the copy, targets added during dispatch wait until the next send, and
  // removed ones still run this time.
  auto copy = targets_;  // an action may add or remove targets
  for (auto& t : copy)
    if (t.events & events) t.action(self);
}

bool Control::handleTap(Point) {
  if (!enabled_) return false;
  // Keeps the control alive if an action drops its last other owner during dispatch.
  auto keep = shared_from_this();
  // The control is highlighted only while the touch-down actions run.
  setHighlighted(true);
  sendActionsForControlEvents(ControlEventTouchDown);
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchUpInside);
  return true;
}

// ---- Button

Button::Button(ButtonType type) : type_(type) {
  setOpaque(false);
  backgroundView_ = std::make_shared<ImageView>();
  imageView_ = std::make_shared<ImageView>();
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFont(15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  // Added in this order, so the title is drawn above the picture and the picture above the
  // background.
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  // Applies the initial state so the subviews' hidden flags and alpha match a button with no
  // values yet.
  refresh();
}

Button::Button(const Rect& frame, ButtonType type) : Button(type) { setFrame(frame); }

// Resolves a per-state value in this order: the exact state, then selected, then highlighted only
// when not selected, then normal. For example, with only normal and highlighted set, state
// Highlighted | Selected (5) skips highlighted and answers normal; with nothing set at all it
// answers nullopt.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  auto it = m.find(state);
  if (it != m.end()) return it->second;
  // Selected and highlighted together fall back to selected, then to normal.
  if ((state & ControlStateSelected) && (it = m.find(ControlStateSelected)) != m.end())
    return it->second;
  if ((state & ControlStateHighlighted) && (it = m.find(ControlStateHighlighted)) != m.end() &&
      !(state & ControlStateSelected))
    return it->second;
  it = m.find(ControlStateNormal);
  if (it != m.end()) return it->second;
  return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
  // Passing nullopt erases the entry, so that state falls back again.
  if (title)
    titles_[state] = *title;
  else
    titles_.erase(state);
  refresh();
}
std::optional<std::string> Button::titleForState(unsigned state) const {
  return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  if (color)
    titleColors_[state] = *color;
  else
    titleColors_.erase(state);
  refresh();
}
Color Button::titleColorForState(unsigned state) const {
  // With no value found: custom buttons use white, others light gray when disabled and the tint
  // colour otherwise.
  if (auto c = lookup(titleColors_, state)) return *c;
  if (type_ == ButtonType::Custom) return Color::white();
  return (state & ControlStateDisabled) ? Color::lightGray() : tintColor();
}

void Button::setTitleShadowColor(std::optional<Color> color, unsigned state) {
  if (color)
    shadowColors_[state] = *color;
  else
    shadowColors_.erase(state);
  refresh();
}
Color Button::titleShadowColorForState(unsigned state) const {
  return lookup(shadowColors_, state).value_or(Color::clear());
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
  refresh();
}
std::shared_ptr<Image> Button::imageForState(unsigned state) const {
  return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
  if (image)
    backgrounds_[state] = std::move(image);
  else
    backgrounds_.erase(state);
  refresh();
}
std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
  return lookup(backgrounds_, state).value_or(nullptr);
}

std::string Button::currentTitle() const { return titleForState(state()).value_or(""); }
Color Button::currentTitleColor() const { return titleColorForState(state()); }
std::shared_ptr<Image> Button::currentImage() const { return imageForState(state()); }
std::shared_ptr<Image> Button::currentBackgroundImage() const {
  return backgroundImageForState(state());
}

void Button::refresh() {
  unsigned s = state();
  // Only what changed is set: a button is refreshed by every setter, and a hall of seats makes
  // thousands of buttons at once.
  auto show = [](View& v, bool shown) {
    // Compares before setting, so unchanged subviews are not told to change.
    if (v.isHidden() == shown) v.setHidden(!shown);
  };
  auto fade = [](View& v, double alpha) {
    if (v.alpha() != alpha) v.setAlpha(alpha);
  };
  titleLabel_->setText(currentTitle());
  if (Color c = currentTitleColor(); !(titleLabel_->textColor() == c)) titleLabel_->setTextColor(c);
  if (Color c = titleShadowColorForState(s); !(titleLabel_->shadowColor() == c))
    titleLabel_->setShadowColor(c);
  // An empty title hides the label; the picture views hide when they have no image.
  show(*titleLabel_, !titleLabel_->text().empty());
  if (auto image = currentImage(); image != imageView_->image()) imageView_->setImage(image);
  show(*imageView_, imageView_->image() != nullptr);
  if (auto image = currentBackgroundImage(); image != backgroundView_->image())
    backgroundView_->setImage(image);
  show(*backgroundView_, backgroundView_->image() != nullptr);
  // Dims the picture to half alpha only when disabled, dimming is allowed and no dedicated
  // disabled picture was given.
  bool dim = !isEnabled() && adjustsWhenDisabled_ && !images_.count(ControlStateDisabled);
  fade(*imageView_, dim ? 0.5 : 1);
  bool dimBg = !isEnabled() && adjustsWhenDisabled_ && !backgrounds_.count(ControlStateDisabled);
  fade(*backgroundView_, dimBg ? 0.5 : 1);
  setNeedsLayout();
  setNeedsDisplay();
}

namespace {
// Moves the rectangle by left minus right and top minus bottom, keeping its size; for example,
// left 4 and right 0 moves it 4 to the right.
Rect shifted(Rect r, const EdgeInsets& e) { return r.offsetBy(e.left - e.right, e.top - e.bottom); }
}  // namespace

Rect Button::imageRect() const {
  auto img = currentImage();
  if (!img) return {};
  Rect content = contentInsets_.inset(bounds());
  Size is = img->size();
  double titleW = titleLabel_->text().empty()
                      ? 0
                      : textmeasure::singleLine(titleLabel_->text(), titleLabel_->font()).width;
  double total = is.width + titleW;
  // Centres picture and title as one group, clamped to the content width. For example, content x 0
  // to 100 with a picture 20 wide and a title 30 wide gives a group 50 wide and a picture x of 25.
  double x = content.midX() - std::min(total, content.width()) / 2;
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Left) x = content.minX();
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Right)
    x = content.maxX() - std::min(total, content.width());
  double y = content.midY() - is.height / 2;
  if (contentVerticalAlignment() == ContentVerticalAlignment::Top) y = content.minY();
  if (contentVerticalAlignment() == ContentVerticalAlignment::Bottom)
    y = content.maxY() - is.height;
  return shifted({x, y, is.width, is.height}, imageInsets_);
}

Rect Button::titleRect() const {
  if (titleLabel_->text().empty()) return {};
  Rect content = contentInsets_.inset(bounds());
  auto img = currentImage();
  double iw = img ? img->size().width : 0;
  Size ts = textmeasure::singleLine(titleLabel_->text(), titleLabel_->font());
  // Limits the title to the room left beside the picture, never below zero.
  double tw = std::max(0.0, std::min(ts.width, content.width() - iw));
  // A title that shrinks its font to fit takes all remaining width instead of its natural width.
  if (titleLabel_->adjustsFontSizeToFitWidth()) tw = std::max(0.0, content.width() - iw);
  double total = iw + tw;
  // Continuing the example above: 50 - 25 + 20 = 45, directly after the picture.
  double x = content.midX() - total / 2 + iw;
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Left) x = content.minX() + iw;
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Right) x = content.maxX() - tw;
  // Fill stretches the title from the picture's right edge to the content's right edge.
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill) {
    x = content.minX() + iw;
    tw = content.width() - iw;
  }
  // Limits the title height to the content height before centring vertically.
  double h = std::min(ts.height, content.height());
  double y = content.midY() - h / 2;
  if (contentVerticalAlignment() == ContentVerticalAlignment::Top) y = content.minY();
  if (contentVerticalAlignment() == ContentVerticalAlignment::Bottom) y = content.maxY() - h;
  return shifted({x, y, tw, h}, titleInsets_);
}

void Button::layoutSubviews() {
  backgroundView_->setFrame(bounds());
  imageView_->setFrame(imageRect());
  titleLabel_->setFrame(titleRect());
}

// The given size is ignored. The result is the title and picture widths plus the horizontal
// insets, by the taller of the two plus the vertical insets. A background picture can only enlarge
// this, and both sides are rounded up; for example, a title 30.2 wide beside a picture 20 wide
// with no insets gives 51.
Size Button::sizeThatFits(Size) const {
  Size ts = titleLabel_->text().empty()
                ? Size{}
                : textmeasure::singleLine(titleLabel_->text(), titleLabel_->font());
  auto img = currentImage();
  Size is = img ? img->size() : Size{};
  auto bg = currentBackgroundImage();
  double w = ts.width + is.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(ts.height, is.height) + contentInsets_.top + contentInsets_.bottom;
  if (bg) {
    w = std::max(w, bg->size().width);
    h = std::max(h, bg->size().height);
  }
  return {std::ceil(w), std::ceil(h)};
}

}  // namespace rg
