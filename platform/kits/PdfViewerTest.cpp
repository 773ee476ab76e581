#include "platform/kits/PdfViewController.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/net/HttpClient.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/PdfFile.h"
#include "platform/testing/PlantedFiles.h"
#include "platform/testing/UIDriver.h"
#include "sandbox/testing/SandboxTestSupport.h"

namespace rg::kits {
namespace {

using testing::UIDriver;

class Closer : public PdfViewerDelegate {
 public:
  void dismissReaderViewController(PdfViewController& viewer) override {
    ++calls;
    viewer.dismissViewControllerAnimated(true);
  }
  int calls = 0;
};

// A PDF of `pages` pages, each with its number in large type, with a correct cross-reference table.
std::string pdfOfPages(int pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int page = 4 + 2 * i, content = page + 1;
    kids += std::to_string(page) + " 0 R ";
    const std::string stream = "BT /F1 120 Tf 100 200 Td (" + std::to_string(i + 1) + ") Tj ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 480] /Contents " +
                      std::to_string(content) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects.insert(objects.begin() + 2, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

class PdfViewerTest : public sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    startSandbox();
    // A magazine without the padding of the first two, which arrive at a slow line's pace.
    net::HttpRequest request;
    request.url = std::string(sandbox::testing::kConfiguredAddress) + "/static/magazine3.pdf";
    Error error;
    auto response = net::HttpClient::shared().sendSync(request, &error);
    ASSERT_TRUE(response) << error.description;
    magazine = paths::join(root, "magazine3.pdf");
    ASSERT_TRUE(paths::writeFileAtomically(magazine, response->body));
    bytes = response->body;
    driver = std::make_unique<UIDriver>();
  }
  void TearDown() override {
    driver.reset();
    SandboxFolderTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = paths::join(root, name);
    EXPECT_TRUE(paths::writeFileAtomically(path, content));
    return path;
  }
  std::string magazine, bytes;
  std::unique_ptr<UIDriver> driver;
};

TEST_F(PdfViewerTest, RendersTheSandboxMagazineAtScaleTwo) {
  Error error;
  auto doc = PdfDocument::open(magazine, &error);
  ASSERT_TRUE(doc) << error.description;
  ASSERT_GE(doc->pageCount(), 1);
  Size page = doc->pageSize(0);
  auto bitmap = doc->renderPage(0, 2);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, static_cast<int>(std::ceil(page.width * 2)));
  // The title line is drawn: some pixels are dark, the page is mostly white.
  size_t dark = 0;
  for (uint32_t p : bitmap->pixels) dark += (p & 0xFF) < 100;
  EXPECT_GT(dark, 100u);
  EXPECT_LT(dark, bitmap->pixels.size() / 4);
  EXPECT_FALSE(doc->renderPage(doc->pageCount(), 2));
}

TEST_F(PdfViewerTest, RefusesTruncatedEncryptedAndNonPdfFilesWithAClearReason) {
  struct Case {
    const char* name;
    std::string content;
    int code;
    const char* message;
  } cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2), kPdfErrorTruncated,
       "文件不完整，请重新下载"},
      {"picture", "\x89PNG\r\n\x1a\nrest", kPdfErrorNotPdf, "该文件不是PDF文档"},
      {"empty", "", kPdfErrorNotPdf, "该文件不是PDF文档"},
      {"garbage body", "%PDF-1.4\nnothing here\n%%EOF\n", kPdfErrorUnreadable,
       "文件已损坏，无法打开"},
      {"encrypted",
       "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
       "/Kids [] /Count 0 >>\nendobj\n"
       "3 0 obj\n<< /Filter /Standard /V 1 /R 2 /O "
       "<0000000000000000000000000000000000000000000000000000000000000000> "
       "/U <0000000000000000000000000000000000000000000000000000000000000000> /P -4 >>\nendobj\n"
       "trailer\n<< /Size 4 /Root 1 0 R /Encrypt 3 0 R /ID [<01020304050607080910111213141516> "
       "<01020304050607080910111213141516>] >>\n%%EOF\n",
       kPdfErrorEncrypted, "该文件有密码保护，无法打开"},
  };
  for (auto& c : cases) {
    Error error;
    EXPECT_FALSE(PdfDocument::open(write(std::string(c.name) + ".pdf", c.content), &error))
        << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_EQ(error.description, c.message) << c.name;
  }
  Error error;
  EXPECT_FALSE(PdfDocument::open(paths::join(root, "absent.pdf"), &error));
  EXPECT_EQ(error.code, kPdfErrorUnreadable);
  // What is no file where a magazine is kept is refused at once: an open of a FIFO that waited
  // for its other end would hold the screen for good.
  for (const auto& row : rg::testing::kPlantedRows) {
    if (row.kind == rg::testing::Planted::HugeSparse || row.kind == rg::testing::Planted::Empty)
      continue;
    SCOPED_TRACE(row.what);
    const std::string path = paths::join(root, std::string("planted-") + row.what + ".pdf");
    const auto planted = rg::testing::plant(row.kind, path);
    Error refused;
    EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] {
      EXPECT_FALSE(PdfDocument::open(path, &refused));
    })) << "the open waited on the FIFO";
    EXPECT_EQ(refused.code, kPdfErrorUnreadable);
    EXPECT_EQ(refused.description, "无法打开文件");
  }

  // The viewer made for such a file shows the reason and can still be closed.
  auto viewer = std::make_shared<PdfViewController>(write("cut.pdf", bytes.substr(0, 100)));
  EXPECT_FALSE(viewer->document());
  driver->start(viewer);
  EXPECT_TRUE(driver->findByText("文件不完整，请重新下载"));
  EXPECT_TRUE(driver->findByText("完成"));
}

TEST_F(PdfViewerTest, PresentsWithACrossDissolveTurnsZoomsAndCallsBackWhenDone) {
  auto host = std::make_shared<ViewController>();
  driver->start(host);
  auto viewer = std::make_shared<PdfViewController>(magazine);
  ASSERT_TRUE(viewer->document());
  auto closer = std::make_shared<Closer>();
  viewer->setViewerDelegate(closer);
  EXPECT_EQ(viewer->modalTransitionStyle(), ModalTransitionStyle::CrossDissolve);
  host->presentViewController(viewer, true);
  driver->advance(0.5);
  EXPECT_EQ(driver->visibleScreen(), viewer);
  EXPECT_EQ(viewer->view()->frame().size, (Size{320, 568}));
  ASSERT_TRUE(viewer->pageImage(0));
  EXPECT_EQ(viewer->pageImage(0)->scale(), 2);
  EXPECT_TRUE(driver->findByText("1/" + std::to_string(viewer->document()->pageCount())));

  // A swipe on a one-page magazine stays on its page; zoom is clamped to 1…4.
  driver->scroll(viewer->pager(), {-200, 0});
  driver->advance(0.5);
  EXPECT_EQ(viewer->currentPage(), 0);
  viewer->setZoomScale(2.5);
  EXPECT_DOUBLE_EQ(viewer->zoomScale(), 2.5);
  viewer->setZoomScale(9);
  EXPECT_DOUBLE_EQ(viewer->zoomScale(), 4);

  ASSERT_TRUE(driver->tapText("完成"));
  driver->advance(0.5);
  EXPECT_EQ(closer->calls, 1);
  EXPECT_EQ(driver->visibleScreen(), host);
}

// The bars: the top one under the status bar, clear of its clock and battery; the bottom one a
// strip of the pages, the one on show framed, which turns to the page tapped. Pictures of pages
// far along the strip are drawn only once the strip shows them.
TEST_F(PdfViewerTest, TheBarsSitBelowTheStatusBarAndTheBottomOneShowsThePages) {
  auto viewer = std::make_shared<PdfViewController>(write("pages.pdf", pdfOfPages(30)));
  ASSERT_TRUE(viewer->document());
  ASSERT_EQ(viewer->document()->pageCount(), 30);
  driver->start(viewer);
  driver->advance(0.5);
  auto inWindow = [](const View& v) { return v.convertRectToView(v.bounds(), nullptr); };
  constexpr double kStatusBar = 20;
  auto pageLabel = driver->findByText("1/30");
  ASSERT_TRUE(pageLabel);
  EXPECT_GE(inWindow(*pageLabel).minY(), kStatusBar);
  EXPECT_GE(inWindow(*viewer->doneButton()).minY(), kStatusBar);
  EXPECT_LE(inWindow(*pageLabel).maxX(), 320 - 8);

  auto bar = viewer->thumbnailBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(inWindow(*bar).maxY(), 568);
  ASSERT_EQ(bar->thumbnails().size(), 30u);
  EXPECT_TRUE(bar->isDrawn(0));
  EXPECT_FALSE(bar->isDrawn(29));  // far along the strip, not in its sight
  EXPECT_EQ(bar->thumbnails()[0]->layer().borderWidth, 2);

  // Turning to the last page brings its picture into the strip and frames it.
  viewer->showPage(29);
  driver->settle();
  EXPECT_TRUE(driver->findByText("30/30"));
  EXPECT_TRUE(bar->isDrawn(29));
  EXPECT_TRUE(driver->isVisible(bar->thumbnails()[29].get()));
  EXPECT_EQ(bar->thumbnails()[29]->layer().borderWidth, 2);
  EXPECT_LT(bar->thumbnails()[0]->layer().borderWidth, 1);

  // A tap on a page's picture turns to it.
  bar->strip()->setContentOffset({0, 0});
  driver->settle();
  ASSERT_TRUE(driver->tap(bar->thumbnails()[2]));
  EXPECT_EQ(viewer->currentPage(), 2);
  EXPECT_TRUE(driver->findByText("3/30"));
  EXPECT_TRUE(viewer->pageImage(2));
}

}  // namespace
}  // namespace rg::kits

namespace rg::kits {
namespace {

// Pages made in the test, without the sandbox.
class PdfPagesTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    driver = std::make_unique<UIDriver>();
  }
  void TearDown() override {
    driver.reset();
    DataFolderTest::TearDown();
  }
  std::string write(const std::vector<rg::testing::PdfPage>& pages) {
    const std::string path = paths::join(root, "pages.pdf");
    EXPECT_TRUE(paths::writeFileAtomically(path, rg::testing::pdfFile(pages)));
    return path;
  }
  std::unique_ptr<UIDriver> driver;
};

// 8,192 points square with the top left quarter black.
const rg::testing::PdfPage kHugePage{8192, 8192, "0 g 0 4096 4096 4096 re f"};

std::vector<std::shared_ptr<ImageView>> tilesOf(const PdfViewController& viewer, int page) {
  std::vector<std::shared_ptr<ImageView>> out;
  for (const auto& v : viewer.pageView(page)->subviews())
    if (auto tile = std::dynamic_pointer_cast<ImageView>(v)) out.push_back(tile);
  return out;
}

// The colour a picture shows at a point of the view it fills.
uint32_t colourAt(const ImageView& view, Point p) {
  const auto& bitmap = *view.image()->bitmap();
  const Rect f = view.frame();
  const int x = static_cast<int>((p.x - f.x()) * bitmap.width / f.width()),
            y = static_cast<int>((p.y - f.y()) * bitmap.height / f.height());
  return bitmap.pixels[static_cast<size_t>(y) * bitmap.width + x];
}

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

TEST_F(PdfPagesTest, PicturesAreCappedByAreaAndPartsDrawnWhereTheyStand) {
  Error error;
  auto doc = PdfDocument::open(write({kHugePage}), &error);
  ASSERT_TRUE(doc) << error.description;
  // Asked at 2 pixels a point, the page would be 16,384 pixels square (1 GiB).
  auto whole = doc->renderPage(0, 2);
  ASSERT_TRUE(whole);
  EXPECT_LE(int64_t{whole->width} * whole->height, PdfDocument::kMaximumPicturePixels);
  EXPECT_EQ(whole->width, whole->height);
  EXPECT_GT(whole->width, 4000);
  // A part straddling the black quarter's right edge, from the page's top.
  auto part = doc->renderPageRect(0, Rect{4000, 100, 200, 100}, 1);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 200);
  EXPECT_EQ(part->height, 100);
  EXPECT_EQ(part->pixels[50 * 200 + 40], kBlack);
  EXPECT_EQ(part->pixels[50 * 200 + 150], kWhite);
  // Below the quarter everything is white; a part outside the page is nothing.
  auto low = doc->renderPageRect(0, Rect{0, 5000, 100, 100}, 1);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->pixels[50 * 100 + 50], kWhite);
  EXPECT_FALSE(doc->renderPageRect(0, Rect{9000, 0, 10, 10}, 1));
}

TEST_F(PdfPagesTest, DrawsTheVisiblePageAtTheScreensSizeAndAZoomedOneInTilesOfWhatShows) {
  auto viewer = std::make_shared<PdfViewController>(write({kHugePage, kHugePage, kHugePage}));
  ASSERT_TRUE(viewer->document());
  driver->start(viewer);
  // The page on show and its neighbour, at their size on screen: 320 points, 640 pixels.
  ASSERT_TRUE(viewer->pageImage(0));
  EXPECT_EQ(viewer->pageImage(0)->bitmap()->width, 640);
  EXPECT_EQ(viewer->pageImage(0)->bitmap()->height, 640);
  EXPECT_TRUE(viewer->pageImage(1));
  EXPECT_FALSE(viewer->pageImage(2));
  EXPECT_TRUE(tilesOf(*viewer, 0).empty());

  viewer->showPage(2);
  EXPECT_FALSE(viewer->pageImage(0));
  EXPECT_TRUE(viewer->pageImage(1));
  EXPECT_TRUE(viewer->pageImage(2));

  auto page = viewer->pageView(2);
  auto scroller = viewer->pageScroller(2);
  // The tiles at `zoom`: 2 pixels a screen point, covering the part in view and no more, in
  // `colour` there.
  auto expectTiles = [&](const char* where, double zoom, uint32_t colour) {
    auto tiles = tilesOf(*viewer, 2);
    ASSERT_FALSE(tiles.empty()) << where;
    EXPECT_LE(tiles.size(), 12u) << where;  // 512-pixel tiles over 640 x 1136 pixels
    const Rect visible =
        scroller->convertRectToView(scroller->bounds(), page.get()).intersection(page->bounds());
    Rect covered = tiles[0]->frame();
    for (const auto& tile : tiles) {
      EXPECT_NEAR(tile->image()->bitmap()->width / tile->frame().width(), 2 * zoom, 0.01) << where;
      EXPECT_LE(tile->image()->bitmap()->width, PdfViewController::kTileSide) << where;
      EXPECT_TRUE(tile->frame().intersects(visible)) << where;
      covered = covered.unionWith(tile->frame());
      if (tile->frame().contains(visible.center()))
        EXPECT_EQ(colourAt(*tile, visible.center()), colour) << where;
    }
    EXPECT_EQ(covered.intersection(visible), visible) << where;
  };
  viewer->setZoomScale(4);
  expectTiles("zoomed at the top left", 4, kBlack);
  // Panned to the right edge: the tiles there, white; those left behind are gone.
  scroller->setContentOffset({scroller->contentSize().width - 320, 0});
  expectTiles("panned to the right", 4, kWhite);
  // Back at the top left, a pinch draws at its own zoom once it ends.
  scroller->setContentOffset({0, 0});
  driver->zoom(scroller, 3);
  expectTiles("pinched", 3, kBlack);
  viewer->setZoomScale(1);
  EXPECT_TRUE(tilesOf(*viewer, 2).empty());
}

TEST_F(PdfPagesTest, ALongPagesPictureIsHeldToTwiceTheScreenAndItsShownPartTiled) {
  // 200 x 20,000 points, the top 1,000 black: 32,000 points long on screen.
  auto viewer =
      std::make_shared<PdfViewController>(write({{200, 20000, "0 g 0 19000 200 1000 re f"}}));
  driver->start(viewer);
  auto picture = viewer->pageImage(0);
  ASSERT_TRUE(picture);
  EXPECT_LE(picture->bitmap()->width * picture->bitmap()->height, 2 * 640 * 1136);
  // The part in view is drawn at the screen's scale over it.
  auto tiles = tilesOf(*viewer, 0);
  ASSERT_FALSE(tiles.empty());
  for (const auto& tile : tiles) {
    EXPECT_NEAR(tile->image()->bitmap()->width / tile->frame().width(), 2, 0.01);
    EXPECT_LT(tile->frame().minY(), 568);
    EXPECT_EQ(colourAt(*tile, tile->frame().center()), kBlack);
  }
}

}  // namespace
}  // namespace rg::kits
