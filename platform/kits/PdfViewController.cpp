/*
 * Builds the viewer in loadView: a paging scroll view holding one zooming scroll view per page,
 * each holding an image view for its page, set between a top bar and a PdfThumbnailBar. The Relay
 * is the delegate of the pager and of every page scroller. It turns the pager's stops into
 * pageChanged, and the zooming or panning of the current page into updateTiles. pageChanged works
 * out current_ from the pager's offset, keeps pictures for the current page and its neighbours and
 * drops the rest, then refreshes the tiles, the thumbnail bar and the page label. tiles_ only ever
 * holds tiles of the page tilesPage_, drawn at the scale tilesScale_; drop and clearTiles keep the
 * three in step.
 */
#include "platform/kits/PdfViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rg::kits {

namespace {
constexpr double kBarHeight = 44;
constexpr double kStatusBarHeight = 20;
}  // namespace

// Hears the pager's swipes, gives each page's scroller its page to zoom, and has the tiles of the
// page on show follow its zoom and panning.
class PdfViewController::Relay : public ScrollViewDelegate {
 public:
  explicit Relay(PdfViewController* owner) : owner_(owner) {}
  // The page scrollers share this delegate; only the pager's stops turn the page.
  void scrollViewDidEndDecelerating(ScrollView& s) override {
    if (&s == owner_->pager_.get()) owner_->pageChanged();
  }
  void scrollViewDidEndScrollingAnimation(ScrollView& s) override {
    if (&s == owner_->pager_.get()) owner_->pageChanged();
  }
  // The page's image view is what zooms; an unknown scroller gets none.
  ViewPtr viewForZoomingInScrollView(ScrollView& s) override {
    const int i = indexOf(s);
    return i < 0 ? nullptr : owner_->pages_[static_cast<size_t>(i)];
  }
  void scrollViewDidScroll(ScrollView& s) override { follow(s); }
  // A pinch draws its tiles once it ends, not at each step.
  void scrollViewDidZoom(ScrollView& s) override {
    // A zoom set in code, with no pinch under way, draws its tiles at once.
    if (!s.isZooming()) follow(s);
  }
  void scrollViewDidEndZooming(ScrollView& s, View*, double) override { follow(s); }

 private:
  int indexOf(const ScrollView& s) const {
    for (size_t i = 0; i < owner_->zoomers_.size(); ++i)
      if (owner_->zoomers_[i].get() == &s) return static_cast<int>(i);
    return -1;
  }
  void follow(ScrollView& s) {
    // Only the page on show has tiles; its neighbours' scrollers never draw any.
    if (const int i = indexOf(s); i >= 0 && i == owner_->current_) owner_->updateTiles(i);
  }
  // Not owning: the controller holds the relay.
  PdfViewController* owner_;
};

PdfViewController::PdfViewController(const std::string& path) {
  Error error;
  document_ = PdfDocument::open(path, &error);
  // A failed open leaves document_ null, and the error's description becomes the message loadView
  // shows.
  if (!document_) errorMessage_ = error.description;
  setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

PdfViewController::PdfViewController(std::shared_ptr<PdfDocument> document)
    : document_(std::move(document)) {
  // A null document gets a fixed message, with no reason given.
  if (!document_) errorMessage_ = "无法打开文件";
  setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

void PdfViewController::loadView() {
  ViewController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::black());
  // Kept in relay_ for as long as the views it serves.
  relay_ = std::make_shared<Relay>(this);

  pager_ = std::make_shared<ScrollView>(pageArea());
  pager_->setPagingEnabled(true);
  pager_->setShowsHorizontalScrollIndicator(false);
  pager_->setDelegate(relay_);
  root->addSubview(pager_);
  // With no document there are no pages: the pager stays empty.
  const int count = document_ ? document_->pageCount() : 0;
  for (int i = 0; i < count; ++i) {
    // Zoomers and pages get their frames and content sizes in layoutPages, at the end of loadView.
    auto zoomer = std::make_shared<ScrollView>();
    zoomer->setMinimumZoomScale(1);
    zoomer->setMaximumZoomScale(kMaximumZoom);
    zoomer->setDelegate(relay_);
    auto page = std::make_shared<ImageView>();
    page->setContentMode(ContentMode::ScaleAspectFit);
    page->setBackgroundColor(Color::white());
    zoomer->addSubview(page);
    pager_->addSubview(zoomer);
    zoomers_.push_back(zoomer);
    pages_.push_back(page);
  }

  // The top bar reaches under the status bar; its buttons sit below it.
  auto bar =
      std::make_shared<View>(Rect{0, 0, root->bounds().width(), kStatusBarHeight + kBarHeight});
  bar->setBackgroundColor(Color::black());
  bar->setAutoresizingMask(AutoresizingFlexibleWidth);
  root->addSubview(bar);
  done_ = std::make_shared<Button>(Rect{6, kStatusBarHeight + 6, 60, 32});
  done_->setTitle("完成");
  done_->setTitleColor(Color::white());
  // Needs the controller to be held by a shared_ptr by now. The handler holds it weakly, so the
  // button does not keep it alive, and a tap after it is gone does nothing.
  std::weak_ptr<ViewController> weak = shared_from_this();
  done_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        auto self = std::static_pointer_cast<PdfViewController>(weak.lock());
        if (!self) return;
        // With no delegate left, a tap does nothing.
        if (auto d = self->delegate_.lock()) d->dismissReaderViewController(*self);
      },
      ControlEventTouchUpInside);
  bar->addSubview(done_);
  // Right-aligned with a 10-point margin: on a 320-point screen it spans 220…310.
  pageLabel_ =
      std::make_shared<Label>(Rect{root->bounds().width() - 100, kStatusBarHeight + 6, 90, 32});
  pageLabel_->setTextColor(Color::white());
  pageLabel_->setTextAlignment(TextAlignment::Right);
  pageLabel_->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
  bar->addSubview(pageLabel_);

  // The bottom bar exists only with a document; otherwise the reason stands in the middle.
  if (document_) {
    const Rect b = root->bounds();
    thumbnails_ = std::make_shared<PdfThumbnailBar>(
        document_,
        Rect{0, b.height() - PdfThumbnailBar::kHeight, b.width(), PdfThumbnailBar::kHeight});
    thumbnails_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    std::weak_ptr<ViewController> weakViewer = shared_from_this();
    thumbnails_->onSelect = [weakViewer](int page) {
      if (auto self = std::static_pointer_cast<PdfViewController>(weakViewer.lock()))
        self->showPage(page);
    };
    root->addSubview(thumbnails_);
  } else {
    messageLabel_ = std::make_shared<Label>(
        Rect{20, root->bounds().height() / 2 - 40, root->bounds().width() - 40, 80});
    messageLabel_->setText(errorMessage_);
    messageLabel_->setTextColor(Color::white());
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextAlignment(TextAlignment::Center);
    root->addSubview(messageLabel_);
  }
  // Frames first: ensureRendered draws nothing for a page view of zero size.
  layoutPages();
  pageChanged();
}

void PdfViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // Only a change of size re-lays the pages, since layoutPages drops every picture and tile.
  if (pager_ && pager_->frame() != pageArea()) {
    pager_->setFrame(pageArea());
    layoutPages();
    pageChanged();
  }
}

// On a 320 x 568 screen: 64 points of bars at the top and 44 at the bottom leave 320 x 460 at y =
// 64.
Rect PdfViewController::pageArea() {
  // Between the bars: the top one under the status bar, the page strip at the bottom.
  const Rect b = view()->bounds();
  const double top = kStatusBarHeight + kBarHeight;
  const double bottom = document_ ? PdfThumbnailBar::kHeight : 0;
  return {0, top, b.width(), std::max(0.0, b.height() - top - bottom)};
}

void PdfViewController::layoutPages() {
  const Size screen = pager_->bounds().size;
  for (size_t i = 0; i < zoomers_.size(); ++i) {
    // Pictures are drawn for the size on screen: a new size draws them again.
    drop(static_cast<int>(i));
    // Back to zoom 1 first, so the frames below are set at zoom 1.
    zoomers_[i]->setZoomScale(1);
    zoomers_[i]->setFrame(
        Rect{screen.width * static_cast<double>(i), 0, screen.width, screen.height});
    Size page = document_->pageSize(static_cast<int>(i));
    // A page fitted to the width: an 8192-point square page on 320 points is 320 high and centred
    // at y = (460 - 320) / 2 = 70. A 200 x 20,000 page is 32,000 high and starts at 0. A page of
    // zero width fills the screen's height.
    double h = page.width > 0 ? std::round(page.height * screen.width / page.width) : screen.height;
    double y = h < screen.height ? (screen.height - h) / 2 : 0;
    pages_[i]->setFrame(Rect{0, y, screen.width, h});
    zoomers_[i]->setContentSize({screen.width, std::max(h, screen.height)});
  }
  pager_->setContentSize({screen.width * static_cast<double>(zoomers_.size()), screen.height});
  // Keeps the current page in view after the new layout.
  pager_->setContentOffset({screen.width * current_, 0});
}

void PdfViewController::pageChanged() {
  const double w = pager_->bounds().width();
  const int count = static_cast<int>(pages_.size());
  // Rounds to the nearest page: offset 650 with width 320 gives 2. With no pages or no width,
  // current_ is left as it was.
  if (count > 0 && w > 0)
    current_ =
        std::clamp(static_cast<int>(std::lround(pager_->contentOffset().x / w)), 0, count - 1);
  // The page on show and its neighbours have their pictures; pages further away none.
  for (int i = 0; i < count; ++i) {
    if (std::abs(i - current_) <= 1)
      ensureRendered(i);
    else
      drop(i);
  }
  // After the pictures, since updateTiles compares the detail the picture holds with what the zoom
  // needs.
  updateTiles(current_);
  if (thumbnails_) thumbnails_->setCurrentPage(current_);
  if (pageLabel_)
    pageLabel_->setText(count > 0 ? std::to_string(current_ + 1) + "/" + std::to_string(count)
                                  : "");
}

void PdfViewController::ensureRendered(int index) {
  // A page that already has a picture is kept, so drawing it again needs drop first.
  if (index < 0 || index >= static_cast<int>(pages_.size()) || pages_[index]->image()) return;
  const Size shown = pages_[index]->bounds().size, page = document_->pageSize(index),
             screen = pager_->bounds().size;
  if (shown.width <= 0 || shown.height <= 0 || page.width <= 0) return;
  // Its size on screen at the screen's scale, held to twice the screen's pixels.
  double scale = kRenderScale * shown.width / page.width;
  const double pixels = shown.width * shown.height * kRenderScale * kRenderScale,
               limit = 2 * screen.width * screen.height * kRenderScale * kRenderScale;
  // A 200 x 20,000 page shown 320 x 32,000 asks for 40,960,000 pixels; the square root brings the
  // scale from 3.2 to about 0.543. That is 109 x 10,852 pixels after rounding, still over the
  // limit, so the loop trims it.
  if (pixels > limit) {
    scale *= std::sqrt(limit / pixels);
    // Each side is a whole number of pixels: down until those fit too.
    while (std::round(page.width * scale) * std::round(page.height * scale) > limit) scale *= 0.999;
  }
  if (auto bitmap = document_->renderPage(index, scale))
    pages_[index]->setImage(Image::fromBitmap(bitmap, bitmap->width / shown.width));
}

void PdfViewController::drop(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  pages_[index]->setImage(nullptr);
  // Tiles are subviews of that page, so they go with its picture.
  if (index == tilesPage_) clearTiles();
}

void PdfViewController::clearTiles() {
  for (auto& [place, tile] : tiles_) tile->removeFromSuperview();
  tiles_.clear();
  tilesPage_ = -1;
}

void PdfViewController::updateTiles(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return clearTiles();
  const auto& page = pages_[index];
  const auto& zoomer = zoomers_[index];
  const Rect bounds = page->bounds();
  const Size size = document_->pageSize(index);
  if (bounds.isEmpty() || size.width <= 0 || size.height <= 0) return clearTiles();
  // Pixels per point of the page's view on screen, and those its picture holds.
  const double scale = zoomer->zoomScale() * kRenderScale;
  const auto& image = page->image();
  // Pixels per view point the picture holds: 2 for the 640-pixel picture of a 320-point page.
  const double held = image ? image->size().width * image->scale() / bounds.width() : 0;
  // The 0.999 margin keeps rounding in the picture's width from tiling a page at zoom 1. At zoom 4
  // the scale is 8, and the long page's picture holds only about 0.34, so both are tiled.
  if (held >= scale * 0.999) return clearTiles();
  // Tiles of another page or scale are all dropped; at the same scale, tiles already drawn are
  // kept and only the missing ones are added.
  if (tilesPage_ != index || tilesScale_ != scale) clearTiles();
  tilesPage_ = index;
  tilesScale_ = scale;
  // The scroller's visible part in the page view's own unzoomed points, clipped to the page.
  const Rect visible = zoomer->convertRectToView(zoomer->bounds(), page.get()).intersection(bounds);
  if (visible.isEmpty()) return clearTiles();
  // The tiles of the grid at this scale that the view meets.
  const double side = kTileSide / scale;
  const int c0 = static_cast<int>(std::floor(visible.minX() / side)),
            c1 = static_cast<int>(std::ceil(visible.maxX() / side)),
            r0 = static_cast<int>(std::floor(visible.minY() / side)),
            r1 = static_cast<int>(std::ceil(visible.maxY() / side));
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    const auto [c, r] = it->first;
    if (c >= c0 && c < c1 && r >= r0 && r < r1) {
      ++it;
    } else {
      it->second->removeFromSuperview();
      it = tiles_.erase(it);
    }
  }
  // Points of the page per point of its view.
  const double fx = size.width / bounds.width(), fy = size.height / bounds.height();
  for (int r = r0; r < r1; ++r) {
    for (int c = c0; c < c1; ++c) {
      if (tiles_.count({c, r})) continue;
      // Tiles at the page's edge are cut to its bounds, so the last row or column can be narrower.
      const Rect tile = Rect{c * side, r * side, side, side}.intersection(bounds);
      if (tile.isEmpty()) continue;
      // Asked in page points at pixels per page point: at scale 8, 64 view points are 1,638.4 page
      // points drawn at 8 / 25.6 = 0.3125, which is 512 pixels.
      auto bitmap = document_->renderPageRect(
          index, Rect{tile.x() * fx, tile.y() * fy, tile.width() * fx, tile.height() * fy},
          scale / fx);
      // A tile that fails is not recorded, so the next update tries it again.
      if (!bitmap) continue;
      auto view = std::make_shared<ImageView>(tile);
      view->setImage(Image::fromBitmap(bitmap, bitmap->width / tile.width()));
      page->addSubview(view);
      tiles_[{c, r}] = std::move(view);
    }
  }
}

void PdfViewController::showPage(int index, bool animated) {
  // The view is asked for first, so that loadView has built pages_ before the index is checked.
  view();
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  pager_->setContentOffset({pager_->bounds().width() * index, 0}, animated);
  // An animated turn reaches pageChanged through the Relay once its animation ends.
  if (!animated) pageChanged();
}

double PdfViewController::zoomScale() const {
  // With no pages, current_ stays 0 and the zoom reads as 1.
  return current_ < static_cast<int>(zoomers_.size()) ? zoomers_[current_]->zoomScale() : 1;
}

void PdfViewController::setZoomScale(double scale) {
  // The scroller's limits of 1 and kMaximumZoom, set in loadView, bound the value.
  if (current_ < static_cast<int>(zoomers_.size())) zoomers_[current_]->setZoomScale(scale);
}

std::shared_ptr<Image> PdfViewController::pageImage(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index]->image() : nullptr;
}

std::shared_ptr<ImageView> PdfViewController::pageView(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index] : nullptr;
}

std::shared_ptr<ScrollView> PdfViewController::pageScroller(int index) const {
  return index >= 0 && index < static_cast<int>(zoomers_.size()) ? zoomers_[index] : nullptr;
}

}  // namespace rg::kits
