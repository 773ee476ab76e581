/*
 * Builds the pickup-code panel's views and switches between its two codes. make lays out a 300 x
 * 334 area with two 150-wide tab buttons across the top, the marker under the QR button, and two
 * overlapping holders 44 points down that stay transparent until a choose call fades one in. Each
 * choose call builds the code again from the text it is given.
 */
#include "src/goods/VTPickupCodePanel.h"

#include "platform/kits/BarcodeWriter.h"
#include "platform/ui/Image.h"
#include "src/Utility/VTImageAdditions.h"

using namespace rg;

VTPickupCodePanel VTPickupCodePanel::make(Point origin) {
  VTPickupCodePanel p;
  p.area = std::make_shared<View>(Rect{origin.x, origin.y, 300, 334});
  p.area->setBackgroundColor(Color::rgb(40, 42, 50));
  p.area->layer().cornerRadius = 4;
  auto button = [](const char* title, double x) {
    auto b = std::make_shared<Button>(Rect{x, 0, 150, 36});
    b->setTitle(std::string(title));
    b->setTitleColor(Color::white());
    // Disabled is the chosen-tab state, so the chosen tab's title turns orange.
    b->setTitleColor(Color::rgb(254, 132, 16), ControlStateDisabled);
    b->setAdjustsImageWhenDisabled(false);  // the images stay undimmed when disabled
    return b;
  };
  p.qrButton = button("二维码", 0);
  p.code128Button = button("条形码", 150);
  // The marker is sized from the QR button's frame, so it starts under the QR tab.
  p.marker = selectedTabMarker(p.qrButton->frame());
  p.qrHolder = std::make_shared<View>(Rect{0, 44, 300, 290});
  p.barHolder = std::make_shared<View>(Rect{0, 44, 300, 290});
  p.qrCodeImageView = std::make_shared<ImageView>(Rect{10, 0, 280, 280});
  p.qrCodeImageView->setBackgroundColor(Color::white());
  p.barCodeImageView = std::make_shared<ImageView>(Rect{10, 50, 280, 180});
  p.barCodeImageView->setBackgroundColor(Color::white());
  p.qrHolder->addSubview(p.qrCodeImageView);
  p.barHolder->addSubview(p.barCodeImageView);
  p.qrHolder->setAlpha(0);
  p.barHolder->setAlpha(0);
  for (ViewPtr v : std::initializer_list<ViewPtr>{p.qrButton, p.code128Button, p.marker, p.qrHolder,
                                                  p.barHolder})
    p.area->addSubview(v);
  return p;
}

void VTPickupCodePanel::chooseQR(const std::string& content) {
  qrButton->setEnabled(false);
  qrButton->setHighlighted(false);
  code128Button->setEnabled(true);
  code128Button->setHighlighted(true);
  qrCodeImageView->setImage(
      kits::BarcodeWriter::qrCode(content, barCodeImageView->frame().size.width));
  // The animation captures a copy of the struct. Its members are shared pointers, so the block
  // moves the same views even if this panel value is gone.
  auto self = *this;
  View::animate(0.4, [self] {
    self.marker->setFrame(self.qrButton->frame());
    self.qrHolder->setAlpha(1);
    self.barHolder->setAlpha(0);
  });
}

void VTPickupCodePanel::chooseCode128(const std::string& content) {
  code128Button->setEnabled(false);
  code128Button->setHighlighted(false);
  qrButton->setEnabled(true);
  qrButton->setHighlighted(true);
  kits::BarcodeWriter::showCode128(*barCodeImageView, content, kits::kCode128Size);
  auto self = *this;
  View::animate(0.4, [self] {
    self.marker->setFrame(self.code128Button->frame());
    self.qrHolder->setAlpha(0);
    self.barHolder->setAlpha(1);
  });
}
