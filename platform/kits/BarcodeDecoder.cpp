#include "platform/kits/BarcodeDecoder.h"

#include <zbar.h>

namespace rg::kits {
namespace {

zbar::zbar_symbol_type_t zbarType(BarcodeSymbology s) {
  switch (s) {
    case BarcodeSymbology::QRCode:
      return zbar::ZBAR_QRCODE;
    case BarcodeSymbology::Code128:
      return zbar::ZBAR_CODE128;
    case BarcodeSymbology::EAN13:
      return zbar::ZBAR_EAN13;
    case BarcodeSymbology::Interleaved2of5:
      return zbar::ZBAR_I25;
    case BarcodeSymbology::Other:
      break;
  }
  return zbar::ZBAR_NONE;
}

BarcodeSymbology symbology(zbar::zbar_symbol_type_t t) {
  switch (t) {
    case zbar::ZBAR_QRCODE:
      return BarcodeSymbology::QRCode;
    case zbar::ZBAR_CODE128:
      return BarcodeSymbology::Code128;
    case zbar::ZBAR_EAN13:
      return BarcodeSymbology::EAN13;
    case zbar::ZBAR_I25:
      return BarcodeSymbology::Interleaved2of5;
    default:
      return BarcodeSymbology::Other;
  }
}

}  // namespace

struct BarcodeDecoder::Impl {
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  ~Impl() { zbar::zbar_image_scanner_destroy(scanner); }
};

BarcodeDecoder::BarcodeDecoder() : impl_(std::make_unique<Impl>()) {
  zbar::zbar_image_scanner_set_config(impl_->scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  setSymbologyEnabled(BarcodeSymbology::Interleaved2of5, false);
}

BarcodeDecoder::~BarcodeDecoder() = default;

void BarcodeDecoder::setSymbologyEnabled(BarcodeSymbology s, bool enabled) {
  if (auto t = zbarType(s); t != zbar::ZBAR_NONE)
    zbar::zbar_image_scanner_set_config(impl_->scanner, t, zbar::ZBAR_CFG_ENABLE, enabled ? 1 : 0);
}

std::vector<BarcodeSymbol> BarcodeDecoder::decode(const Bitmap& bitmap) {
  std::vector<BarcodeSymbol> out;
  const size_t count = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height);
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() < count) return out;
  // Y800: one grey byte per pixel, premultiplied colour composed over white.
  std::vector<unsigned char> grey(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = bitmap.pixels[i];
    unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    unsigned y = (r * 299 + g * 587 + b * 114) / 1000 + (255 - a);
    grey[i] = static_cast<unsigned char>(y > 255 ? 255 : y);
  }
  zbar::zbar_image_t* image = zbar::zbar_image_create();
  zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image, static_cast<unsigned>(bitmap.width),
                            static_cast<unsigned>(bitmap.height));
  zbar::zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  if (zbar::zbar_scan_image(impl_->scanner, image) > 0) {
    for (auto* s = zbar::zbar_image_first_symbol(image); s; s = zbar::zbar_symbol_next(s)) {
      auto type = zbar::zbar_symbol_get_type(s);
      out.push_back(
          {symbology(type), zbar::zbar_get_symbol_name(type),
           std::string(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s))});
    }
  }
  zbar::zbar_image_destroy(image);
  return out;
}

std::vector<BarcodeSymbol> BarcodeDecoder::decodeFile(std::string_view bytes) {
  auto bitmap = Bitmap::decode(bytes);
  if (!bitmap) return {};
  return decode(*bitmap);
}

}  // namespace rg::kits
