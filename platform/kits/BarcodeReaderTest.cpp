#include "platform/kits/BarcodeReaderViewController.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <string_view>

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

// A grey picture made from bytes: width 1 + (b0 + 256·b1) mod 640, height 1 + (b2 + 256·b3) mod
// 640, half the pixels only when bit 0 of b4 is set; each later byte is a pixel, repeated to fill:
// with bit 7 set opaque grey of (bits 0–6)·2, else half-transparent grey of half that,
// premultiplied.
Bitmap pictureOfBytes(std::string_view b) {
  Bitmap out;
  if (b.size() < 6) return out;
  auto byte = [b](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  out.width = static_cast<int>(1 + (byte(0) + 256 * byte(1)) % 640);
  out.height = static_cast<int>(1 + (byte(2) + 256 * byte(3)) % 640);
  size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  if (byte(4) & 1) count /= 2;
  for (size_t i = 0; i < count; ++i) {
    const unsigned c = byte(5 + i % (b.size() - 5)), v = c & 0x7F;
    out.pixels.push_back(c & 0x80 ? 0xFF000000u | (2 * v) * 0x010101u
                                  : 0x80000000u | v * 0x010101u);
  }
  return out;
}

std::string testFile(const char* name) {
  auto bytes = paths::readFile(paths::join(RG_KITS_TESTDATA_DIR, name));
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

// A camera's frames for minutes on one decoder: the heap does not grow with them and nothing of
// them is lost, whether a frame holds a clean code (zbar kept each QR code it read, some 190 bytes
// a frame) or only shapes that nearly make an SQ code (zbar lost three blocks a frame).
TEST(BarcodeDecoder, ReadsAThousandFramesWithoutGrowingOrLeaking) {
  auto qr = BarcodeWriter::qrCode("20261214093015123456", 80);
  ASSERT_TRUE(qr && qr->bitmap());
  struct Frame {
    const char* name;
    std::function<std::vector<BarcodeSymbol>(BarcodeDecoder&)> decode;
    std::vector<std::string> codes;
  };
  const Bitmap& clean = *qr->bitmap();
  const std::string photo = testFile("barcode-zbar-leak-144B-per-decode.jpg");
  const Bitmap grey = pictureOfBytes(testFile("barcode-zbar-leak-192B-per-decode.bin"));
  const Frame frames[] = {
      {"a clean QR code",
       [&](BarcodeDecoder& d) { return d.decode(clean); },
       {"20261214093015123456"}},
      // The picture reader refuses it (an unknown marker): zbar never sees it.
      {"a broken JPEG file", [&](BarcodeDecoder& d) { return d.decodeFile(photo); }, {}},
      {"a grey picture of dots and corners", [&](BarcodeDecoder& d) { return d.decode(grey); }, {}},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    BarcodeDecoder decoder;
    for (int i = 0; i < 20; ++i) f.decode(decoder);  // whatever is made once is made
    const size_t before = heapInUse();
    int read = 0;
    for (int i = 0; i < 1000; ++i) {
      std::vector<std::string> codes;
      for (const auto& s : f.decode(decoder)) codes.push_back(s.data);
      read += codes == f.codes;
    }
    const size_t after = heapInUse();
    EXPECT_EQ(read, 1000);
    EXPECT_LT(after, before + 16 * 1024)
        << "grew by " << static_cast<long long>(after) - static_cast<long long>(before) << " bytes";
#ifdef RG_TEST_ASAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  }
}

}  // namespace
}  // namespace rg::kits
