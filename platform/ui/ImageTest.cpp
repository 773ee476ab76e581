/*
 * Tests of picture loading and off-screen drawing. A name that finds no picture gives a logged
 * placeholder. fromData refuses cut-off or non-picture bytes and divides the pixel size by the
 * scale. A named picture reports its header size before any decoding and becomes the placeholder
 * only when its pixels are first used. A clip path limits what drawImage paints. The lazy-decoding
 * test points Bundle::main at a temporary folder and puts the saved bundle back at its end.
 */
#include "platform/ui/Image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Color.h"

namespace rg {
namespace {

// A 2x1 PNG: one red and one blue pixel.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff, 0xe2, 0x23,
    0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(ImageTest, MissingPictureGivesAPlaceholderAndAWarning) {
  LogCapture capture;
  auto img = Image::named("NoSuchPictureAnywhere");
  ASSERT_NE(img, nullptr);
  EXPECT_TRUE(img->isPlaceholder());
  EXPECT_GT(img->size().width, 0);
  EXPECT_TRUE(capture.contains("WARN"));
  EXPECT_TRUE(capture.contains("NoSuchPictureAnywhere"));
  EXPECT_FALSE(Image::exists("NoSuchPictureAnywhere"));
  // A name with parent-folder steps still ends as the placeholder, not as a file found outside the
  // pictures folder.
  EXPECT_TRUE(Image::named("../../etc/passwd")->isPlaceholder());
}

TEST(ImageTest, FromDataDecodesAndRefusesGarbage) {
  auto img = Image::fromData(std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->size(), (Size{2, 1}));
  // Only the first two bytes of the same picture are not enough to decode, so the answer is null.
  EXPECT_EQ(Image::fromData(std::string_view(reinterpret_cast<const char*>(kPng), 2), 1.0),
            nullptr);
  EXPECT_EQ(Image::fromData("not a picture"), nullptr);
  auto retina =
      Image::fromData(std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng), 2.0);
  // At scale 2 the 2x1 pixel picture measures 1 x 0.5 points.
  EXPECT_EQ(retina->size(), (Size{1, 0.5}));
}

// Pictures by name are decoded when their pixels are first used; their size comes from the header
// before that, and a picture whose body turns out broken still becomes the placeholder.
TEST(ImageTest, NamedPicturesDecodeOnFirstUseOfTheirPixels) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test processes running at the same time from writing
  // into one folder.
  fs::path dir = fs::temp_directory_path() / ("image-test-" + std::to_string(::getpid()));
  fs::create_directories(dir / "pictures");
  auto write = [&](const std::string& name, std::string_view bytes) {
    std::ofstream(dir / "pictures" / name, std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size()));
  };
  std::string_view png(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // The @2x suffix makes named("LazyGood") find this file with scale 2, so its size is 1 x 0.5
  // points.
  write("LazyGood@2x.png", png);
  std::string broken(png.substr(0, 41));  // signature and header intact, the pixels cut off
  broken += "garbage";
  write("LazyBroken@2x.png", broken);
  Bundle saved = Bundle::main();
  Bundle::main() = Bundle(dir.string());

  LogCapture capture;
  auto good = Image::named("LazyGood");
  auto bad = Image::named("LazyBroken");
  EXPECT_EQ(good->size(), (Size{1, 0.5}));
  EXPECT_EQ(good->scale(), 2);
  EXPECT_EQ(bad->size(), (Size{1, 0.5}));
  // The sizes above came from the headers alone, so the broken body has not been read and nothing
  // has warned yet.
  EXPECT_FALSE(capture.contains("WARN"));  // nothing decoded yet
  EXPECT_FALSE(good->isPlaceholder());
  ASSERT_EQ(good->bitmap()->width, 2);
  EXPECT_EQ(good->bitmap()->pixels, (std::vector<uint32_t>{0xffff0000u, 0xff0000ffu}));
  // Asking for the broken picture's pixels decodes it, fails and swaps in the placeholder's
  // bitmap.
  EXPECT_TRUE(bad->isPlaceholder());
  EXPECT_EQ(bad->bitmap()->width, 80);
  EXPECT_TRUE(capture.contains("LazyBroken"));
  // The cache hands back the same shared object.
  EXPECT_EQ(Image::named("LazyGood"), good);  // cached, decoded once

  Bundle::main() = saved;
  fs::remove_all(dir);
}

TEST(ImageTest, PieSliceClipDrawsOnlyInsideTheSlice) {
  auto src = Image::filled({20, 20}, 1, 0xff00ff00u);
  ImageContext ctx({20, 20}, 1);
  ctx.moveTo({10, 10});
  ctx.addArc({10, 10}, 10, 0, M_PI / 2, false);  // the lower right quarter
  ctx.closePath();
  // From here on, drawing reaches only the wedge from the centre to the quarter arc.
  ctx.clip();
  ctx.drawImage(*src, {0, 0, 20, 20});
  ctx.setStrokeColor(Color::red());
  // With width 0 the red diagonal, which passes through pixel (15, 15), leaves it green.
  ctx.setLineWidth(0);
  ctx.moveTo({0, 0});
  ctx.addLineTo({20, 20});
  ctx.strokePath();  // width 0 draws nothing
  auto out = ctx.image();
  const auto& px = out->bitmap()->pixels;
  // Pixels are stored row by row, so the index is y * 20 + x. This is the pixel at x 15, y 15.
  EXPECT_EQ(px[15 * 20 + 15], 0xff00ff00u);  // inside the quarter
  EXPECT_EQ(px[5 * 20 + 5], 0u);             // upper left: outside
  EXPECT_EQ(px[15 * 20 + 5], 0u);            // lower left: outside
}

}  // namespace
}  // namespace rg
