/*
 * Checks that the writer's QR and Code 128 pictures decode back to their text with BarcodeDecoder,
 * that texts which cannot be encoded give no picture and clear an ImageView, and that the decoder
 * ignores interleaved 2 of 5 until it is switched on and finds nothing in junk. The interleaved
 * picture is made directly with zint, since the writer draws no such symbology.
 */
#include "platform/kits/BarcodeWriter.h"

#include <gtest/gtest.h>

#include "platform/kits/BarcodeDecoder.h"

#include <zint.h>

namespace rg::kits {
namespace {

// A fresh decoder for each image, so its default settings apply; a null image gives an empty list.
std::vector<std::string> decoded(const std::shared_ptr<Image>& image) {
  std::vector<std::string> out;
  if (!image) return out;
  BarcodeDecoder decoder;
  for (auto& s : decoder.decode(*image->bitmap())) out.push_back(s.data);
  return out;
}

// Order numbers, pickup numbers and card numbers as the screens show them.
const char* kTexts[] = {"0",
                        "1234567890",
                        "20261214093015123456",
                        "88888888888888888888888888888888",
                        "6225880012345678",
                        "ABC-123",
                        "取票码123"};

TEST(BarcodeWriterTest, QRCodesDecodeBackToTheirTextAtTheViewsWidth) {
  for (const char* text : kTexts) {
    auto image = BarcodeWriter::qrCode(text, 150);
    ASSERT_TRUE(image) << text;
    // Size is in points: 150 points at the default scale of 2 is a 300-pixel bitmap.
    EXPECT_EQ(image->size().width, 150);
    EXPECT_EQ(image->size().height, 150);
    EXPECT_EQ(decoded(image), std::vector<std::string>{text}) << text;
  }
}

TEST(BarcodeWriterTest, Code128PicturesDecodeBackToTheirText) {
  for (const char* text : kTexts) {
    // Code 128 cannot carry Chinese characters, so this text is skipped here.
    if (std::string(text) == "取票码123") continue;  // Code 128 carries Latin-1 only
    auto image = BarcodeWriter::code128(text);
    ASSERT_TRUE(image) << text;
    EXPECT_EQ(image->size().width, 280);
    EXPECT_EQ(image->size().height, 180);
    EXPECT_EQ(decoded(image), std::vector<std::string>{text}) << text;
  }
}

TEST(BarcodeWriterTest, TextsThatCannotBeEncodedGiveNoPictureAndClearTheView) {
  EXPECT_FALSE(BarcodeWriter::qrCode("", 150));
  EXPECT_FALSE(BarcodeWriter::code128(""));
  EXPECT_FALSE(BarcodeWriter::qrCode(std::string(8000, '9'), 150));  // beyond a QR code's capacity
  // At scale 2 the width is 560 pixels, so any symbol wider than 540 modules, plus its 20 of quiet
  // zone, leaves modulePx at 0.
  EXPECT_FALSE(BarcodeWriter::code128(std::string(400, 'A')));       // more bars than pixels
  EXPECT_FALSE(BarcodeWriter::code128("取票码"));
  EXPECT_FALSE(BarcodeWriter::qrCode("123", 0));

  // showQRCode floors the width, so 120.7 gives a 120-point code.
  ImageView view(Rect{0, 0, 120.7, 120.7});
  BarcodeWriter::showQRCode(view, "123456");
  ASSERT_TRUE(view.image());
  EXPECT_EQ(view.image()->size().width, 120);
  BarcodeWriter::showQRCode(view, "");
  EXPECT_FALSE(view.image());
  BarcodeWriter::showCode128(view, "123456");
  ASSERT_TRUE(view.image());
  // showCode128 ignores the view's width and draws at kCode128Size.
  EXPECT_EQ(view.image()->size().width, 280);
  BarcodeWriter::showCode128(view, std::string(400, 'A'));
  EXPECT_FALSE(view.image());
}

// An interleaved 2 of 5 picture straight from zint (the writer makes none).
Bitmap interleavedPicture(const char* digits) {
  zint_symbol* s = ZBarcode_Create();
  s->symbology = BARCODE_C25INTER;
  s->scale = 2;
  // The whitespace width gives the bars a quiet zone on both sides.
  s->whitespace_width = 10;
  Bitmap b;
  if (ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char*>(digits), 0, 0) <
      ZINT_ERROR) {
    b.width = s->bitmap_width;
    b.height = s->bitmap_height;
    for (int i = 0; i < b.width * b.height; ++i)
      b.pixels.push_back(s->bitmap[i * 3] < 128 ? 0xFF000000 : 0xFFFFFFFF);
  }
  ZBarcode_Delete(s);
  return b;
}

TEST(BarcodeDecoderTest, InterleavedTwoOfFiveIsOffUnlessSwitchedOnAndJunkGivesNothing) {
  Bitmap itf = interleavedPicture("12345678");
  ASSERT_GT(itf.width, 0);
  BarcodeDecoder decoder;
  // A default decoder must not read it.
  EXPECT_TRUE(decoder.decode(itf).empty());
  decoder.setSymbologyEnabled(BarcodeSymbology::Interleaved2of5, true);
  auto found = decoder.decode(itf);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, "12345678");
  EXPECT_EQ(found[0].symbology, BarcodeSymbology::Interleaved2of5);

  EXPECT_TRUE(decoder.decodeFile("not a picture").empty());
  Bitmap white{40, 40, std::vector<uint32_t>(1600, 0xFFFFFFFF)};
  EXPECT_TRUE(decoder.decode(white).empty());
  // A 40×40 size with no pixels must give nothing.
  Bitmap shortOne{40, 40, {}};
  EXPECT_TRUE(decoder.decode(shortOne).empty());
}

}  // namespace
}  // namespace rg::kits
