#include "src/catalogue/VTCatalogueSupport.h"

#include <gtest/gtest.h>

#include "platform/net/ImageLoader.h"
#include "platform/testing/DataFolderTest.h"

using namespace rg;

namespace {

class CataloguePictures : public rg::testing::DataFolderTest {
 protected:
  // A picture the loader finds in its disk cache: it arrives later, not inside the call.
  std::string onDisk(const std::string& url, int width) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = 2;
    bitmap->pixels.assign(static_cast<size_t>(width) * 2, 0xff336699u);
    net::ImageLoader::shared().store(bitmap, url, true);
    net::ImageLoader::shared().clearMemory();
    return url;
  }
  bool arrived() {
    return waitFor([] { return net::ImageLoader::shared().loadsInFlight() == 0; }) &&
           (RunLoop::main().drain(), true);
  }
  static int shownWidth(const ImageView& view) {
    return view.image() && view.image()->bitmap() ? view.image()->bitmap()->width : 0;
  }
};

// A view gone before its picture arrives leaves nothing waiting behind it, and the views still
// there get their pictures: nothing is kept per view once its answer came.
TEST_F(CataloguePictures, NothingStaysWaitingOnceTheAnswersCame) {
  const std::string first = onDisk("http://127.0.0.1:9/first.png", 4);
  auto gone = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
  auto kept = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
  vtcatalogue::loadImage(gone, first, "DefaultImage");
  vtcatalogue::loadImage(kept, first, "DefaultImage");
  EXPECT_EQ(vtcatalogue::pendingImageLoads(), 2u);
  gone.reset();
  ASSERT_TRUE(arrived());
  EXPECT_EQ(vtcatalogue::pendingImageLoads(), 0u);
  EXPECT_EQ(shownWidth(*kept), 4);
}

// A view asked again before the first answer came shows the later picture only.
TEST_F(CataloguePictures, TheLaterRequestOfAViewWins) {
  const std::string older = onDisk("http://127.0.0.1:9/older.png", 4);
  const std::string newer = onDisk("http://127.0.0.1:9/newer.png", 6);
  auto view = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
  vtcatalogue::loadImage(view, older, "DefaultImage");
  vtcatalogue::loadImage(view, newer, "DefaultImage");
  ASSERT_TRUE(arrived());
  EXPECT_EQ(shownWidth(*view), 6);
  EXPECT_EQ(vtcatalogue::pendingImageLoads(), 0u);
}

}  // namespace
