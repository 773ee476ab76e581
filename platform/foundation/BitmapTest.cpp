#include "Bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace rg {
namespace {

// 2 x 1 RGBA PNG: opaque red, then blue at alpha 128.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// 16 x 8 baseline JPEG (4:4:4, quality 95): left half red, right half blue.
// Segments: SOF0 at 158 (height at 163, width at 165), the first DHT at 177 (22 bytes).
const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0b, 0x08, 0x09, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x06, 0x08,
    0x0b, 0x0c, 0x0b, 0x0a, 0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a, 0x07, 0x06, 0x07, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0xff, 0xc0,
    0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00,
    0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x0a, 0x08, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x03,
    0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x17, 0xa5, 0x36, 0xfe, 0x08, 0x65, 0x50,
    0x35, 0xef, 0xff, 0xd9};

std::string_view png() { return {reinterpret_cast<const char*>(kPng), sizeof kPng}; }
std::string jpeg() { return {reinterpret_cast<const char*>(kJpeg), sizeof kJpeg}; }

void put16(std::string& s, size_t at, unsigned v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v & 255);
}
void append32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 255);
}
uint32_t crc32(const std::string& bytes) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return c ^ 0xffffffffu;
}
std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  append32(out, uint32_t(data.size()));
  out += type + data;
  append32(out, crc32(type + data));
  return out;
}
// A PNG whose header declares w x h (8-bit RGBA) followed by a few bytes of pixel data.
std::string pngDeclaring(uint32_t w, uint32_t h) {
  std::string ihdr;
  append32(ihdr, w);
  append32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", "");
}
// The JPEG with its first Huffman table replaced: `counts` codes of each length 1..16, then as
// many symbol bytes as the counts add up to.
std::string jpegWithTable(const std::vector<int>& counts) {
  std::string table("\xff\xc4\x00\x00\x00", 5);  // length filled in below; class 0, id 0
  int total = 0;
  for (int c : counts) {
    table += char(c);
    total += c;
  }
  for (int i = 0; i < total; ++i) table += char(i & 255);
  put16(table, 2, unsigned(table.size() - 2));
  std::string j = jpeg();
  return j.substr(0, 177) + table + j.substr(177 + 22);
}

TEST(BitmapTest, DecodesToPremultipliedArgb) {
  Error e;
  auto bmp = Bitmap::decode(png(), &e);
  ASSERT_TRUE(bmp) << e.failureReason;
  EXPECT_EQ(bmp->width, 2);
  EXPECT_EQ(bmp->height, 1);
  ASSERT_EQ(bmp->pixels.size(), 2u);
  EXPECT_EQ(bmp->pixels[0], 0xFFFF0000u);
  EXPECT_EQ(bmp->pixels[1], 0x80000080u);  // 255 * 128 / 255 = 128
}

TEST(BitmapTest, DecodesJpegToOpaqueArgb) {
  Error e;
  auto bmp = Bitmap::decode(jpeg(), &e);
  ASSERT_TRUE(bmp) << e.failureReason;
  EXPECT_EQ(bmp->width, 16);
  EXPECT_EQ(bmp->height, 8);
  ASSERT_EQ(bmp->pixels.size(), 128u);
  auto near = [](uint32_t p, uint32_t want) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((p >> shift) & 255) - int((want >> shift) & 255)) > 4) return false;
    return (p >> 24) == 255;
  };
  EXPECT_TRUE(near(bmp->pixels[0], 0xFFFF0000u)) << std::hex << bmp->pixels[0];
  EXPECT_TRUE(near(bmp->pixels[7 * 16 + 15], 0xFF0000FFu)) << std::hex << bmp->pixels[7 * 16 + 15];
}

// Hostile and broken pictures are refused with an error; under AddressSanitizer none of them
// writes out of bounds or asks for the memory its header claims.
TEST(BitmapTest, RefusesHostileAndBrokenPictures) {
  std::string hugeJpeg = jpeg(), wideJpeg = jpeg(), zeroJpeg = jpeg();
  put16(hugeJpeg, 163, 60000);
  put16(hugeJpeg, 165, 60000);
  put16(wideJpeg, 163, 1);
  put16(wideJpeg, 165, 65000);
  put16(zeroJpeg, 163, 0);
  std::string badCrc = pngDeclaring(2, 1);
  badCrc[29] ^= 1;
  // The last table of all, claiming 255 codes of every length, in a file that ends inside it.
  std::string hugeTable = jpeg().substr(0, 177) + std::string("\xff\xc4\x10\x03\x13", 5) +
                          std::string(16, '\xff') + std::string(8, '\x01');
  std::vector<int> overfull(16, 17);       // 272 codes: more than a table may hold
  std::vector<int> oversubscribed(16, 0);  // three codes of one bit cannot exist
  oversubscribed[0] = 3;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // part of the failure reason, when it is ours
  };
  const Case cases[] = {
      {"empty", "", "no data"},
      {"GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "not a PNG or JPEG"},
      {"BMP", "BM\x1e\x00\x00\x00", "not a PNG or JPEG"},
      {"PNG signature only", std::string(png().substr(0, 8)), ""},
      {"PNG header cut short", std::string(png().substr(0, 20)), ""},
      {"PNG header with a bad checksum", badCrc, ""},
      {"PNG pixel data cut short", std::string(png().substr(0, 40)), ""},
      {"PNG of 100000 x 100000", pngDeclaring(100000, 100000), ""},
      {"PNG of 30000 x 30000", pngDeclaring(30000, 30000), "too large"},
      {"PNG of 5000 x 5000", pngDeclaring(5000, 5000), "too large"},
      {"PNG of 1 x 20000", pngDeclaring(1, 20000), "too large"},
      {"PNG of 0 x 1", pngDeclaring(0, 1), ""},
      {"JPEG start only", jpeg().substr(0, 3), ""},
      {"JPEG header cut short", jpeg().substr(0, 170), ""},
      {"JPEG scan cut short", jpeg().substr(0, 283), ""},
      {"JPEG of 60000 x 60000", hugeJpeg, "too large"},
      {"JPEG of 65000 x 1", wideJpeg, "too large"},
      {"JPEG of height 0", zeroJpeg, ""},
      {"JPEG Huffman table with 272 codes", jpegWithTable(overfull), ""},
      {"JPEG Huffman table oversubscribed", jpegWithTable(oversubscribed), ""},
      {"JPEG Huffman table of 4080 codes, cut short", hugeTable, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error e;
    EXPECT_EQ(Bitmap::decode(c.bytes, &e), nullptr);
    EXPECT_EQ(e.domain, kBitmapErrorDomain);
    EXPECT_FALSE(e.description.empty());
    EXPECT_FALSE(e.failureReason.empty());
    EXPECT_NE(e.failureReason.find(c.reason), std::string::npos) << e.failureReason;
  }
}

}  // namespace
}  // namespace rg
