#include "platform/kits/BarcodeWriter.h"

#include <zint.h>

#include <cmath>

namespace rg::kits {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

struct Symbol {
  zint_symbol* s = ZBarcode_Create();
  ~Symbol() { ZBarcode_Delete(s); }
};

// Encodes and rasterises at `modulePx` pixels per module; false when zint refuses the text.
bool encode(Symbol& sym, int symbology, std::string_view text) {
  if (!sym.s || text.empty()) return false;
  sym.s->symbology = symbology;
  sym.s->input_mode = UNICODE_MODE;
  sym.s->show_hrt = 0;
  if (symbology == BARCODE_QRCODE) sym.s->output_options |= BARCODE_QUIET_ZONES;
  // Warnings (below ZINT_ERROR) still give a symbol, such as the ECI note for Chinese text.
  return ZBarcode_Encode(sym.s, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < ZINT_ERROR;
}

bool raster(Symbol& sym, int modulePx) {
  sym.s->scale = static_cast<float>(modulePx) / 2.0f;  // one raster module is 2 px at scale 1
  return ZBarcode_Buffer(sym.s, 0) < ZINT_ERROR && sym.s->bitmap;
}

bool dark(const zint_symbol* s, int x, int y) {
  return s->bitmap[(static_cast<size_t>(y) * s->bitmap_width + x) * 3] < 128;
}

}  // namespace

std::shared_ptr<Image> BarcodeWriter::qrCode(std::string_view text, double side, double scale) {
  const int px = static_cast<int>(std::floor(side * scale));
  Symbol sym;
  if (px <= 0 || !encode(sym, BARCODE_QRCODE, text)) return nullptr;
  const int modules = sym.s->width + 8;  // four modules of quiet zone either side
  const int modulePx = px / modules;
  if (modulePx < 1 || !raster(sym, modulePx)) return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = bitmap->height = px;
  bitmap->pixels.assign(static_cast<size_t>(px) * px, kWhite);
  const int w = std::min(sym.s->bitmap_width, px), h = std::min(sym.s->bitmap_height, px);
  const int ox = (px - w) / 2, oy = (px - h) / 2;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = &bitmap->pixels[static_cast<size_t>(y + oy) * px + ox];
    for (int x = 0; x < w; ++x)
      if (dark(sym.s, x, y)) row[x] = kBlack;
  }
  return Image::fromBitmap(bitmap, scale);
}

std::shared_ptr<Image> BarcodeWriter::code128(std::string_view text, Size size, double scale) {
  const int pw = static_cast<int>(std::floor(size.width * scale));
  const int ph = static_cast<int>(std::floor(size.height * scale));
  Symbol sym;
  if (pw <= 0 || ph <= 0 || !encode(sym, BARCODE_CODE128, text)) return nullptr;
  const int modules = sym.s->width + 20;  // ten modules of quiet zone either side
  const int modulePx = pw / modules;
  if (modulePx < 1 || !raster(sym, modulePx)) return nullptr;
  // One row of bars, drawn down the whole height.
  const int w = std::min(sym.s->bitmap_width, pw);
  std::vector<uint32_t> row(pw, kWhite);
  const int ox = (pw - w) / 2, sy = sym.s->bitmap_height / 2;
  for (int x = 0; x < w; ++x)
    if (dark(sym.s, x, sy)) row[ox + x] = kBlack;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = pw;
  bitmap->height = ph;
  bitmap->pixels.reserve(static_cast<size_t>(pw) * ph);
  for (int y = 0; y < ph; ++y) bitmap->pixels.insert(bitmap->pixels.end(), row.begin(), row.end());
  return Image::fromBitmap(bitmap, scale);
}

void BarcodeWriter::showQRCode(ImageView& view, std::string_view text) {
  const double side = std::floor(view.bounds().width());
  view.setImage(qrCode(text, side));
}

void BarcodeWriter::showCode128(ImageView& view, std::string_view text, Size size) {
  view.setImage(code128(text, size));
}

}  // namespace rg::kits
