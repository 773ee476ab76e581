#include "platform/kits/PdfViewController.h"

#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "platform/net/HttpClient.h"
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

}  // namespace
}  // namespace rg::kits
