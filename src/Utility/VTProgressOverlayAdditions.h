#pragma once
// A short text toast on the application window. Screens use the base class's toast instead.
#include <memory>
#include <string>

#include "platform/kits/ProgressOverlay.h"

// A text-only overlay with `text` on the application window, shown at once and gone (removed
// from the window) after 0.6 s; nothing without a window.
std::shared_ptr<rg::ProgressOverlay> showText(const std::string& text);

inline constexpr double kVTShowTextDuration = 0.6;
