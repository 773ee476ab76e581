#pragma once
// The demonstration screens the executable shows until the application's start-up exists, and
// that the drawing tests render: pictures, labels, a text field, a button, a hidden view, a
// half-transparent view, a rotated view, a second screen behind a push.
#include <memory>

namespace rg {
class Window;
class ViewController;
}  // namespace rg

namespace rg::render::demo {

// Tags of the views tests look at.
enum Tag {
  kTitleLabel = 101,
  kStatusLabel = 102,
  kBuyButton = 103,
  kPhoneField = 104,
  kHiddenView = 105,
  kHalfView = 106,
  kRotatedView = 107,
  kBanner = 108,
  kMissingPicture = 109,
};

std::shared_ptr<ViewController> makeHomeScreen();
// A key window (320 x 568 points) with a navigation controller holding the home screen.
std::shared_ptr<Window> showDemo();

}  // namespace rg::render::demo
