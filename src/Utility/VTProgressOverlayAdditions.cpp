#include "src/Utility/VTProgressOverlayAdditions.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using namespace rg;

std::shared_ptr<ProgressOverlay> showText(const std::string& text) {
  std::shared_ptr<Window> window;
  if (auto delegate = Application::shared().delegate(); delegate && delegate->window)
    window = delegate->window;
  else
    window = Window::keyWindow();
  if (!window) return nullptr;
  auto overlay = std::make_shared<ProgressOverlay>(window);
  overlay->setMode(ProgressOverlayMode::Text);
  overlay->setLabelText(text);
  overlay->setRemoveFromSuperViewOnHide(true);
  window->addOverlay(overlay);
  overlay->show(true);
  overlay->hide(true, kVTShowTextDuration);
  return overlay;
}
