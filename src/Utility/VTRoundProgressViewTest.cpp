/*
 * Tests the round progress view, the web-picture loader that shows one while it loads, and the
 * picture helpers. The first test sets progress values and samples the slice's alpha in each
 * quadrant to check that it fills clockwise from 12 o'clock. The web-picture tests route HTTP
 * through a fake transport whose answers can be held. They then count the progress views tagged in
 * the image view, check their size, position and bound URL, and check that a failure leaves
 * neither a picture nor a progress view. The image helper tests check the navigation bar
 * backgrounds, the choice of 568-high variants by screen height, and fixOrientation on a tiny
 * bitmap in every orientation.
 */
#include "src/Utility/VTRoundProgressView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/kits/standins/testing/TestSupport.h"
#include "platform/net/ImageLoader.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTImageAdditions.h"

namespace {

using namespace rg;

// Alpha of the picture at a point (in points).
int alphaAt(const Image& image, double x, double y) {
  const auto& bitmap = *image.bitmap();
  // Points become pixels through the picture's scale; at scale 2, point (28, 12) is pixel (56,
  // 24).
  int px = static_cast<int>(x * image.scale()), py = static_cast<int>(y * image.scale());
  // Pixels are stored row after row with alpha in the top byte, so 0xFF2080C0 has alpha 255.
  return static_cast<int>(bitmap.pixels[static_cast<size_t>(py) * bitmap.width + px] >> 24);
}

TEST(VTRoundProgressViewTest, SliceGrowsClockwiseFromTwelveOClock) {
  VTRoundProgressView view;
  EXPECT_EQ(view.frame(), (Rect{0, 0, 37, 37}));
  EXPECT_FALSE(view.circleProgressImage());  // nothing without a progress picture
  // A 40 by 40 point picture at scale 2, filled opaque, so any transparent sample lies outside the
  // slice.
  view.setProgressImage(Image::filled({40, 40}, 2, 0xFF2080C0));
  view.setBackgroundImage(Image::named("RoundProgressBack"));

  // Sample points (in a 40-point picture): upper right, lower right, lower left, upper left.
  const Point quadrants[] = {{28, 12}, {28, 28}, {12, 28}, {12, 12}};
  struct Case {
    float progress;
    const char* label;
    bool filled[4];
  };
  // Each quadrant fills once the slice passes it: 0.25 reaches 3 o'clock and covers only the upper
  // right; 0.999 already covers all four.
  const Case cases[] = {
      {0, "0", {false, false, false, false}},   {0.25f, "25", {true, false, false, false}},
      {0.5f, "50", {true, true, false, false}}, {0.999f, "99", {true, true, true, true}},
      {1, "100", {true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    view.setProgress(c.progress);
    // The setters only ask for a layout, so it is forced here before the label and slice are read.
    view.layoutIfNeeded();
    EXPECT_EQ(view.progressLabel()->text(), c.label);
    auto slice = view.progressImageView()->image();
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->size(), (Size{40, 40}));
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(alphaAt(*slice, quadrants[q].x, quadrants[q].y) > 200, c.filled[q]) << q;
    // Outside the circle nothing shows, whatever the progress.
    EXPECT_EQ(alphaAt(*slice, 1, 1), 0);
  }
  EXPECT_EQ(view.backgroundImageView()->image(), view.backgroundImage());
  EXPECT_EQ(view.backgroundImageView()->frame(), view.bounds());
  EXPECT_EQ(view.progressImageView()->frame(), view.bounds());
  EXPECT_EQ(view.progressLabel()->font().pointSize, 12);
}

// Sends every request to a fake transport and loads a bundled PNG to serve as the answer body.
class WebPictureTest : public kits::testsupport::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    net::HttpClient::shared().setTransport(transport);
    net::ImageLoader::shared().clear();
    auto path = Bundle::main().pathForResource("pictures/DefaultBanner@2x", "png");
    ASSERT_TRUE(path);
    std::ifstream in(*path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    png = bytes.str();
  }
  void TearDown() override {
    // Releases any held answers before draining the main run loop, so that no load is still
    // waiting when the transport is detached.
    transport->release();
    RunLoop::main().drain();
    net::HttpClient::shared().setTransport(nullptr);
    net::ImageLoader::shared().clear();
    KitTest::TearDown();
  }
  std::vector<ViewPtr> progressViews(const ImageView& v) {
    std::vector<ViewPtr> out;
    for (const auto& s : v.subviews())
      if (s->tag() == kVTProgressViewTag) out.push_back(s);
    return out;
  }
  std::shared_ptr<rg::testing::FakeHttpTransport> transport =
      std::make_shared<rg::testing::FakeHttpTransport>();
  std::string png;
};

TEST_F(WebPictureTest, OneProgressViewPerLoadAndThePictureWhenDone) {
  const std::string a = "http://127.0.0.1:9/a.png", b = "http://127.0.0.1:9/b.png";
  // A held answer keeps its request waiting until release, so the progress view can be checked
  // mid-load.
  transport->answer(a, rg::testing::FakeHttpTransport::heldAnswer(
                           rg::testing::FakeHttpTransport::ok(png, "image/png")));
  transport->answer(b, rg::testing::FakeHttpTransport::heldAnswer(
                           rg::testing::FakeHttpTransport::ok(png, "image/png")));
  auto imageView = std::make_shared<ImageView>(Rect{0, 0, 100, 60});

  setImageUsingProgressWithURL(imageView, a);
  setImageUsingProgressWithURL(imageView, a);  // the same address while it loads
  // Only one request is held after asking twice for the same address.
  ASSERT_TRUE(transport->waitUntilHeld(1));
  auto shown = progressViews(*imageView);
  ASSERT_EQ(shown.size(), 1u);
  auto progress = std::dynamic_pointer_cast<VTRoundProgressView>(shown[0]);
  ASSERT_TRUE(progress);
  // A 38 by 38 view centred in the 100 by 60 image view, at (50, 30).
  EXPECT_EQ(progress->frame().size, (Size{38, 38}));
  EXPECT_EQ(progress->center(), (Point{50, 30}));
  EXPECT_EQ(progress->progress(), 0);
  EXPECT_EQ(progress->bindingForKeyAs<std::string>(kBindingKeyProgressUrl), a);

  setImageUsingProgressWithURL(imageView, b);  // another address replaces the progress view
  ASSERT_TRUE(transport->waitUntilHeld(2));
  shown = progressViews(*imageView);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0], progress);
  // Two requests in all: the repeat of address a sent none.
  EXPECT_EQ(transport->requestCount(), 2u);

  transport->release();
  // Waits until the loads have finished and the progress views are gone.
  ASSERT_TRUE(waitFor([&] { return progressViews(*imageView).empty(); }));
  RunLoop::main().drain();
  ASSERT_TRUE(imageView->image());
  // The 640-wide bundled picture at one pixel per point.
  EXPECT_EQ(imageView->image()->size().width, 640);  // the web picture, one pixel per point
  // The progress view that replaced the first one reached 1 before it was removed.
  EXPECT_EQ(std::dynamic_pointer_cast<VTRoundProgressView>(shown[0])->progress(), 1);
}

TEST_F(WebPictureTest, AFailedLoadLeavesNoPictureAndNoProgressView) {
  const std::string a = "http://127.0.0.1:9/missing.png";
  // A 404 answer stands for the failed load.
  transport->answer(a, rg::testing::FakeHttpTransport::withStatus(404));
  auto imageView = std::make_shared<ImageView>(Rect{0, 0, 100, 60});
  setImageUsingProgressWithURL(imageView, a);
  ASSERT_TRUE(waitFor([&] { return progressViews(*imageView).empty(); }));
  EXPECT_FALSE(imageView->image());
}

TEST(VTImageAdditionsTest, NavigationBarBackgroundsForThisSystemVersion) {
  EXPECT_EQ(defaultNarBackground()->name(), "DefaultNarBackground128");
  EXPECT_EQ(homeNarBackground()->name(), "HomeNarBackground128");
  EXPECT_FALSE(defaultNarBackground()->isPlaceholder());
  EXPECT_FALSE(homeNarBackground()->isPlaceholder());
}

TEST(VTImageAdditionsTest, ATallScreenLoadsThe568hVariantOfAPicture) {
  struct Case {
    const char* given;
    double screenHeight;
    const char* loaded;
  };
  // At 568 high, a missing extension or ".png" gives "-568h.png"; any other extension stays and
  // gets "-568h.png" added after it; at 480 high the name is used as given.
  const Case cases[] = {
      {"GuideUser001", 568, "GuideUser001-568h.png"},
      {"GuideUser001.png", 568, "GuideUser001-568h.png"},
      {"GuideUser001.jpg", 568, "GuideUser001.jpg-568h.png"},
      {"GuideUser001", 480, "GuideUser001"},
      {"GuideUser001.png", 480, "GuideUser001.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + " at " + std::to_string(c.screenHeight));
    // The screen size is restored straight after the load, so a failing assertion cannot leave it
    // changed for later cases.
    Screen::main().setSize({320, c.screenHeight});
    auto picture = imageR4Named(c.given);
    Screen::main().setSize({320, 568});
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->name(), c.loaded);
  }
  Screen::main().setSize({320, 480});
  EXPECT_FALSE(imageR4Named("GuideUser001")->isPlaceholder());  // the picture itself
  Screen::main().setSize({320, 568});
}

TEST(VTImageAdditionsTest, FixOrientationRedrawsTheShownPictureUpright) {
  // Stored pixels, 3 wide and 2 high:  a b c
  //                                    d e f
  auto stored = std::make_shared<Bitmap>();
  stored->width = 3;
  stored->height = 2;
  // The stored pixels a to f; their low bytes 0x0A to 0x0F identify each one.
  stored->pixels = {0xFF00000A, 0xFF00000B, 0xFF00000C, 0xFF00000D, 0xFF00000E, 0xFF00000F};
  // Maps a letter to its stored pixel: 'c' gives 0xFF00000C.
  auto p = [](char c) { return 0xFF000000u | static_cast<uint32_t>(c - 'a' + 10); };
  struct Case {
    ImageOrientation orientation;
    const char* name;
    int width, height;
    const char* shown;  // row after row, as a person sees the picture
  };
  // Each case lists the pixels in the order a person sees them; "down", turned half a circle,
  // reads "fedcba".
  const Case cases[] = {
      {ImageOrientation::UpMirrored, "up mirrored", 3, 2, "cbafed"},
      {ImageOrientation::Down, "down", 3, 2, "fedcba"},
      {ImageOrientation::DownMirrored, "down mirrored", 3, 2, "defabc"},
      {ImageOrientation::Left, "left", 2, 3, "cfbead"},
      {ImageOrientation::Right, "right", 2, 3, "daebfc"},
      {ImageOrientation::LeftMirrored, "left mirrored", 2, 3, "adbecf"},
      {ImageOrientation::RightMirrored, "right mirrored", 2, 3, "fcebda"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto turned = Image::fromBitmap(stored, 2, c.orientation);
    // Size in points is pixels over the scale: 3 by 2 at scale 2 gives 1.5 by 1, and the left and
    // right orientations swap it to 1 by 1.5.
    EXPECT_EQ(turned->size(), (Size{c.width / 2.0, c.height / 2.0}));
    auto upright = fixOrientation(turned);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->imageOrientation(), ImageOrientation::Up);
    EXPECT_EQ(upright->size(), turned->size());
    EXPECT_EQ(upright->scale(), 2);
    const auto& bitmap = *upright->bitmap();
    ASSERT_EQ(bitmap.width, c.width);
    ASSERT_EQ(bitmap.height, c.height);
    std::vector<uint32_t> expected;
    for (const char* s = c.shown; *s; ++s) expected.push_back(p(*s));
    EXPECT_EQ(bitmap.pixels, expected);
  }
  auto up = Image::fromBitmap(stored, 2);
  // The same pointer comes back for an upright picture.
  EXPECT_EQ(fixOrientation(up), up);  // an upright picture is returned as it is
  EXPECT_EQ(fixOrientation(nullptr), nullptr);
}

}  // namespace
