#pragma once
// The views of a pickup-code panel that the order details draw: the QR and Code 128 buttons with
// the marker under the chosen one, and the two code pictures, each inside its own holder.
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

struct VTPickupCodePanel {
  std::shared_ptr<rg::View> area;  // 300 wide: buttons, marker, then the two holders
  std::shared_ptr<rg::Button> qrButton, code128Button;
  std::shared_ptr<rg::ImageView> marker;
  std::shared_ptr<rg::View> qrHolder, barHolder;
  std::shared_ptr<rg::ImageView> qrCodeImageView, barCodeImageView;

  // The panel's views at `origin` (the area is 300 x 334).
  static VTPickupCodePanel make(rg::Point origin);
  // Shows the QR code (or the Code 128 at 280 x 180) of `content`: the chosen button disabled and
  // not highlighted, the other enabled and highlighted; in 0.4 s the marker moves under the
  // chosen button and the holders change places.
  void chooseQR(const std::string& content);
  void chooseCode128(const std::string& content);
};
