/*
 * Shows a start picture full-screen for one second after each appearance, then either runs the
 * "push_guide" segue or pushes the main screen above itself in the same navigation stack. The
 * picture can arrive before or after the view exists: setImage keeps it in image_ and updates the
 * view only once it is loaded, and viewWillAppear copies it in again. Analytics page begin and end
 * follow appear and disappear.
 */
#include "src/app/VTLaunchViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTGlobal.h"

using namespace rg;

VTLaunchViewController::VTLaunchViewController() {
  // Registers "image" as a settable property, so a storyboard or key-value setter reaches setImage
  // and the getter returns image_.
  defineProperty(
      "image", [this](const Value& v) { setImage(v.asObject<Image>()); },
      [this] { return Value::object(image_); });
}

void VTLaunchViewController::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  // imageView_ is weak and empty before loadView, so an early picture is only stored here and
  // applied later by viewWillAppear.
  if (auto iv = imageView_.lock()) iv->setImage(image_);
}

void VTLaunchViewController::loadView() {
  auto root = View::make(Screen::main().bounds());
  root->setBackgroundColor(Color::black());
  auto iv = std::make_shared<ImageView>(root->bounds());
  iv->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // Aspect fill with clipping covers the whole screen and crops what overflows, rather than
  // leaving bars.
  iv->setContentMode(ContentMode::ScaleAspectFill);
  iv->setClipsToBounds(true);
  iv->setAccessibilityIdentifier("launch.image");
  root->addSubview(iv);
  // Only a weak reference is kept; the root view's subview list owns the image view.
  imageView_ = iv;
  setView(root);
}

void VTLaunchViewController::viewDidLoad() {
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(true, true);
}

void VTLaunchViewController::viewWillAppear(bool) {
  // Hidden again here because viewDidLoad runs once, while this runs on every return to the
  // screen.
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(true, true);
  kits::Analytics::shared().beginLogPageView("VTLaunchViewController");
  if (auto iv = imageView_.lock()) iv->setImage(image_);
  auto weak = weakSelf<VTLaunchViewController>();
  // The timer is scheduled on every appearance, and the weak capture makes it do nothing if the
  // screen has been released by then.
  RunLoop::main().postAfter(1.0, [weak] {
    if (auto self = weak.lock()) self->handOver();
  });
}

void VTLaunchViewController::viewWillDisappear(bool) {
  kits::Analytics::shared().endLogPageView("VTLaunchViewController");
}

void VTLaunchViewController::handOver() {
  // Only while this screen is in front: start-up may have replaced it before the second ended.
  auto nav = navigationControllerPtr();
  if (!nav || nav->topViewController().get() != this) return;
  // The first-run test is made now, after the second, not at start-up.
  if (VTGlobal::isFirstLoad()) {
    // prepareForSegue marks the guide as a first load before it is shown.
    performSegueWithIdentifier("push_guide");
    return;
  }
  // Falls back to the "Main" storyboard when this screen was not made from one; if no controller
  // comes back, nothing is pushed and the launch screen stays.
  Storyboard* sb = storyboard() ? storyboard() : Storyboard::storyboardWithName("Main");
  auto main = sb ? sb->instantiateViewControllerWithIdentifier("VTMainViewController") : nullptr;
  if (main) nav->pushViewController(main, true);
}

void VTLaunchViewController::prepareForSegue(StoryboardSegue& segue, const Value&) {
  // Only the guide segue, and only with a destination, gets the flag.
  if (segue.identifier == "push_guide" && segue.destination)
    segue.destination->setValueForKey("isFirstLoad", true);
}
