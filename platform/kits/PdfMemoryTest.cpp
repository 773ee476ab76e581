// The viewer on a small file of very large pages, in a program of its own so that the process's
// peak resident size is that of this work alone.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "platform/kits/PdfViewController.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/PdfFile.h"
#include "platform/testing/UIDriver.h"

// The sanitizer build keeps freed blocks aside for a while to catch their use (256 MB by default):
// the pictures the viewer drops would count towards the peak as if still held. Its shadow memory
// and red zones still count, so the peak read here is above that of an unsanitised build.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace rg::kits {
namespace {

class PdfMemoryTest : public rg::testing::DataFolderTest {};

// Three pages of 8,192 points, 16,384 pixels square each at the screen's scale (1 GiB a page):
// turned through, zoomed to the most and panned over, the viewer stays under 200 MB.
TEST_F(PdfMemoryTest, ThreeHugePagesStayUnder200MB) {
  const rg::testing::PdfPage page{8192, 8192, "0 g 0 4096 4096 4096 re f"};
  const std::string bytes = rg::testing::pdfFile({page, page, page});
  EXPECT_LT(bytes.size(), 1024u);
  const std::string path = paths::join(root, "huge.pdf");
  ASSERT_TRUE(paths::writeFileAtomically(path, bytes));
  {
    rg::testing::UIDriver driver;
    auto viewer = std::make_shared<PdfViewController>(path);
    ASSERT_TRUE(viewer->document());
    driver.start(viewer);
    // Each page is drawn, whole and in tiles where zoomed: the peak is that of the drawing.
    size_t pictures = 0, tiles = 0;
    for (int i = 0; i < 3; ++i) {
      viewer->showPage(i);
      pictures += viewer->pageImage(i) != nullptr;
      viewer->setZoomScale(PdfViewController::kMaximumZoom);
      const auto scroller = viewer->pageScroller(i);
      const Size content = scroller->contentSize();
      for (double x : {0.0, content.width / 2, content.width - 320})
        for (double y : {0.0, content.height / 2, content.height - 568}) {
          scroller->setContentOffset({x, y});
          for (const auto& v : viewer->pageView(i)->subviews())
            tiles += std::dynamic_pointer_cast<ImageView>(v) != nullptr;
        }
      driver.settle();
      viewer->setZoomScale(1);
    }
    EXPECT_EQ(pictures, 3u);
    EXPECT_GE(tiles, 27u);  // one at least at each of the nine places on each page
  }
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  // Linux gives it in kibibytes.
  const double peakMB = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
  RecordProperty("peak_resident_MB", std::to_string(peakMB));
  std::printf("peak resident size: %.1f MB\n", peakMB);
  EXPECT_LT(peakMB, 200);
}

}  // namespace
}  // namespace rg::kits
