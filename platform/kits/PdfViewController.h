#pragma once
// The PDF viewer: a document shown full screen on black, one page per screen width, turned by a
// horizontal swipe (paging) or showPage(). A page is fitted to the screen's width; a pinch (or
// setZoomScale) zooms the page on show between 1 and 4. A bar at the top, under the status bar,
// holds the done button "完成" and the page number "n/N"; the done button calls the delegate with
// the viewer, which dismisses it. A bar at the bottom shows the pages small (PdfThumbnailBar); a
// tap on one turns to it. It is presented with a cross-dissolve. Made for a file that cannot be
// opened, it shows the reason (PdfDocument's description) in the middle and the done button.
//
// Only what the screen shows is drawn, whatever the pages' sizes: the page on show and its two
// neighbours have a picture at the screen's scale (2) of their size on screen, held to twice the
// screen's pixels, and are dropped when the page is turned further away. Where the screen shows
// more detail than that picture holds (a zoomed or a very long page), the part in view is drawn
// over it in tiles at the screen's scale of the current zoom; tiles that leave the view go.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/kits/PdfDocument.h"
#include "platform/kits/PdfThumbnailBar.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace rg::kits {

class PdfViewController;

class PdfViewerDelegate {
 public:
  virtual ~PdfViewerDelegate() = default;
  virtual void dismissReaderViewController(PdfViewController& viewer) = 0;
};

class PdfViewController : public ViewController {
 public:
  static constexpr double kRenderScale = 2;
  static constexpr double kMaximumZoom = 4;
  // A tile's side in pixels.
  static constexpr int kTileSide = 512;

  // Opens the file (no password).
  explicit PdfViewController(const std::string& path);
  explicit PdfViewController(std::shared_ptr<PdfDocument> document);

  // Null when the file could not be opened; then errorMessage() says why.
  const std::shared_ptr<PdfDocument>& document() const { return document_; }
  const std::string& errorMessage() const { return errorMessage_; }

  void setViewerDelegate(std::weak_ptr<PdfViewerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<PdfViewerDelegate> viewerDelegate() const { return delegate_.lock(); }

  int currentPage() const { return current_; }
  void showPage(int index, bool animated = false);
  double zoomScale() const;
  void setZoomScale(double scale);
  // The picture of a page while it has one (null before it is drawn and once it is dropped).
  std::shared_ptr<Image> pageImage(int index) const;
  // The view showing a page (its picture; its tiles are its subviews).
  std::shared_ptr<ImageView> pageView(int index) const;
  // The scroller that zooms and pans a page.
  std::shared_ptr<ScrollView> pageScroller(int index) const;

  // The horizontal pager (the test driver swipes it) and the done button.
  const std::shared_ptr<ScrollView>& pager() const { return pager_; }
  const std::shared_ptr<Button>& doneButton() const { return done_; }
  // The bottom bar (null when the file could not be opened).
  const std::shared_ptr<PdfThumbnailBar>& thumbnailBar() const { return thumbnails_; }

  StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }

  void loadView() override;
  void viewDidLayoutSubviews() override;

 private:
  class Relay;
  Rect pageArea();
  void layoutPages();
  void pageChanged();
  void ensureRendered(int index);
  void drop(int index);
  void clearTiles();
  // The tiles of the page on show for its zoom and the part in view.
  void updateTiles(int index);
  std::shared_ptr<PdfDocument> document_;
  std::string errorMessage_;
  std::weak_ptr<PdfViewerDelegate> delegate_;
  std::shared_ptr<Relay> relay_;
  std::shared_ptr<ScrollView> pager_;
  std::vector<std::shared_ptr<ScrollView>> zoomers_;
  std::vector<std::shared_ptr<ImageView>> pages_;
  // The tiles on show, by column and row, and the scale (pixels per point of the page's view)
  // they were drawn at; all of one page.
  std::map<std::pair<int, int>, std::shared_ptr<ImageView>> tiles_;
  int tilesPage_ = -1;
  double tilesScale_ = 0;
  std::shared_ptr<Button> done_;
  std::shared_ptr<Label> pageLabel_, messageLabel_;
  std::shared_ptr<PdfThumbnailBar> thumbnails_;
  int current_ = 0;
};

}  // namespace rg::kits
