#include "platform/kits/BarcodeDecoder.h"

#include <zbar.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/SharedLibrary.h"

namespace rg::kits {
namespace {

// libzbar is opened at the first decoder, not at the process's start. Opened once; never closed.
struct Zbar {
  decltype(&zbar::zbar_image_scanner_create) scannerCreate = nullptr;
  decltype(&zbar::zbar_image_scanner_destroy) scannerDestroy = nullptr;
  decltype(&zbar::zbar_image_scanner_set_config) scannerSetConfig = nullptr;
  decltype(&zbar::zbar_image_create) imageCreate = nullptr;
  decltype(&zbar::zbar_image_destroy) imageDestroy = nullptr;
  decltype(&zbar::zbar_image_set_format) imageSetFormat = nullptr;
  decltype(&zbar::zbar_image_set_size) imageSetSize = nullptr;
  decltype(&zbar::zbar_image_set_data) imageSetData = nullptr;
  decltype(&zbar::zbar_scan_image) scanImage = nullptr;
  decltype(&zbar::zbar_image_first_symbol) imageFirstSymbol = nullptr;
  decltype(&zbar::zbar_symbol_next) symbolNext = nullptr;
  decltype(&zbar::zbar_symbol_get_type) symbolGetType = nullptr;
  decltype(&zbar::zbar_get_symbol_name) getSymbolName = nullptr;
  decltype(&zbar::zbar_symbol_get_data) symbolGetData = nullptr;
  decltype(&zbar::zbar_symbol_get_data_length) symbolGetDataLength = nullptr;
  bool loaded = false;
};

// Null when libzbar or one of its functions is missing; the reason is logged once.
const Zbar* zbarLibrary() {
  static const Zbar loaded = [] {
    Zbar z;
    SharedLibrary lib("libzbar.so.0");
    lib.bind("zbar_image_scanner_create", z.scannerCreate);
    lib.bind("zbar_image_scanner_destroy", z.scannerDestroy);
    lib.bind("zbar_image_scanner_set_config", z.scannerSetConfig);
    lib.bind("zbar_image_create", z.imageCreate);
    lib.bind("zbar_image_destroy", z.imageDestroy);
    lib.bind("zbar_image_set_format", z.imageSetFormat);
    lib.bind("zbar_image_set_size", z.imageSetSize);
    lib.bind("zbar_image_set_data", z.imageSetData);
    lib.bind("zbar_scan_image", z.scanImage);
    lib.bind("zbar_image_first_symbol", z.imageFirstSymbol);
    lib.bind("zbar_symbol_next", z.symbolNext);
    lib.bind("zbar_symbol_get_type", z.symbolGetType);
    lib.bind("zbar_get_symbol_name", z.getSymbolName);
    lib.bind("zbar_symbol_get_data", z.symbolGetData);
    lib.bind("zbar_symbol_get_data_length", z.symbolGetDataLength);
    const std::string& why = lib.error();
    z.loaded = why.empty();
    if (!z.loaded) log("ERROR", "Barcodes cannot be read: " + why);
    return z;
  }();
  return loaded.loaded ? &loaded : nullptr;
}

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

// zbar keeps each QR code symbol a scanner decodes in the scanner's recycle bins and never takes
// it out again (0.23.92): a scanner kept for a camera's frames grows by some 190 bytes a frame
// until it is destroyed. So each picture gets a scanner of its own, set up as the decoder is (a
// few microseconds, against the hundreds a picture takes); what it kept goes with it.
struct BarcodeDecoder::Impl {
  const Zbar* z = zbarLibrary();
  // The symbologies switched on or off, in order, after all are switched on.
  std::vector<std::pair<zbar::zbar_symbol_type_t, bool>> settings;
};

BarcodeDecoder::BarcodeDecoder() : impl_(std::make_unique<Impl>()) {
  setSymbologyEnabled(BarcodeSymbology::Interleaved2of5, false);
}

BarcodeDecoder::~BarcodeDecoder() = default;

void BarcodeDecoder::setSymbologyEnabled(BarcodeSymbology s, bool enabled) {
  if (auto t = zbarType(s); t != zbar::ZBAR_NONE) {
    std::erase_if(impl_->settings, [t](const auto& setting) { return setting.first == t; });
    impl_->settings.emplace_back(t, enabled);
  }
}

std::vector<BarcodeSymbol> BarcodeDecoder::decode(const Bitmap& bitmap) {
  std::vector<BarcodeSymbol> out;
  const size_t count = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height);
  if (!impl_->z || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() < count)
    return out;
  const Zbar& z = *impl_->z;
  // Y800: one grey byte per pixel, premultiplied colour composed over white.
  std::vector<unsigned char> grey(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = bitmap.pixels[i];
    unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    unsigned y = (r * 299 + g * 587 + b * 114) / 1000 + (255 - a);
    grey[i] = static_cast<unsigned char>(y > 255 ? 255 : y);
  }
  zbar::zbar_image_t* image = z.imageCreate();
  z.imageSetFormat(image, zbar_fourcc('Y', '8', '0', '0'));
  z.imageSetSize(image, static_cast<unsigned>(bitmap.width), static_cast<unsigned>(bitmap.height));
  z.imageSetData(image, grey.data(), grey.size(), nullptr);
  zbar::zbar_image_scanner_t* scanner = z.scannerCreate();
  if (!scanner) {
    z.imageDestroy(image);
    return out;
  }
  z.scannerSetConfig(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  for (const auto& [type, enabled] : impl_->settings)
    z.scannerSetConfig(scanner, type, zbar::ZBAR_CFG_ENABLE, enabled ? 1 : 0);
  // zbar's SQ code reader (0.23.92) returns without freeing its three border lists when a
  // picture's dots do not close into a code, as in many photographs and noisy frames: 48 bytes or
  // more each, lost every such frame and out of reach of any call zbar has. Vouchers never carry
  // that code, so it is not read.
  z.scannerSetConfig(scanner, zbar::ZBAR_SQCODE, zbar::ZBAR_CFG_ENABLE, 0);
  if (z.scanImage(scanner, image) > 0) {
    for (auto* s = z.imageFirstSymbol(image); s; s = z.symbolNext(s)) {
      auto type = z.symbolGetType(s);
      out.push_back({symbology(type), z.getSymbolName(type),
                     std::string(z.symbolGetData(s), z.symbolGetDataLength(s))});
    }
  }
  z.imageDestroy(image);
  z.scannerDestroy(scanner);
  return out;
}

std::vector<BarcodeSymbol> BarcodeDecoder::decodeFile(std::string_view bytes) {
  auto bitmap = Bitmap::decode(bytes);
  if (!bitmap) return {};
  return decode(*bitmap);
}

}  // namespace rg::kits
