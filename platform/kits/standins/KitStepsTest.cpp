/*
 * Builds one screen with two text fields, a date picker below them and a barcode reader's view
 * below the picker, starts the UI driver on it, and checks that the keyboard toolbar, the date
 * wheels, a picture shown to the camera and a presented message composer each respond as they
 * would to a person. The fixture creates a fresh driver after the data folder is set up and
 * releases it before the folder is torn down.
 */
#include "platform/kits/standins/KitSteps.h"

#include <gtest/gtest.h>

#include "platform/kits/BarcodeReaderViewController.h"
#include "platform/kits/BarcodeWriter.h"
#include "platform/kits/KeyboardControls.h"
#include "platform/net/ImageLoader.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/TextField.h"

namespace rg::kits {
namespace {

class KitStepsTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    driver = std::make_unique<rg::testing::UIDriver>();
  }
  void TearDown() override {
    driver.reset();
    DataFolderTest::TearDown();
  }
  std::unique_ptr<rg::testing::UIDriver> driver;
};

// Collects the data of each symbol the reader reports, in order, so the test can compare it with
// the text encoded in the picture.
class Codes : public BarcodeReaderDelegate {
 public:
  void didReadSymbols(BarcodeReaderViewController&, const std::vector<BarcodeSymbol>& s,
                      const std::shared_ptr<Image>&) override {
    for (auto& x : s) codes.push_back(x.data);
  }
  std::vector<std::string> codes;
};

// Counts presses of the toolbar's done button; the test expects exactly one.
class Done : public KeyboardControlsDelegate {
 public:
  void donePressed(KeyboardControls&) override { ++dones; }
  int dones = 0;
};

TEST_F(KitStepsTest, TheDriverUsesTheToolbarTheDatePickerTheReaderAndTheComposer) {
  auto screen = std::make_shared<ViewController>();
  auto a = std::make_shared<TextField>(Rect{20, 80, 280, 36});
  auto b = std::make_shared<TextField>(Rect{20, 130, 280, 36});
  screen->view()->addSubview(a);
  screen->view()->addSubview(b);
  // The toolbar's field order is a then b, so "next" from a moves to b and "previous" moves back
  // to a.
  auto bar = KeyboardControls::withFields({a, b});
  auto done = std::make_shared<Done>();
  bar->setDelegate(done);
  auto picker = std::make_shared<DatePicker>(Rect{0, 176, 320, 216});
  screen->view()->addSubview(picker);
  auto reader = std::make_shared<BarcodeReaderViewController>();
  reader->setFrameFolder({});
  auto codes = std::make_shared<Codes>();
  reader->setReaderDelegate(codes);
  screen->addChildViewController(reader);
  // The picker spans y 176 to 176 + 216 = 392 and the reader starts at 392, so the two do not
  // overlap and taps on the wheels reach the picker.
  reader->view()->setFrame(Rect{0, 392, 320, 176});
  screen->view()->addSubview(reader->view());
  driver->start(screen);

  // No field is being edited yet, so no toolbar shows and there is no button to tap.
  EXPECT_FALSE(driver->tapKeyboardToolbar("next"));  // nothing is being edited
  ASSERT_TRUE(driver->typeInto(a, "1"));
  ASSERT_TRUE(driver->tapKeyboardToolbar("next"));
  EXPECT_TRUE(b->isFirstResponder());
  ASSERT_TRUE(driver->tapKeyboardToolbar("previous"));
  EXPECT_TRUE(a->isFirstResponder());
  ASSERT_TRUE(driver->tapKeyboardToolbar("done"));
  EXPECT_EQ(done->dones, 1);

  // The date picker's five wheels turned by the driver's finger, however far they stood.
  auto day = dates::parse("2026-12-20", "yyyy-MM-dd");
  ASSERT_TRUE(day);
  // The date carries no time of day, so every wheel below the day must come to midnight, as the
  // check on the next line expects.
  ASSERT_TRUE(driver->chooseDate(*day));
  EXPECT_EQ(dates::format(picker->date(), "yyyy-MM-dd HH:mm"), "2026-12-20 00:00");

  // A picture held up to the camera: file bytes, made through the image loader's disk cache.
  net::ImageLoader::shared().store(
      std::make_shared<Bitmap>(*BarcodeWriter::qrCode("1234567890", 150)->bitmap()), "qr", true);
  // The bytes shown to the camera are the encoded file the loader wrote under the key "qr", not
  // the bitmap in memory.
  auto png = paths::readFile(net::ImageLoader::shared().diskPath("qr"));
  ASSERT_TRUE(png);
  // The reader counts as the running one once it is on screen, and that is where the driver sends
  // the picture.
  EXPECT_EQ(BarcodeReaderViewController::activeReader(), reader);
  ASSERT_TRUE(driver->showToBarcodeReader(*png));
  EXPECT_EQ(codes->codes, std::vector<std::string>{"1234567890"});

  auto composer = std::make_shared<MessageComposeViewController>();
  screen->presentViewController(composer, false);
  // The composer is made to fail sending before "发送" is tapped, so its result reads Failed.
  ASSERT_TRUE(driver->answerMessageComposer(MessageComposeResult::Failed));
  EXPECT_EQ(composer->result(), MessageComposeResult::Failed);

  // Once the view has left the window and the reader has stopped, no reader is running, so showing
  // the picture is refused.
  screen->view()->removeFromSuperview();
  reader->stop();
  EXPECT_FALSE(BarcodeReaderViewController::activeReader());
  EXPECT_FALSE(driver->showToBarcodeReader(*png));
}

}  // namespace
}  // namespace rg::kits
