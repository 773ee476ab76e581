/*
 * Builds one white custom button per page in a horizontally scrolling strip, each as wide as its
 * page's shape allows at a fixed height. Three per-page vectors, thumbnails_, pictures_ and
 * drawn_, stay aligned by page index. Pictures are drawn lazily: the strip's scroll observer,
 * layoutSubviews and setCurrentPage all call drawThumbnailsInSight, which renders only buttons
 * that meet the strip's visible bounds and are not yet drawn. A tap goes through setCurrentPage,
 * which reframes the buttons and scrolls the strip to the page, before onSelect is told.
 */
#include "platform/kits/PdfThumbnailBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace rg::kits {

namespace {
constexpr double kGap = 6;
// Pages far wider or taller than a sheet still get a picture one can aim at.
constexpr double kMinimumWidth = 16, kMaximumWidth = 48;
// Pictures hold two pixels per point of their button, and Image::fromBitmap is given the same
// factor so they fit the button's points.
constexpr double kScale = 2;  // pixels per point of the pictures

Color currentFrame() { return Color::rgb(254, 132, 16); }
}  // namespace

PdfThumbnailBar::PdfThumbnailBar(std::shared_ptr<PdfDocument> document, const Rect& frame)
    : View(frame), document_(std::move(document)) {
  setBackgroundColor(Color::black());
  strip_ = std::make_shared<ScrollView>(bounds());
  strip_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  strip_->setShowsHorizontalScrollIndicator(false);
  strip_->setBackgroundColor(Color::clear());
  addSubview(strip_);
  const int count = document_ ? document_->pageCount() : 0;
  double x = kGap;
  for (int i = 0; i < count; ++i) {
    const Size page = document_->pageSize(i);
    // Width follows the page's shape within 16…48 points: a 320 x 480 page gives 32 * 320 / 480 =
    // 21.3. A page of zero height gets 24.
    const double w = page.height > 0 ? std::clamp(kThumbnailHeight * page.width / page.height,
                                                  kMinimumWidth, kMaximumWidth)
                                     : kThumbnailHeight * 0.75;
    // Centred in the bar's height: (44 - 32) / 2 = 6 points from the top.
    auto thumbnail = std::make_shared<Button>(
        Rect{x, (kHeight - kThumbnailHeight) / 2, w, kThumbnailHeight}, ButtonType::Custom);
    thumbnail->setBackgroundColor(Color::white());
    auto picture = std::make_shared<ImageView>(thumbnail->bounds());
    picture->setContentMode(ContentMode::ScaleAspectFit);
    picture->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    thumbnail->addSubview(picture);
    pictures_.push_back(picture);
    thumbnail->setAccessibilityIdentifier("pdf.page." + std::to_string(i + 1));
    thumbnail->addTarget(
        this,
        [this, i](const std::shared_ptr<Control>&) {
          setCurrentPage(i);
          if (onSelect) onSelect(i);
        },
        ControlEventTouchUpInside);
    strip_->addSubview(thumbnail);
    thumbnails_.push_back(thumbnail);
    x += w + kGap;
  }
  // Sized after the loop so that it has one flag per button; isDrawn and drawThumbnailsInSight
  // index it by page.
  drawn_.assign(thumbnails_.size(), false);
  // x already holds a gap after the last button, so the strip ends with the same margin it starts
  // with.
  strip_->setContentSize({x, kHeight});
  strip_->addScrollObserver([this](ScrollView&, ScrollView::ScrollEvent event) {
    if (event == ScrollView::ScrollEvent::DidScroll) drawThumbnailsInSight();
  });
  // Frames page 0, since current_ starts at 0.
  markCurrent();
}

bool PdfThumbnailBar::isDrawn(int index) const {
  return index >= 0 && index < static_cast<int>(drawn_.size()) && drawn_[index];
}

void PdfThumbnailBar::setCurrentPage(int index) {
  // An index with no button is ignored, leaving the framed page as it was.
  if (index < 0 || index >= static_cast<int>(thumbnails_.size())) return;
  current_ = index;
  markCurrent();
  // The page on show stays in the strip's sight.
  const Rect f = thumbnails_[index]->frame();
  const double visible = strip_->bounds().width();
  double x = strip_->contentOffset().x;
  // Scroll just enough to show the button with a gap on each side: a strip 320 wide at offset 0
  // and a button spanning 500…521 gives 521 + 6 - 320 = 207.
  if (f.minX() - kGap < x) x = f.minX() - kGap;
  if (f.maxX() + kGap > x + visible) x = f.maxX() + kGap - visible;
  // Held within the content, and at 0 when the content is narrower than the strip.
  x = std::clamp(x, 0.0, std::max(0.0, strip_->contentSize().width - visible));
  if (x != strip_->contentOffset().x) strip_->setContentOffset({x, 0});
  // Called here as well, so the picture is drawn even when the offset did not change.
  drawThumbnailsInSight();
}

void PdfThumbnailBar::markCurrent() {
  for (size_t i = 0; i < thumbnails_.size(); ++i) {
    Layer& layer = thumbnails_[i]->layer();
    const bool current = static_cast<int>(i) == current_;
    // The current page gets a 2-point orange frame, the others a thin grey one.
    layer.borderWidth = current ? 2 : 0.5;
    layer.borderColor = current ? currentFrame() : Color::lightGray();
    thumbnails_[i]->setNeedsDisplay();
  }
}

void PdfThumbnailBar::layoutSubviews() {
  View::layoutSubviews();
  // A strip shorter than the bar sits in its middle.
  const double content = strip_->contentSize().width;
  const double w = bounds().width();
  // Three 21.3-point buttons make a strip 88 wide; in a 320-point bar it is framed at x = 116.
  strip_->setFrame(content < w ? Rect{(w - content) / 2, 0, content, bounds().height()} : bounds());
  // A new frame can bring more buttons into sight.
  drawThumbnailsInSight();
}

void PdfThumbnailBar::drawThumbnailsInSight() {
  // The strip's bounds are its visible part in the same coordinates as the button frames.
  const Rect sight = strip_->bounds();
  for (size_t i = 0; i < thumbnails_.size(); ++i) {
    if (drawn_[i] || !thumbnails_[i]->frame().intersects(sight)) continue;
    const Size page = document_->pageSize(static_cast<int>(i));
    // A page with no height is never drawn and stays blank.
    if (page.height <= 0) continue;
    const Size box = thumbnails_[i]->bounds().size;
    // Fits the whole page in its button, then doubles: a 320 x 480 page in a 21.3 x 32 button
    // gives 2 * 0.0667, a 43 x 64 pixel picture.
    const double scale =
        kScale * std::min(box.height / page.height,
                          page.width > 0 ? box.width / page.width : box.height / page.height);
    // A failed render leaves drawn_ false, so a later pass tries again.
    if (auto bitmap = document_->renderPage(static_cast<int>(i), scale)) {
      pictures_[i]->setImage(Image::fromBitmap(bitmap, kScale));
      drawn_[i] = true;
    }
  }
}

}  // namespace rg::kits
