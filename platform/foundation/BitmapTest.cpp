#include "Bitmap.h"

#include <gtest/gtest.h>

namespace rg {
namespace {

// 2 x 1 RGBA PNG: opaque red, then blue at alpha 128.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string_view png() { return {reinterpret_cast<const char*>(kPng), sizeof kPng}; }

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

TEST(BitmapTest, BadBytesGiveAnErrorNotACrash) {
  const std::string cases[] = {
      "", "GIF89a not really", std::string(png().substr(0, 40)),  // truncated inside the pixel data
      std::string(png().substr(0, 8)),                            // signature only
  };
  for (const auto& bytes : cases) {
    Error e;
    EXPECT_EQ(Bitmap::decode(bytes, &e), nullptr) << bytes.size();
    EXPECT_EQ(e.domain, kBitmapErrorDomain);
    EXPECT_FALSE(e.failureReason.empty());
  }
}

}  // namespace
}  // namespace rg
