// Pictures of the kits for the README: the PDF viewer on the sandbox's magazine, the map with
// pins and a pickup-code panel. They go to the build folder, or with REELGATE_UPDATE_SCREENS=1
// to docs/screens. Each also checks what it drew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Paths.h"
#include "platform/kits/BarcodeDecoder.h"
#include "platform/kits/BarcodeWriter.h"
#include "platform/kits/PdfViewController.h"
#include "platform/kits/standins/MapView.h"
#include "platform/net/HttpClient.h"
#include "platform/render/testing/GallerySnapshot.h"
#include "platform/testing/UIDriver.h"
#include "sandbox/testing/SandboxTestSupport.h"

namespace rg::kits {
namespace {

class KitScreensTest : public sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    driver = std::make_unique<rg::testing::UIDriver>();
  }
  void TearDown() override {
    driver.reset();
    SandboxFolderTest::TearDown();
  }
  // The snapshot's path, once written.
  std::string snapshot(const std::string& name) {
    return render::testing::writeGallerySnapshot(*driver->window(), RG_SCREENS_DIR,
                                                 RG_SCREENS_DOCS_DIR, name);
  }
  std::unique_ptr<rg::testing::UIDriver> driver;
};

TEST_F(KitScreensTest, PdfViewerOnTheMagazine) {
  startSandbox();
  // A magazine without the padding of the first two, which arrive at a slow line's pace.
  net::HttpRequest request;
  request.url = std::string(sandbox::testing::kConfiguredAddress) + "/static/magazine3.pdf";
  Error error;
  auto response = net::HttpClient::shared().sendSync(request, &error);
  ASSERT_TRUE(response) << error.description;
  std::string path = paths::join(root, "magazine3.pdf");
  ASSERT_TRUE(paths::writeFileAtomically(path, response->body));
  auto viewer = std::make_shared<PdfViewController>(path);
  driver->start(viewer);
  ASSERT_TRUE(viewer->pageImage(0));
  snapshot("kit-pdf-viewer");
}

TEST_F(KitScreensTest, MapWithPins) {
  auto screen = std::make_shared<ViewController>();
  auto map = std::make_shared<MapView>(Rect{0, 0, 320, 568});
  screen->view()->addSubview(map);
  driver->start(screen);
  // Around 广州 and 佛山, with three cinemas pinned and one call-out open.
  map->setVisibleMapRect(
      {mapPointForCoordinate({23.35, 112.95}),
       {mapPointForCoordinate({22.85, 113.55}).x - mapPointForCoordinate({23.35, 112.95}).x,
        mapPointForCoordinate({22.85, 113.55}).y - mapPointForCoordinate({23.35, 112.95}).y}});
  auto a = std::make_shared<PointAnnotation>(Coordinate{23.1291, 113.2644}, "银幕港影城（天河店）",
                                             "113.264400,23.129100");
  map->addAnnotations(
      {a, std::make_shared<PointAnnotation>(Coordinate{23.02, 113.12}, "银幕港影城（佛山店）"),
       std::make_shared<PointAnnotation>(Coordinate{23.20, 113.40}, "银幕港影城（白云店）")});
  map->selectAnnotation(a);
  driver->settle();
  EXPECT_TRUE(driver->findByText("银幕港影城（天河店）"));
  snapshot("kit-map-pins");
}

TEST_F(KitScreensTest, PickupCodePanel) {
  auto screen = std::make_shared<ViewController>();
  auto root = screen->view();
  root->setBackgroundColor(Color::rgb(242, 242, 242));
  auto title = std::make_shared<Label>(Rect{20, 40, 280, 30});
  title->setText("取票码 20261214000123");
  title->setTextAlignment(TextAlignment::Center);
  root->addSubview(title);
  auto qrButton = std::make_shared<Button>(Rect{40, 80, 120, 36});
  qrButton->setTitle("二维码");
  qrButton->setTitleColor(Color::rgb(254, 132, 16));
  auto barButton = std::make_shared<Button>(Rect{160, 80, 120, 36});
  barButton->setTitle("条形码");
  barButton->setTitleColor(Color::darkGray());
  auto marker = std::make_shared<View>(Rect{40, 116, 120, 2});
  marker->setBackgroundColor(Color::rgb(254, 132, 16));
  for (auto& v : std::vector<ViewPtr>{qrButton, barButton, marker}) root->addSubview(v);
  auto qr = std::make_shared<ImageView>(Rect{70, 130, 180, 180});
  root->addSubview(qr);
  BarcodeWriter::showQRCode(*qr, "20261214000123");
  auto bar = std::make_shared<ImageView>(Rect{20, 330, 280, 180});
  root->addSubview(bar);
  BarcodeWriter::showCode128(*bar, "20261214000123");
  driver->start(screen);
  ASSERT_TRUE(qr->image());
  ASSERT_TRUE(bar->image());
  // What a camera would see on the screen decodes back.
  std::string path = snapshot("kit-barcode-panel");
  auto bytes = paths::readFile(path);
  ASSERT_TRUE(bytes);
  BarcodeDecoder decoder;
  auto found = decoder.decodeFile(*bytes);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].data, "20261214000123");
  EXPECT_EQ(found[1].data, "20261214000123");
}

}  // namespace
}  // namespace rg::kits
