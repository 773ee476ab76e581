/*
 * Runs the reader's two frame paths: while started, a repeating main run-loop timer calls tick,
 * which takes the next readable picture from the frame folder, and fed pictures reach process
 * through a main-queue post. Both paths meet in process, which shows the frame, decodes it and
 * reports only codes not delivered since the last start. A process-wide list records started
 * readers so activeReader can find the newest one still running. start resets the delivered set
 * and schedules the timer; stop only cancels the timer, leaving the list entry until a later start
 * or expiry prunes it.
 */
#include "platform/kits/BarcodeReaderViewController.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"

namespace rg::kits {
namespace {
// Readers in the order they started; the camera belongs to the last one still running.
std::vector<std::weak_ptr<BarcodeReaderViewController>>& started() {
  // Weak pointers, so the list never keeps a reader alive; expired entries are pruned in start.
  static std::vector<std::weak_ptr<BarcodeReaderViewController>> readers;
  return readers;
}
}  // namespace

std::shared_ptr<BarcodeReaderViewController> BarcodeReaderViewController::activeReader() {
  auto& readers = started();
  // Walks newest first: if A started, then B started and B stopped, A is returned.
  for (auto it = readers.rbegin(); it != readers.rend(); ++it)
    if (auto r = it->lock(); r && r->isRunning()) return r;
  return nullptr;
}

std::string BarcodeReaderViewController::defaultFolder() {
  std::string configured = Preferences::standard().stringForKey("RGBarcodeReaderFolder");
  // An empty preference value falls back to "vouchers" under the data root.
  return configured.empty() ? paths::join(paths::dataRoot(), "vouchers") : configured;
}

BarcodeReaderViewController::BarcodeReaderViewController() : folder_(defaultFolder()) {}

BarcodeReaderViewController::~BarcodeReaderViewController() {
  if (timer_) timer_->invalidate();
}

void BarcodeReaderViewController::setSymbologyEnabled(BarcodeSymbology symbology, bool enabled) {
  decoder_.setSymbologyEnabled(symbology, enabled);
}

void BarcodeReaderViewController::setFrameFolder(std::string folder) {
  folder_ = std::move(folder);
  // A new folder starts again at its first listed name.
  nextFile_ = 0;
}

void BarcodeReaderViewController::setFrameInterval(double seconds) {
  // Zero or negative falls back to 0.5 seconds. Restarting a running reader reschedules the timer,
  // and since start clears delivered_, codes already reported will be reported again.
  interval_ = seconds > 0 ? seconds : kDefaultFrameInterval;
  if (running_) {
    stop();
    start();
  }
}

void BarcodeReaderViewController::loadView() {
  ViewController::loadView();
  view()->setBackgroundColor(Color::black());
  preview_ = std::make_shared<ImageView>(view()->bounds());
  preview_->setContentMode(ContentMode::ScaleAspectFit);
  preview_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view()->addSubview(preview_);
}

void BarcodeReaderViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  start();
}

void BarcodeReaderViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  stop();
}

void BarcodeReaderViewController::start() {
  // A second start while running changes nothing, so the delivered set is kept.
  if (running_) return;
  running_ = true;
  delivered_.clear();
  auto& readers = started();
  // Dropping this reader's own older entry moves it to the end on restart instead of listing it
  // twice.
  std::erase_if(readers, [this](auto& w) { return w.expired() || w.lock().get() == this; });
  readers.push_back(std::static_pointer_cast<BarcodeReaderViewController>(shared_from_this()));
  std::weak_ptr<ViewController> weak = shared_from_this();
  // The timer holds only a weak pointer, so once the controller is gone its ticks do nothing.
  timer_ = RunLoop::main().scheduleTimer(interval_, true, [weak](Timer&) {
    if (auto self = std::static_pointer_cast<BarcodeReaderViewController>(weak.lock()))
      self->tick();
  });
}

void BarcodeReaderViewController::stop() {
  // The reader stays in the started list; activeReader skips it because running_ is now false.
  running_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void BarcodeReaderViewController::feedFrame(std::string bytes) {
  // Not a picture: a camera would see nothing readable either.
  if (auto image = Image::fromData(bytes, 2.0)) feedImage(std::move(image));
}

void BarcodeReaderViewController::feedImage(std::shared_ptr<Image> image) {
  if (!image) return;
  std::weak_ptr<ViewController> weak = shared_from_this();
  // Decoding waits for a later main-queue turn, so the delegate never hears during feedImage; a
  // reader destroyed by then drops the picture.
  RunLoop::main().post([weak, image] {
    if (auto self = std::static_pointer_cast<BarcodeReaderViewController>(weak.lock()))
      self->process(image);
  });
}

void BarcodeReaderViewController::tick() {
  // A missing folder yields no frame and no error.
  if (folder_.empty() || !paths::isDirectory(folder_)) return;
  auto names = paths::listDirectory(folder_);
  // One file per frame; files that are no picture are passed over in the same frame.
  for (size_t tried = 0; tried < names.size(); ++tried) {
    // nextFile_ keeps counting across ticks and is reduced by the current file count: 3 files with
    // nextFile_ at 7 give index 1. An empty listing never enters the loop, so there is no modulo
    // by zero.
    const std::string& name = names[nextFile_++ % names.size()];
    auto bytes = paths::readFile(paths::join(folder_, name));
    if (!bytes) continue;
    if (auto image = Image::fromData(*bytes, 2.0)) {
      // At most one picture per tick; the loop gives up after trying every name once.
      process(image);
      return;
    }
  }
}

void BarcodeReaderViewController::process(const std::shared_ptr<Image>& frame) {
  // Every frame is shown, even one holding no code.
  if (preview_) preview_->setImage(frame);
  const auto& bitmap = frame->bitmap();
  if (!bitmap) return;
  std::vector<BarcodeSymbol> fresh;
  for (auto& s : decoder_.decode(*bitmap))
    if (delivered_.insert(s.data).second) fresh.push_back(s);
  if (fresh.empty()) return;
  // With no delegate the codes are still marked delivered and will not be reported later.
  if (auto d = delegate_.lock()) d->didReadSymbols(*this, fresh, frame);
}

}  // namespace rg::kits
