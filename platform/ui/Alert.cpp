/*
 * Builds an alert out of plain views each time it is shown. show() creates a dimming cover the
 * size of the key window (or the screen), holding a centred box of labels and buttons. It also
 * records the alert in a process-wide list that keeps it alive. Dismissal removes the alert from
 * that list and fades out the cover, then runs the button's handler and the delegate. Both paths
 * call shared_from_this, so the alert must be owned by a shared_ptr.
 */
#include "platform/ui/Alert.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/Window.h"

namespace rg {
namespace {
// Holds strong references to every visible alert, oldest first. Membership in this list is what
// keeps a shown alert alive.
std::vector<std::shared_ptr<Alert>>& shown() {
  static std::vector<std::shared_ptr<Alert>> alerts;
  return alerts;
}
constexpr double kWidth = 270, kButtonHeight = 44;
}  // namespace

std::shared_ptr<Alert> Alert::make(std::string title, std::string message,
                                   std::optional<std::string> cancelButtonTitle,
                                   std::vector<std::string> otherButtonTitles) {
  auto a = std::make_shared<Alert>(std::move(title), std::move(message));
  // The cancel button is added first, so when one is given it has index 0.
  if (cancelButtonTitle) a->setCancelButtonIndex(a->addButton(*cancelButtonTitle));
  for (auto& t : otherButtonTitles) a->addButton(t);
  return a;
}

Alert::Alert(std::string title, std::string message)
    : title_(std::move(title)), message_(std::move(message)) {}
Alert::~Alert() = default;

int Alert::addButton(std::string title, std::function<void()> handler) {
  buttons_.push_back({std::move(title), std::move(handler)});
  return static_cast<int>(buttons_.size()) - 1;
}

std::string Alert::buttonTitleAtIndex(int index) const {
  if (index < 0 || index >= numberOfButtons()) return {};
  return buttons_[index].title;
}

std::vector<std::string> Alert::buttonTitles() const {
  std::vector<std::string> out;
  for (auto& b : buttons_) out.push_back(b.title);
  return out;
}

void Alert::setHandler(int index, std::function<void()> handler) {
  if (index >= 0 && index < numberOfButtons()) buttons_[index].handler = std::move(handler);
}

std::shared_ptr<Button> Alert::buttonView(int index) const {
  if (index < 0 || index >= static_cast<int>(buttonViews_.size())) return nullptr;
  return buttonViews_[index];
}

void Alert::build() {
  auto window = Window::keyWindow();
  Rect wb = window ? window->bounds() : Screen::main().bounds();
  auto cover = std::make_shared<View>(wb);
  cover->setBackgroundColor(Color::white(0, 0.4));
  cover->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  auto box = std::make_shared<View>();
  box->setBackgroundColor(Color::white(0.97));
  box->layer().cornerRadius = 7;
  box->setClipsToBounds(true);
  double y = 20;
  auto addLabel = [&](const std::string& text, Font font) {
    if (text.empty()) return;
    auto l = std::make_shared<Label>();
    l->setText(text);
    l->setFont(font);
    l->setNumberOfLines(0);
    l->setTextAlignment(TextAlignment::Center);
    // Labels are 238 wide (270 less 16 on each side). Empty text adds no label and no height, and
    // each label moves y down by its height plus 6.
    double h = std::ceil(textmeasure::wrapped(text, font, kWidth - 32).height);
    l->setFrame({16, y, kWidth - 32, h});
    box->addSubview(l);
    y += h + 6;
  };
  addLabel(title_, Font::boldSystemFont(17));
  addLabel(message_, Font::systemFont(13));
  y += 14;
  buttonViews_.clear();
  // Exactly two buttons share one 44-point row, 135 wide each. Any other count stacks full-width
  // rows, so three buttons make the box y + 132 tall.
  const bool sideBySide = buttons_.size() == 2;
  std::weak_ptr<Alert> weak = weak_from_this();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    auto b = std::make_shared<Button>(ButtonType::System);
    b->setTitle(buttons_[i].title);
    b->setTitleColor(Color::systemBlue());
    b->titleLabel()->setFont(static_cast<int>(i) == cancelIndex_ ? Font::boldSystemFont(17)
                                                                 : Font::systemFont(17));
    b->layer().borderWidth = 0.5;
    b->layer().borderColor = Color::rgb(200, 199, 204);
    if (sideBySide)
      b->setFrame({i == 0 ? 0 : kWidth / 2, y, kWidth / 2, kButtonHeight});
    else
      b->setFrame({0, y + kButtonHeight * static_cast<double>(i), kWidth, kButtonHeight});
    int index = static_cast<int>(i);
    // The closure captures the alert weakly. The alert owns the cover, which owns this button, so
    // a strong capture would keep them all alive. Once the alert is gone, a tap does nothing.
    b->addTarget(
        this,
        [weak, index](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) self->dismissWithClickedButtonIndex(index, true);
        },
        ControlEventTouchUpInside);
    box->addSubview(b);
    buttonViews_.push_back(b);
  }
  double height =
      y + (sideBySide ? kButtonHeight : kButtonHeight * static_cast<double>(buttons_.size()));
  box->setFrame({(wb.width() - kWidth) / 2, (wb.height() - height) / 2, kWidth, height});
  box->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                           AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
  cover->addSubview(box);
  cover_ = cover;
}

void Alert::show() {
  if (visible_) return;
  RG_ASSERT_MAIN_THREAD();
  auto window = Window::keyWindow();
  build();
  visible_ = true;
  shown().push_back(shared_from_this());
  if (window) {
    // The keyboard goes down, as on the phone: the alert is never drawn under it.
    window->endEditing(true);
    window->addOverlay(cover_);
  } else
    log("WARN", "alert \"" + title_ + "\" shown with no key window");
  cover_->setAlpha(0);
  View::animate(0.2, [&] { cover_->setAlpha(1); });
}

void Alert::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!visible_) return;
  // Keeps the alert alive for the rest of this call, because erasing it from the list may drop the
  // last other reference.
  auto self = shared_from_this();
  visible_ = false;
  auto& list = shown();
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (cover_) {
    ViewPtr cover = cover_;
    if (animated) {
      View::animate(
          0.2, [&] { cover->setAlpha(0); }, [cover](bool) { cover->removeFromSuperview(); });
      // The cover stays on screen while it fades, so input is turned off to stop its buttons from
      // being tapped again.
      cover->setUserInteractionEnabled(false);
    } else {
      cover->removeFromSuperview();
    }
  }
  if (index >= 0 && index < numberOfButtons()) {
    // The handler is copied before the call. An out-of-range index such as -1 runs no handler but
    // still reaches the delegate.
    auto handler = buttons_[index].handler;
    if (handler) handler();
  }
  if (auto d = delegate_.lock()) {
    d->clickedButtonAtIndex(*this, index);
    d->didDismissWithButtonIndex(*this, index);
  }
}

std::vector<std::shared_ptr<Alert>> Alert::visibleAlerts() { return shown(); }

}  // namespace rg
