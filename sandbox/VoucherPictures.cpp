/*
 * Renders voucher codes as Code 128 barcode pictures in PNG. voucherPictures keeps each code's
 * picture in a process-wide map behind a mutex and returns them keyed by file name.
 */
#include "sandbox/VoucherPictures.h"

#include <zint.h>

#include <mutex>

#include "sandbox/Png.h"

namespace rg::sandbox {

std::string voucherPicturePng(const std::string& code) {
  zint_symbol* s = ZBarcode_Create();
  if (!s) return {};
  s->symbology = BARCODE_CODE128;
  s->scale = 1.5f;  // three pixels per module
  s->whitespace_width = 10;
  s->whitespace_height = 4;
  s->show_hrt = 1;
  std::string png;
  // An empty code or a failed encoding leaves png empty, so the caller gets an empty string.
  if (!code.empty() &&
      ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char*>(code.data()),
                                 static_cast<int>(code.size()), 0) < ZINT_ERROR) {
    std::string rows;
    rows.reserve(static_cast<size_t>(s->bitmap_height) * (s->bitmap_width + 1));
    for (int y = 0; y < s->bitmap_height; ++y) {
      // Each row starts with a zero byte, the PNG per-row filter byte, so a row is width + 1
      // bytes, as reserved above.
      rows += '\0';
      for (int x = 0; x < s->bitmap_width; ++x)
        rows += char(s->bitmap[(static_cast<size_t>(y) * s->bitmap_width + x) * 3]);
    }
    png = encodePng(s->bitmap_width, s->bitmap_height, rows, false);
  }
  ZBarcode_Delete(s);
  return png;
}

std::map<std::string, std::string> voucherPictures(const std::vector<std::string>& codes) {
  // Every sandbox of a process draws the same seed codes: each is drawn once and kept.
  static std::mutex mutex;
  static std::map<std::string, std::string> drawn;
  std::map<std::string, std::string> out;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& code : codes) {
    auto it = drawn.find(code);
    // A failed drawing is kept as empty too, so it is not drawn again.
    if (it == drawn.end()) it = drawn.emplace(code, voucherPicturePng(code)).first;
    // Codes without a picture are left out of the result.
    if (!it->second.empty()) out["voucher_" + code + ".png"] = it->second;
  }
  return out;
}

}  // namespace rg::sandbox
