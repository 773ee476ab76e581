#include "platform/kits/BarcodeReaderViewController.h"

#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define RG_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RG_TEST_ASAN 1
#endif
#endif
#ifdef RG_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/foundation/Paths.h"
#include "platform/kits/BarcodeWriter.h"
#include "platform/testing/UIDriver.h"
#include "sandbox/testing/SandboxTestSupport.h"

namespace rg::kits {
namespace {

using testing::UIDriver;

class Reads : public BarcodeReaderDelegate {
 public:
  void didReadSymbols(BarcodeReaderViewController&, const std::vector<BarcodeSymbol>& symbols,
                      const std::shared_ptr<Image>& frame) override {
    for (auto& s : symbols) codes.push_back(s.data);
    frames.push_back(frame);
  }
  std::vector<std::string> codes;
  std::vector<std::shared_ptr<Image>> frames;
};

class BarcodeReaderTest : public sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    driver = std::make_unique<UIDriver>();
    reader = std::make_shared<BarcodeReaderViewController>();
  }
  void TearDown() override {
    driver.reset();
    SandboxFolderTest::TearDown();
  }
  // The reader as a child screen filling part of a host screen.
  void open(const std::string& folder) {
    reader->setFrameFolder(folder);
    reader->setReaderDelegate(reads);
    host->addChildViewController(reader);
    reader->view()->setFrame(Rect{0, 100, 320, 200});
    host->view()->addSubview(reader->view());
    driver->start(host);
  }
  std::unique_ptr<UIDriver> driver;
  ViewControllerPtr host = std::make_shared<ViewController>();
  std::shared_ptr<BarcodeReaderViewController> reader;
  std::shared_ptr<Reads> reads = std::make_shared<Reads>();
};

TEST_F(BarcodeReaderTest, FindsTheSeedVouchersInTheSandboxsPicturesOnceEachAndPassesOverJunk) {
  startSandbox();
  std::string folder = sandbox->voucherPictureFolder();
  ASSERT_TRUE(paths::writeFileAtomically(paths::join(folder, "aaa_notes.txt"), "not a picture"));
  ASSERT_TRUE(paths::writeFileAtomically(paths::join(folder, "broken.png"), "\x89PNG\r\n\x1a\n"));
  open(folder);
  EXPECT_TRUE(reader->isRunning());
  driver->advance(10);  // many turns through the folder
  EXPECT_EQ(reads->codes, (std::vector<std::string>{"1234567890", "1234567891"}));
  ASSERT_EQ(reads->frames.size(), 2u);
  EXPECT_TRUE(reads->frames[0]);
  EXPECT_TRUE(reader->currentFrame());
}

TEST_F(BarcodeReaderTest, FedPicturesAreReadOnTheMainQueueAndStopsWhenTheScreenGoes) {
  open(paths::join(root, "no-such-folder"));
  driver->advance(2);
  EXPECT_TRUE(reads->codes.empty());
  reader->feedImage(BarcodeWriter::qrCode("20261214000123", 150));
  EXPECT_TRUE(reads->codes.empty());  // not during the call
  driver->settle();
  EXPECT_EQ(reads->codes, (std::vector<std::string>{"20261214000123"}));
  reader->feedFrame("junk bytes");
  reader->feedImage(Image::filled({50, 50}, 2, 0xFFFFFFFF));
  reader->feedImage(BarcodeWriter::qrCode("20261214000123", 150));  // already delivered
  driver->settle();
  EXPECT_EQ(reads->codes.size(), 1u);

  reader->beginAppearanceTransition(false, false);
  reader->endAppearanceTransition();
  EXPECT_FALSE(reader->isRunning());
  reader->start();  // a new opening delivers codes again
  reader->feedImage(BarcodeWriter::code128("20261214000123"));
  driver->settle();
  EXPECT_EQ(reads->codes.size(), 2u);
}

// Bytes the process holds on its heap now.
size_t heapInUse() {
#ifdef RG_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A camera's frames for minutes on one decoder: the heap does not grow with them (zbar kept each
// QR code it read, some 190 bytes a frame) and nothing of them is lost.
TEST(BarcodeDecoder, ReadsAThousandFramesWithoutGrowingOrLeaking) {
  auto picture = BarcodeWriter::qrCode("20261214093015123456", 80);
  ASSERT_TRUE(picture && picture->bitmap());
  const Bitmap& frame = *picture->bitmap();
  BarcodeDecoder decoder;
  for (int i = 0; i < 20; ++i) decoder.decode(frame);  // whatever is made once is made
  const size_t before = heapInUse();
  int read = 0;
  for (int i = 0; i < 1000; ++i) {
    auto symbols = decoder.decode(frame);
    read += symbols.size() == 1 && symbols[0].data == "20261214093015123456";
  }
  const size_t after = heapInUse();
  EXPECT_EQ(read, 1000);
  EXPECT_LT(after, before + 16 * 1024)
      << "grew by " << static_cast<long long>(after) - static_cast<long long>(before) << " bytes";
#ifdef RG_TEST_ASAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace rg::kits
