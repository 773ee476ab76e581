/*
 * Builds the loading overlays and the toast on a progress-overlay kit; the loading overlays are
 * kept in a stack that show pushes and hideNewest pops.
 */
#include "src/Utility/VTLoadingOverlays.h"

#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

using namespace rg;

void VTLoadingOverlays::show(const std::shared_ptr<View>& view,
                             const std::optional<std::string>& text) {
  auto overlay = std::make_shared<ProgressOverlay>(view);
  if (text) overlay->setLabelText(*text);
  overlay->setMode(ProgressOverlayMode::CustomView);
  overlay->setRemoveFromSuperViewOnHide(true);
  auto spinner = std::make_shared<ImageView>(Rect{0, 0, 47, 47});
  spinner->setBackgroundColor(Color::clear());
  spinner->setImage(Image::named("loading"));
  // The spinner makes one full turn per 0.5 s for 100000 turns, about 50000 seconds, and the
  // animation is kept after it ends.
  LayerAnimation rotation;
  rotation.keyPath = "transform.rotation.z";
  rotation.byValue = 2 * M_PI;
  rotation.duration = 0.5;
  rotation.cumulative = true;
  rotation.repeatCount = 100000;
  rotation.removedOnCompletion = false;
  spinner->layer().addAnimation(rotation, "rotationAnimation");
  overlay->setCustomView(spinner);
  view->addSubview(overlay);
  overlay->show(true);
  overlays_.push_back(overlay);
}

void VTLoadingOverlays::hideNewest() {
  if (overlays_.empty()) return;
  // Hiding removes the overlay from its view, because each was set to leave its superview on hide;
  // popping drops the stack's reference. An empty stack does nothing.
  overlays_.back()->hide(true);
  overlays_.pop_back();
}

std::shared_ptr<ProgressOverlay> VTLoadingOverlays::showToast(
    const std::optional<std::string>& title, const std::optional<std::string>& detail) {
  auto window = Application::shared().window();
  if (!window) return nullptr;
  auto overlay = std::make_shared<ProgressOverlay>(window);
  overlay->setMode(ProgressOverlayMode::Text);
  overlay->setRemoveFromSuperViewOnHide(true);
  if (title) {
    overlay->setLabelText(*title);
    overlay->setLabelFont(Font::systemFont(17));
  }
  // A missing detail shows as an empty details label; the title's font is set only when there is a
  // title.
  overlay->setDetailsLabelText(detail.value_or(""));
  overlay->setDetailsLabelFont(Font::systemFont(15));
  window->addOverlay(overlay);
  overlay->show(true);
  // The hide is scheduled at once with the toast's duration, and the class keeps no reference to
  // the returned overlay.
  overlay->hide(true, ProgressOverlay::kToastDuration);
  return overlay;
}
