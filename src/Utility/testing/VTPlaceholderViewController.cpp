/*
 * Builds a bare screen titled as asked, for tests that need a screen to push, present or register
 * under a name. The factory returns a new instance on each call, each capturing its own copy of
 * the title and the section-root flag. The constructor declares four keyed properties that openers
 * set before the screen is shown; they land in `values_`. Each time it is about to appear, the
 * screen adjusts the section menu or adds a close button, depending on its role and its navigation
 * stack.
 */
#include "src/Utility/testing/VTPlaceholderViewController.h"

#include "platform/ui/NavigationController.h"
#include "src/Utility/VTSectionMenuHost.h"

using namespace rg;

Storyboard::Factory VTPlaceholderViewController::factory(std::string title, bool sectionRoot) {
  // The title is moved into the closure once, and each call of the factory copies it into a new
  // controller.
  return [title = std::move(title), sectionRoot] {
    return std::static_pointer_cast<ViewController>(
        std::make_shared<VTPlaceholderViewController>(title, sectionRoot));
  };
}

VTPlaceholderViewController::VTPlaceholderViewController(std::string title, bool sectionRoot)
    : sectionRoot_(sectionRoot) {
  // The getter hands back an empty Value for a key never set, so reading a key before its opener
  // has run is harmless.
  setTitle(std::move(title));
  // Openers hand over their values by key before the screen is shown.
  for (const char* key : {"event", "cinema", "cinemaConfig", "isFirstLoad"})
    defineProperty(
        key, [this, key](const Value& v) { values_[key] = v; },
        [this, key] { return values_.count(key) ? values_.at(key) : Value(); });
}

void VTPlaceholderViewController::viewDidLoad() {
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  titleLabel_ = std::make_shared<Label>(Rect{20, 0, view()->bounds().size.width - 40, 40});
  // Centred horizontally and 40 points above the vertical middle; the 20-point insets on both
  // sides stay because the width is flexible.
  titleLabel_->setCenter({view()->bounds().size.width / 2, view()->bounds().size.height / 2 - 40});
  titleLabel_->setAutoresizingMask(AutoresizingFlexibleTopMargin |
                                   AutoresizingFlexibleBottomMargin | AutoresizingFlexibleWidth);
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setFont(Font::boldSystemFont(22));
  titleLabel_->setText(title());
  view()->addSubview(titleLabel_);
}

void VTPlaceholderViewController::viewWillAppear(bool animated) {
  auto nav = navigationControllerPtr();
  // Only the first matching branch runs: a section root shows the menu, a screen deeper in a stack
  // hides it, and a lone root of a presented stack gets a close button.
  if (sectionRoot_) {
    if (auto host = VTSectionMenuHost::of(*this)) host->showMenuView(animated);
  } else if (nav && nav->viewControllers().size() > 1) {
    if (auto host = VTSectionMenuHost::of(*this)) host->hideMenuView(animated);
  } else if (nav && nav->viewControllers().size() == 1 && nav->presentingViewController() &&
             !navigationItem().leftBarButtonItem()) {
    // The button's closure holds the screen only weakly, so the navigation item it belongs to does
    // not keep the screen alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>("关闭", [weak] {
      if (auto self = weak.lock()) self->dismissViewControllerAnimated(true);
    }));
  }
}
