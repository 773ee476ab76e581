#include "sandbox/VoucherPictures.h"

#include <zint.h>
#include <zlib.h>

namespace rg::sandbox {
namespace {

void put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xff);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

// An 8-bit grey PNG.
std::string greyPng(int width, int height, const std::string& rows) {
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  z.resize(size);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, static_cast<uint32_t>(width));
  put32(ihdr, static_cast<uint32_t>(height));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace

std::string voucherPicturePng(const std::string& code) {
  zint_symbol* s = ZBarcode_Create();
  if (!s) return {};
  s->symbology = BARCODE_CODE128;
  s->scale = 1.5f;  // three pixels per module
  s->whitespace_width = 10;
  s->whitespace_height = 4;
  s->show_hrt = 1;
  std::string png;
  if (!code.empty() &&
      ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char*>(code.data()),
                                 static_cast<int>(code.size()), 0) < ZINT_ERROR) {
    std::string rows;
    rows.reserve(static_cast<size_t>(s->bitmap_height) * (s->bitmap_width + 1));
    for (int y = 0; y < s->bitmap_height; ++y) {
      rows += '\0';
      for (int x = 0; x < s->bitmap_width; ++x)
        rows += char(s->bitmap[(static_cast<size_t>(y) * s->bitmap_width + x) * 3]);
    }
    png = greyPng(s->bitmap_width, s->bitmap_height, rows);
  }
  ZBarcode_Delete(s);
  return png;
}

std::map<std::string, std::string> voucherPictures(const std::vector<std::string>& codes) {
  std::map<std::string, std::string> out;
  for (auto& code : codes)
    if (auto png = voucherPicturePng(code); !png.empty())
      out["voucher_" + code + ".png"] = std::move(png);
  return out;
}

}  // namespace rg::sandbox
