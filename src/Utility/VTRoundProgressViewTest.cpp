#include "src/Utility/VTRoundProgressView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/kits/standins/testing/TestSupport.h"
#include "platform/net/ImageLoader.h"
#include "platform/testing/FakeHttpTransport.h"
#include "src/Utility/VTImageAdditions.h"

namespace {

using namespace rg;

// Alpha of the picture at a point (in points).
int alphaAt(const Image& image, double x, double y) {
  const auto& bitmap = *image.bitmap();
  int px = static_cast<int>(x * image.scale()), py = static_cast<int>(y * image.scale());
  return static_cast<int>(bitmap.pixels[static_cast<size_t>(py) * bitmap.width + px] >> 24);
}

TEST(VTRoundProgressViewTest, SliceGrowsClockwiseFromTwelveOClock) {
  VTRoundProgressView view;
  EXPECT_EQ(view.frame(), (Rect{0, 0, 37, 37}));
  EXPECT_FALSE(view.circleProgressImage());  // nothing without a progress picture
  view.setProgressImage(Image::filled({40, 40}, 2, 0xFF2080C0));
  view.setBackgroundImage(Image::named("RoundProgressBack"));

  // Sample points (in a 40-point picture): upper right, lower right, lower left, upper left.
  const Point quadrants[] = {{28, 12}, {28, 28}, {12, 28}, {12, 12}};
  struct Case {
    float progress;
    const char* label;
    bool filled[4];
  };
  const Case cases[] = {
      {0, "0", {false, false, false, false}},   {0.25f, "25", {true, false, false, false}},
      {0.5f, "50", {true, true, false, false}}, {0.999f, "99", {true, true, true, true}},
      {1, "100", {true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    view.setProgress(c.progress);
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
  transport->answer(a, rg::testing::FakeHttpTransport::heldAnswer(
                           rg::testing::FakeHttpTransport::ok(png, "image/png")));
  transport->answer(b, rg::testing::FakeHttpTransport::heldAnswer(
                           rg::testing::FakeHttpTransport::ok(png, "image/png")));
  auto imageView = std::make_shared<ImageView>(Rect{0, 0, 100, 60});

  setImageUsingProgressWithURL(imageView, a);
  setImageUsingProgressWithURL(imageView, a);  // the same address while it loads
  ASSERT_TRUE(transport->waitUntilHeld(1));
  auto shown = progressViews(*imageView);
  ASSERT_EQ(shown.size(), 1u);
  auto progress = std::dynamic_pointer_cast<VTRoundProgressView>(shown[0]);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->frame().size, (Size{38, 38}));
  EXPECT_EQ(progress->center(), (Point{50, 30}));
  EXPECT_EQ(progress->progress(), 0);
  EXPECT_EQ(progress->bindingForKeyAs<std::string>(kBindingKeyProgressUrl), a);

  setImageUsingProgressWithURL(imageView, b);  // another address replaces the progress view
  ASSERT_TRUE(transport->waitUntilHeld(2));
  shown = progressViews(*imageView);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0], progress);
  EXPECT_EQ(transport->requestCount(), 2u);

  transport->release();
  ASSERT_TRUE(waitFor([&] { return progressViews(*imageView).empty(); }));
  RunLoop::main().drain();
  ASSERT_TRUE(imageView->image());
  EXPECT_EQ(imageView->image()->size().width, 640);  // the web picture, one pixel per point
  EXPECT_EQ(std::dynamic_pointer_cast<VTRoundProgressView>(shown[0])->progress(), 1);
}

TEST_F(WebPictureTest, AFailedLoadLeavesNoPictureAndNoProgressView) {
  const std::string a = "http://127.0.0.1:9/missing.png";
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

}  // namespace
