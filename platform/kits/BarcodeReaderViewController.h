#pragma once
// The camera barcode reader, embedded as a child screen with no controls of its own. There is
// no camera: frames come from a source that can be set. While the reader runs (from appearing,
// or start()) it takes one frame every frameInterval seconds on the run loop's clock from its
// folder, cycling through the folder's files in name order; a test (or the --script step) can
// hand it a picture, taken on the next main-queue turn. The shown frame fills the view.
// Each frame is decoded with BarcodeDecoder (interleaved 2 of 5 off unless switched on); the
// delegate hears of the codes found in one frame, with that frame, on the main thread. A code
// is delivered once per start: later frames showing it again are not reported. Unreadable
// frames, non-picture files, a missing or empty folder give nothing and show no error.
// The default folder is the preference "RGBarcodeReaderFolder", else "vouchers" in the data
// folder, where the sandbox back-end leaves pictures of its seed voucher codes.
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/BarcodeDecoder.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace rg::kits {

class BarcodeReaderViewController;

class BarcodeReaderDelegate {
 public:
  virtual ~BarcodeReaderDelegate() = default;
  virtual void didReadSymbols(BarcodeReaderViewController& reader,
                              const std::vector<BarcodeSymbol>& symbols,
                              const std::shared_ptr<Image>& frame) = 0;
};

class BarcodeReaderViewController : public ViewController {
 public:
  static constexpr double kDefaultFrameInterval = 0.5;
  static std::string defaultFolder();
  // The reader running now (the one started last, if several run); null when none runs. The
  // test driver and script steps hand pictures to it.
  static std::shared_ptr<BarcodeReaderViewController> activeReader();

  BarcodeReaderViewController();
  ~BarcodeReaderViewController() override;

  void setReaderDelegate(std::weak_ptr<BarcodeReaderDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<BarcodeReaderDelegate> readerDelegate() const { return delegate_.lock(); }
  void setSymbologyEnabled(BarcodeSymbology symbology, bool enabled);

  // The folder frames are read from (empty: none).
  const std::string& frameFolder() const { return folder_; }
  void setFrameFolder(std::string folder);
  double frameInterval() const { return interval_; }
  void setFrameInterval(double seconds);

  // A picture held in front of the camera: file bytes, or a picture.
  void feedFrame(std::string bytes);
  void feedImage(std::shared_ptr<Image> image);

  void start();
  void stop();
  bool isRunning() const { return running_; }
  // The frame on show (none before the first).
  std::shared_ptr<Image> currentFrame() const { return preview_ ? preview_->image() : nullptr; }

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  void tick();
  void process(const std::shared_ptr<Image>& frame);
  std::weak_ptr<BarcodeReaderDelegate> delegate_;
  BarcodeDecoder decoder_;
  std::string folder_;
  size_t nextFile_ = 0;
  double interval_ = kDefaultFrameInterval;
  bool running_ = false;
  std::shared_ptr<Timer> timer_;
  std::shared_ptr<ImageView> preview_;
  std::set<std::string> delivered_;
};

}  // namespace rg::kits
