#pragma once
// Barcode pictures over zint: a QR code and a Code 128 bar code of a text, black on white, drawn
// at a whole number of pixels per module and centred in the asked size (QR codes keep their quiet
// zone). A text that cannot be encoded (empty, too long for the symbology, or too long to fit the
// size at one pixel per module) gives no picture; the show… helpers then clear the view.
// libzint is loaded at the first barcode, not at start: once per process, safe from any thread.
// Without it no text gives a picture, and the reason is logged once as an error.
#include <memory>
#include <string_view>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace rg::kits {

inline constexpr Size kCode128Size{280, 180};

class BarcodeWriter {
 public:
  // A square QR code `side` points wide (UTF-8 text; Chinese is encoded as UTF-8 with its ECI).
  static std::shared_ptr<Image> qrCode(std::string_view text, double side, double scale = 2);
  // A Code 128 bar code filling `size` (bars the full height, no text under them).
  static std::shared_ptr<Image> code128(std::string_view text, Size size = kCode128Size,
                                        double scale = 2);

  // The pickup-code panel's two drawings: the QR code as wide as the view (its whole-point
  // width), the Code 128 at `size`. Either clears the view when the text gives no picture.
  static void showQRCode(ImageView& view, std::string_view text);
  static void showCode128(ImageView& view, std::string_view text, Size size = kCode128Size);
};

}  // namespace rg::kits
