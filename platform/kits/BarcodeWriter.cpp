#include "platform/kits/BarcodeWriter.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/SharedLibrary.h"

namespace rg::kits {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// libzint is opened at the first barcode, not at the process's start. Opened once; never closed.
struct Zint {
  decltype(&ZBarcode_Create) create = nullptr;
  decltype(&ZBarcode_Delete) destroy = nullptr;
  decltype(&ZBarcode_Encode) encode = nullptr;
};

// Null when libzint or one of its functions is missing; the reason is logged once.
const Zint* zintLibrary() {
  static const Zint* loaded = []() -> const Zint* {
    static Zint z;
    SharedLibrary lib("libzint.so.2.11");
    lib.bind("ZBarcode_Create", z.create);
    lib.bind("ZBarcode_Delete", z.destroy);
    lib.bind("ZBarcode_Encode", z.encode);
    const std::string& why = lib.error();
    if (why.empty()) return &z;
    log("ERROR", "Barcodes cannot be drawn: " + why);
    return nullptr;
  }();
  return loaded;
}

// Without libzint there is no symbol, so nothing encodes.
struct Symbol {
  const Zint* z = zintLibrary();
  zint_symbol* s = z ? z->create() : nullptr;
  ~Symbol() {
    if (s) z->destroy(s);
  }
};

// Encodes the text; false when zint refuses it.
bool encode(Symbol& sym, int symbology, std::string_view text) {
  if (!sym.s || text.empty()) return false;
  sym.s->symbology = symbology;
  sym.s->input_mode = UNICODE_MODE;
  // Warnings (below ZINT_ERROR) still give a symbol, such as the ECI note for Chinese text.
  return sym.z->encode(sym.s, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < ZINT_ERROR &&
         sym.s->width > 0 && sym.s->rows > 0;
}

// The module matrix zint leaves in encoded_data, one bit per module.
bool dark(const zint_symbol* s, int row, int column) {
  return (s->encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// One row of modules as pixels, `modulePx` wide each, starting at `left`.
void paintRow(const zint_symbol* s, int row, int modulePx, int left, uint32_t* out) {
  for (int m = 0; m < s->width; ++m)
    if (dark(s, row, m)) std::fill_n(out + left + m * modulePx, modulePx, kBlack);
}

}  // namespace

std::shared_ptr<Image> BarcodeWriter::qrCode(std::string_view text, double side, double scale) {
  const int px = static_cast<int>(std::floor(side * scale));
  Symbol sym;
  if (px <= 0 || !encode(sym, BARCODE_QRCODE, text)) return nullptr;
  const int modules = sym.s->width + 8;  // four modules of quiet zone either side
  const int modulePx = px / modules;
  if (modulePx < 1) return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = bitmap->height = px;
  bitmap->pixels.assign(static_cast<size_t>(px) * px, kWhite);
  const int offset = (px - sym.s->width * modulePx) / 2;
  for (int r = 0; r < sym.s->rows; ++r) {
    uint32_t* first = &bitmap->pixels[static_cast<size_t>(offset + r * modulePx) * px];
    paintRow(sym.s, r, modulePx, offset, first);
    for (int k = 1; k < modulePx; ++k) std::copy_n(first, px, first + static_cast<size_t>(k) * px);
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
  if (modulePx < 1) return nullptr;
  // One row of bars, drawn down the whole height.
  std::vector<uint32_t> row(pw, kWhite);
  paintRow(sym.s, 0, modulePx, (pw - sym.s->width * modulePx) / 2, row.data());
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = pw;
  bitmap->height = ph;
  bitmap->pixels.resize(static_cast<size_t>(pw) * ph);
  for (int y = 0; y < ph; ++y)
    std::copy(row.begin(), row.end(), bitmap->pixels.begin() + static_cast<size_t>(y) * pw);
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
