#include "src/content/VTContentImages.h"

#include <gtest/gtest.h>

#include "platform/net/ImageLoader.h"
#include "platform/testing/DataFolderTest.h"

using namespace rg;

namespace {

class ContentPictures : public rg::testing::DataFolderTest {
 protected:
  // A picture in the loader's memory: it arrives inside the call.
  std::string inMemory(const std::string& url, int width) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = 2;
    bitmap->pixels.assign(static_cast<size_t>(width) * 2, 0xff663399u);
    net::ImageLoader::shared().store(bitmap, url, false);
    return url;
  }
  static int shownWidth(const ImageView& view) {
    return view.image() && view.image()->bitmap() ? view.image()->bitmap()->width : 0;
  }
};

// The address a view asked for is kept while the view lives (screens read it to skip a reload)
// and goes with it: a list scrolled through many rows keeps no address per row ever shown.
TEST_F(ContentPictures, AnAddressIsKeptWhileItsViewLives) {
  const std::string url = inMemory("http://127.0.0.1:9/event.png", 4);
  auto kept = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
  VTSetImageWithURL(kept, url, std::nullopt);
  EXPECT_EQ(shownWidth(*kept), 4);
  for (int row = 0; row < 20; ++row) {
    auto cellPicture = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
    VTSetImageWithURL(cellPicture, url, std::nullopt);
    EXPECT_EQ(VTImageURLOf(*cellPicture), url);
  }
  EXPECT_EQ(VTImageViewsTracked(), 1u);
  EXPECT_EQ(VTImageURLOf(*kept), url);
  kept.reset();
  EXPECT_EQ(VTImageViewsTracked(), 0u);
}

// A view asked again before the first answer came shows the later picture, and a view gone
// before its answer leaves nothing behind.
TEST_F(ContentPictures, TheLaterRequestWinsAndAGoneViewLeavesNothing) {
  auto& loader = net::ImageLoader::shared();
  for (auto [name, width] : {std::pair{"older", 4}, std::pair{"newer", 6}}) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = 2;
    bitmap->pixels.assign(static_cast<size_t>(width) * 2, 0xff663399u);
    loader.store(bitmap, std::string("http://127.0.0.1:9/") + name + ".png", true);
  }
  loader.clearMemory();  // from the disk cache: the answers come later
  auto view = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
  auto gone = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
  VTSetImageWithURL(view, "http://127.0.0.1:9/older.png", std::nullopt);
  VTSetImageWithURL(gone, "http://127.0.0.1:9/older.png", std::nullopt);
  VTSetImageWithURL(view, "http://127.0.0.1:9/newer.png", std::nullopt);
  gone.reset();
  ASSERT_TRUE(waitFor([&] { return loader.loadsInFlight() == 0; }));
  RunLoop::main().drain();
  EXPECT_EQ(shownWidth(*view), 6);
  EXPECT_EQ(VTImageURLOf(*view), "http://127.0.0.1:9/newer.png");
  EXPECT_EQ(VTImageViewsTracked(), 1u);
}

}  // namespace
