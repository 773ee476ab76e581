/*
 * Builds a text-only overlay on the application window. It is shown animated and removes itself
 * from the window once its animated hide, asked with a delay of kVTShowTextDuration, is done.
 */
#include "src/Utility/VTProgressOverlayAdditions.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using namespace rg;

std::shared_ptr<ProgressOverlay> showText(const std::string& text) {
  auto window = Application::shared().window();
  if (!window) return nullptr;
  auto overlay = std::make_shared<ProgressOverlay>(window);
  overlay->setMode(ProgressOverlayMode::Text);
  overlay->setLabelText(text);
  overlay->setRemoveFromSuperViewOnHide(true);
  window->addOverlay(overlay);
  overlay->show(true);
  // The hide is asked for right after the show; its delay is what keeps the text on screen.
  overlay->hide(true, kVTShowTextDuration);
  return overlay;
}
