/*
 * Helpers shared by the account screens, with no state except the count-down. The menu and section
 * helpers look upward from a screen, through VTSectionMenuHost and the main screen's children. The
 * form helpers build rows that `styleRow` can find again: it relies on the title label carrying
 * tag 240 and sitting in the same row view as the field. The count-down disables a code button,
 * shows the remaining seconds on it once a second, and restores it when the count runs out or
 * `stop` is called.
 */
#include "src/account/VTAccountSupport.h"

#include "platform/foundation/Text.h"
#include "platform/kits/Pinyin.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTSectionMenuHost.h"

using namespace rg;

void VTAccountHost::setMenuHiddenFor(ViewController& screen, bool hidden, bool animated) {
  auto host = VTSectionMenuHost::of(screen);
  // A screen with no section menu host above it is left alone.
  if (!host) return;
  if (hidden)
    host->hideMenuView(animated);
  else
    host->showMenuView(animated);
}

std::shared_ptr<NavigationController> VTAccountHost::currentSection(const ViewControllerPtr& main) {
  if (!main) return nullptr;
  // The first child that is a navigation controller whose view is loaded and attached to a
  // superview counts as the shown section; none gives null.
  for (const auto& child : main->childViewControllers())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(child);
        nav && nav->isViewLoaded() && nav->view()->superview())
      return nav;
  return nullptr;
}

Color VTAccountForm::focusBorderColor() { return Color::rgb(254, 132, 16); }
Color VTAccountForm::idleTextColor() { return Color::rgb(141, 141, 141); }

std::shared_ptr<View> VTAccountForm::makeRow(const Rect& frame, const std::string& title,
                                             const std::shared_ptr<TextField>& field, bool secure) {
  auto row = std::make_shared<View>(frame);
  row->setBackgroundColor(Color::white());
  row->layer().cornerRadius = 4;
  // Title 8 points in from the left and 78 wide; the field starts at 88 and ends 8 points before
  // the row's right edge.
  auto label = std::make_shared<Label>(Rect{8, 0, 78, frame.size.height});
  // Tag 240 is how `styleRow` finds this label again from the field's superview.
  label->setTag(240);
  label->setText(title);
  label->setFont(Font::systemFont(15));
  label->setTextColor(idleTextColor());
  row->addSubview(label);
  field->setFrame({88, 0, frame.size.width - 96, frame.size.height});
  field->setFont(Font::systemFont(15));
  field->setTextColor(idleTextColor());
  field->setSecureTextEntry(secure);
  row->addSubview(field);
  return row;
}

void VTAccountForm::styleRow(TextField& field, bool focused) {
  // A field not yet placed in a row cannot be styled, so this does nothing.
  auto row = field.superview();
  if (!row) return;
  Color text = focused ? Color::black() : idleTextColor();
  if (auto label = std::dynamic_pointer_cast<Label>(row->viewWithTag(240)))
    label->setTextColor(text);
  field.setTextColor(text);
  // The border colour is set in both states; only the width switches the outline on (1.5) or off
  // (0).
  row->layer().borderColor = focusBorderColor();
  row->layer().borderWidth = focused ? 1.5 : 0;
  row->layer().cornerRadius = 4;
  row->setNeedsDisplay();
}

void VTAccountForm::layPickers(View& dismiss, const std::vector<std::shared_ptr<View>>& rows,
                               const std::vector<std::shared_ptr<View>>& lists) {
  View* parent = dismiss.superview();
  if (!parent) return;
  // The order matters: the dismiss control comes forward first, then the rows, then the lists.
  // Each call puts its view on top, so the last list given ends front-most.
  parent->bringSubviewToFront(&dismiss);
  for (const auto* group : {&rows, &lists})
    for (const auto& v : *group)
      if (v && v->superview() == parent) parent->bringSubviewToFront(v.get());
}

std::shared_ptr<Button> VTAccountForm::makeButton(const Rect& frame, const std::string& title) {
  auto button = std::make_shared<Button>(frame);
  button->setTitle(title);
  button->setTitleColor(Color::white());
  // The disabled state has its own light-grey title, which is the colour shown while the
  // count-down disables the button.
  button->setTitleColor(Color::rgb(230, 230, 230), ControlStateDisabled);
  button->setBackgroundColor(focusBorderColor());
  button->layer().cornerRadius = 4;
  button->titleLabel()->setFont(Font::boldSystemFont(16));
  return button;
}

std::string VTAccountForm::trim(const std::string& text) { return rg::text::trim(text); }

std::string VTAccountForm::pinyin(const std::string& name) {
  return rg::kits::Pinyin::convert(name);
}

std::string VTAccountForm::withoutCountryPrefix(const std::string& text) {
  // The length check keeps a bare "+86" as it is. "+8613800000000" becomes "13800000000".
  return text.size() > 3 && text.rfind("+86", 0) == 0 ? text.substr(3) : text;
}

void VTCountdown::start(const std::shared_ptr<Button>& button) {
  // A restart invalidates the earlier timer first, so two timers never tick the same count.
  if (timer_) timer_->invalidate();
  button_ = button;
  // Starting from 30, the ticks show 29 down to 0, one per second. The 31st tick finds the count
  // at 0 and stops.
  count_ = 30;
  button->setEnabled(false);
  // The screen owns this object, which stops the timer when it goes.
  timer_ = RunLoop::main().scheduleTimer(1.0, true, [this](Timer&) { tick(); });
}

void VTCountdown::tick() {
  auto button = button_.lock();
  // While the count is positive, each tick only lowers it and retitles the button. A button that
  // has since been freed is skipped, but the count keeps going.
  if (count_ >= 1) {
    --count_;
    if (button) {
      button->setContentHorizontalAlignment(ContentHorizontalAlignment::Center);
      // The title is set for the button's current state, which is disabled while counting, so the
      // number shows on the disabled title.
      button->setTitle(std::to_string(count_), button->state());
    }
    return;
  }
  stop();
}

void VTCountdown::stop() {
  // Invalidating and then dropping the timer makes `isRunning` false and lets a later `start`
  // begin cleanly.
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (auto button = button_.lock()) {
    button->setEnabled(true);
    button->setTitle("获取验证码", ControlStateNormal);
    // Clearing the disabled title stops the last number from showing the next time the button is
    // disabled.
    button->setTitle(std::nullopt, ControlStateDisabled);
  }
}
