/*
 * Lists magazines two per row, each with a cover, a scrolling title and download controls. A last
 * row fetches more of the list, and each magazine's PDF downloads into a caches folder and opens
 * in a reader. Every magazine is keyed by the file name fileNameForUrl derives from its URL:
 * downLoadSuccessList_ holds names found on the device, requestDic_ holds running downloads and
 * paused_ holds paused ones, and applyDownloadLook reads all three to style a slot.
 * cellForRowAtIndexPath finds a slot's views by tag and binds its button to onMagazineButton,
 * which opens, pauses or starts; download callbacks go through refreshSlotsOfFile to restyle
 * whichever visible slots show that file. loadMoreDataStatus_ records the paging state, and a
 * refresh resets it so that a later page's late result is dropped.
 */
#include "src/content/VTTheaterPublicationViewController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"
#include "src/Utility/VTReloadRetry.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTTheaterService.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTheaterPublicationViewController";
// The progress bar; its container is the track it fills.
constexpr int kBarTag = 244;
// Tag of the "…" label that marks a cut title; kMoreWidth is that label's width, taken off the
// title strip while it shows.
constexpr int kMoreTag = 246;
constexpr double kMoreWidth = 14;

// Returns the text at the key path of one magazine element, or an empty string when it is absent.
std::string field(const VTXMLElementPtr& e, const std::string& name) {
  return VTTextOf(e->valueForKeyPath(name)).value_or("");
}

// Builds one half-row slot, whose parts cellForRowAtIndexPath and applyDownloadLook find by tag:
// 240 is the cover, 241 the title, 242 the button, 243 the percent label, kBarTag the bar and
// kMoreTag the ellipsis.
std::shared_ptr<View> makeSlot(int tag, double x, double width) {
  auto slot = View::make(Rect{x, 0, width, VTTheaterPublicationViewController::kRowHeight});
  slot->setTag(tag);
  // The 110 by 146 cover is centred across the slot's width.
  auto cover = std::make_shared<ImageView>(Rect{(width - 110) / 2, 10, 110, 146});
  cover->setTag(240);
  slot->addSubview(cover);
  auto titleScroller = std::make_shared<ScrollView>(Rect{8, 160, width - 16, 20});
  titleScroller->setShowsHorizontalScrollIndicator(false);
  auto title = std::make_shared<Label>(Rect{0, 0, width - 16, 20});
  title->setTag(241);
  title->setFont(Font::systemFont(13));
  title->setTextColor(Color::white());
  titleScroller->addSubview(title);
  slot->addSubview(titleScroller);
  // A title longer than its strip ends in "…" until it is scrolled to its end.
  auto more = std::make_shared<Label>(Rect{width - 8 - kMoreWidth, 160, kMoreWidth, 20});
  more->setTag(kMoreTag);
  more->setText("…");
  more->setFont(Font::systemFont(13));
  more->setTextColor(Color::white());
  more->setHidden(true);
  slot->addSubview(more);
  std::weak_ptr<Label> weakMore = more;
  // Example: a title 200 wide in a strip 130 wide hides the "…" once the offset reaches 69.5; the
  // 0.5 absorbs rounding at the end of the scroll.
  titleScroller->addScrollObserver([weakMore](ScrollView& s, ScrollView::ScrollEvent) {
    if (auto m = weakMore.lock())
      m->setHidden(s.contentOffset().x >= s.contentSize().width - s.bounds().width() - 0.5);
  });
  // The button sits over the cover's lower right: 40 in from the cover's right edge, and at y 112
  // within a cover that runs from 10 to 156.
  auto button = std::make_shared<VTBindableButton>(Rect{(width - 110) / 2 + 110 - 40, 112, 36, 36});
  button->setTag(242);
  slot->addSubview(button);
  auto percent = std::make_shared<Label>(Rect{8, 184, 40, 16});
  percent->setTag(243);
  percent->setFont(Font::systemFont(11));
  percent->setTextColor(Color::white());
  slot->addSubview(percent);
  // The track starts at 50, after the 40-wide percent label, and applyDownloadLook sets the bar's
  // width inside it.
  auto track = View::make(Rect{50, 190, width - 60, 4});
  track->setBackgroundColor(Color::white(1, 0.25));
  auto bar = View::make(Rect{0, 0, 0, 4});
  bar->setTag(kBarTag);
  bar->setBackgroundColor(Color::rgb(254, 132, 16));
  track->addSubview(bar);
  slot->addSubview(track);
  return slot;
}

// The percentage of a download, as the label shows it; nothing when the length is unknown.
std::optional<std::string> percentText(int64_t bytes, int64_t total) {
  // Example: 512 of 2048 bytes gives 25, printed as "25%"; %.0f rounds, so 999 of 1000 prints
  // "100%".
  if (total <= 0) return std::nullopt;
  const float p = static_cast<float>(bytes) / static_cast<float>(total) * 100.0f;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(p));
  return std::string(buf);
}

void setStartPictures(Button& button) {
  button.setImage(Image::named("Theater_download_start_button_normal"));
  button.setImage(Image::named("Theater_download_start_button_highlighted"),
                  ControlStateHighlighted);
}

void setPausePictures(Button& button) {
  button.setImage(Image::named("Theater_download_pause_button_normal"));
  button.setImage(Image::named("Theater_download_pause_button_highlighted"),
                  ControlStateHighlighted);
}

// The plain button of a magazine on the device.
void setOnDevice(Button& button, View* percent, View* track) {
  // Both images are cleared so the title shows alone on the red button; a radius of 18 on the
  // 36-wide button makes it round.
  button.setImage(nullptr);
  button.setImage(nullptr, ControlStateHighlighted);
  button.setTitle("阅读");
  button.setBackgroundColor(Color::rgb(217, 51, 56));
  button.layer().cornerRadius = 18;
  if (percent) percent->setHidden(true);
  if (track) track->setHidden(true);
}

}  // namespace

std::string VTTheaterPublicationViewController::getTheaterPDFPath() {
  // The folder is created on every call; a creation error is dropped and the path is returned all
  // the same.
  const std::string path = paths::join(paths::cachesDir(), "TheaterPDF");
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return path;
}

bool VTTheaterPublicationViewController::checkFileExist(const std::string& path) {
  std::error_code ec;
  // Errors, missing paths and directories all give false.
  return std::filesystem::is_regular_file(path, ec);
}

std::string VTTheaterPublicationViewController::fileNameForUrl(const std::string& url) {
  // Drops the query and fragment, then everything up to the last slash: "a/b/mag.pdf?x=1" gives
  // "mag.pdf".
  std::string path = url.substr(0, url.find_first_of("?#"));
  const std::string name =
      path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // A URL ending in a slash gives an empty name. That name, and any with "..", a backslash, a
  // colon or a percent sign, or longer than 200 characters, falls back to the MD5 hex of the whole
  // URL plus ".pdf". URLs that give the same name share one file and one download state.
  const bool safe = !name.empty() && name != "." && name != ".." &&
                    name.find("..") == std::string::npos &&
                    name.find_first_of("\\:%") == std::string::npos && name.size() <= 200;
  return safe ? name : text::md5Hex(url, false) + ".pdf";
}

void VTTheaterPublicationViewController::loadView() {
  VTBaseViewController::loadView();
  table_ = std::make_shared<TableView>(view()->bounds());
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  // The slot width is fixed at half the view's width at load time.
  const double width = view()->bounds().size.width;
  table_->registerCell("theater_publication_cell", [width](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(Color::clear());
    // The two slots take tags 160 and 161; cellForRowAtIndexPath finds them as 160 plus the slot
    // index.
    cell->contentView()->addSubview(makeSlot(160, 0, width / 2));
    cell->contentView()->addSubview(makeSlot(161, width / 2, width / 2));
    return cell;
  });
  table_->registerCell("theater_publication_more_cell",
                       [width](const std::string& id) { return VTMakeMoreCell(id, width); });
  view()->addSubview(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
  setTableView(table_);
}

void VTTheaterPublicationViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  VTRemoveSharedBackground(*view());
  // The controller serves as both data source and delegate, and the state cleared below is what
  // those callbacks read.
  table_->setDataSource(
      std::static_pointer_cast<TableViewDataSource>(as<VTTheaterPublicationViewController>()));
  table_->setTableDelegate(
      std::static_pointer_cast<TableViewDelegate>(as<VTTheaterPublicationViewController>()));
  infoArray_.clear();
  downLoadSuccessList_.clear();
  requestDic_.clear();
  // 0 is the idle paging state; loadMoreDataWithHandler sets 1 while a page is out, 2 after it
  // adds items and 3 when none come.
  loadMoreDataStatus_ = 0;
  std::weak_ptr<VTTheaterPublicationViewController> weakSelf =
      as<VTTheaterPublicationViewController>();
  showLoadingWithText(std::nullopt);
  loadTheaterMagazineWithHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->hideLoadingText();
  });
}

void VTTheaterPublicationViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
}

void VTTheaterPublicationViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTTheaterPublicationViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  // Setting 0 makes any page still loading drop its result, since a page's result is used only
  // while the status is 1.
  loadMoreDataStatus_ = 0;
  std::weak_ptr<RefreshControl> weakControl = control;
  loadTheaterMagazineWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

long VTTheaterPublicationViewController::totalCount() const {
  // Gives zero until a first page has loaded; a missing count reads as "0", and a non-numeric one
  // is caught as 0.
  if (!loadAllResultDic_) return 0;
  try {
    return std::stol(
        VTTextOf(loadAllResultDic_->valueForKeyPath("magazines.totalCount")).value_or("0"));
  } catch (...) {
    return 0;
  }
}

void VTTheaterPublicationViewController::addInfoParamWithSingleArray(
    const VTXMLElementList& items) {
  infoArray_.insert(infoArray_.end(), items.begin(), items.end());
}

void VTTheaterPublicationViewController::loadTheaterMagazineWithHandler(
    std::function<void()> handler) {
  hideReloadDataView();
  std::weak_ptr<VTTheaterPublicationViewController> weakSelf =
      as<VTTheaterPublicationViewController>();
  // The second argument starts with 1 here; loadMoreDataWithHandler puts one past the number of
  // held items in that place.
  VTTheaterService::qryTheaterMagazineWithSearchKey(
      "BI;C;T", "1;10;E",
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // The handler runs first, on every outcome and even when the controller is gone, so the
        // caller's clean-up always happens.
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        self->table_->setHidden(false);
        // On failure the table is hidden and a reload view is shown that calls this method again.
        if (error || !doc) {
          self->table_->setHidden(true);
          VTShowReloadViewRetrying(
              *self, self->view()->frame(),
              &VTTheaterPublicationViewController::loadTheaterMagazineWithHandler);
          return;
        }
        // Kept for totalCount, which reads only this first page's document.
        self->loadAllResultDic_ = doc;
        auto items = doc->valueForKeyPath("magazines.list.single[]").asList();
        // A non-empty page replaces the list. An empty one shows the notice and leaves any held
        // list and the table as they were.
        if (items && !items->empty()) {
          self->infoArray_.clear();
          self->addInfoParamWithSingleArray(*items);
          self->table_->reloadData();
        } else {
          self->showTitleText(std::nullopt, "暂无电子刊物！");
        }
      });
}

void VTTheaterPublicationViewController::loadMoreDataWithHandler(std::function<void()> handler) {
  loadMoreDataStatus_ = 1;
  hideReloadDataView();
  std::weak_ptr<VTTheaterPublicationViewController> weakSelf =
      as<VTTheaterPublicationViewController>();
  // Example: with 20 items held, the request asks from 21.
  VTTheaterService::qryTheaterMagazineWithSearchKey(
      "BI;C;T", std::to_string(infoArray_.size() + 1) + ";10;E",
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weakSelf.lock();
        // A refresh meanwhile starts the list again: this page is dropped.
        if (!self || self->loadMoreDataStatus_ != 1) return;
        // Unlike on the first page, the handler runs only when the result is used.
        if (handler) handler();
        auto items =
            error || !doc ? std::nullopt : doc->valueForKeyPath("magazines.list.single[]").asList();
        // An error, a missing document or an empty page all set 3; the table reloads in every case
        // so the last row shows the new status.
        if (items && !items->empty()) {
          self->loadMoreDataStatus_ = 2;
          self->addInfoParamWithSingleArray(*items);
        } else {
          self->loadMoreDataStatus_ = 3;
        }
        self->table_->reloadData();
      });
}

int VTTheaterPublicationViewController::numberOfRowsInSection(TableView&, int) {
  const long n = static_cast<long>(infoArray_.size());
  if (n == 0) return 0;
  // The count is two magazines per row, rounded up, plus the last row while fewer than totalCount
  // are held: 11 held of 30 gives 6 + 1 = 7 rows. An empty list shows no rows, not even the last
  // one.
  return static_cast<int>((n + 1) / 2 + (n < totalCount() ? 1 : 0));
}

double VTTheaterPublicationViewController::heightForRowAtIndexPath(TableView&,
                                                                   const IndexPath& ip) {
  // Only the row just past the magazine rows is the 44-tall last row; with 11 held, that is row 6.
  return static_cast<size_t>(ip.row) == (infoArray_.size() + 1) / 2 ? 44 : kRowHeight;
}

std::shared_ptr<TableViewCell> VTTheaterPublicationViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const size_t rows = (infoArray_.size() + 1) / 2;
  // Any row past the magazine rows is the last row, and it is filled from the paging status.
  if (static_cast<size_t>(ip.row) >= rows) {
    auto more = table.dequeueReusableCellWithIdentifier("theater_publication_more_cell");
    VTFillMoreCell(*more, loadMoreDataStatus_);
    return more;
  }
  auto cell = table.dequeueReusableCellWithIdentifier("theater_publication_cell");
  const std::string folder = getTheaterPDFPath();
  std::weak_ptr<VTTheaterPublicationViewController> weakSelf =
      as<VTTheaterPublicationViewController>();
  // Slot s of row r shows magazine 2r + s; on the last row of an odd-length list, slot 1 is
  // hidden.
  for (int s = 0; s < 2; ++s) {
    auto slot = cell->contentView()->viewWithTag(160 + s);
    const size_t index = static_cast<size_t>(ip.row) * 2 + static_cast<size_t>(s);
    if (!slot) continue;
    if (index >= infoArray_.size()) {
      slot->setHidden(true);
      continue;
    }
    slot->setHidden(false);
    const auto& magazine = infoArray_[index];
    auto title = std::dynamic_pointer_cast<Label>(slot->viewWithTag(241));
    if (title) {
      title->setText(field(magazine, "title"));
      // A long title scrolls sideways.
      const double width = textmeasure::singleLine(title->text(), title->font()).width;
      Rect f = title->frame();
      f.size.width = width;
      title->setFrame(f);
      if (auto scroller =
              std::dynamic_pointer_cast<ScrollView>(title->superview()->shared_from_this())) {
        // Cut, it leaves room for its "…" at the end of the strip.
        const double room = slot->bounds().width() - 16;
        // Example: a 160-wide slot leaves 144 of room, so a title 180 wide is cut, its strip
        // narrows to 130 and the "…" shows.
        const bool cut = width > room;
        Rect strip = scroller->frame();
        strip.size.width = cut ? room - kMoreWidth : room;
        scroller->setFrame(strip);
        // The offset is reset because a reused cell may still be scrolled along a former title.
        scroller->setContentOffset({0, 0});
        scroller->setContentSize({width, 0});
        if (auto more = slot->viewWithTag(kMoreTag)) more->setHidden(!cut);
      }
    }
    if (auto cover = std::dynamic_pointer_cast<ImageView>(slot->viewWithTag(240))) {
      const std::string address = field(magazine, "cover");
      // A magazine without a cover shows the default one, not the last cover of a reused row.
      if (!address.empty())
        VTSetImageWithURL(cover, address, "Theater_small_default_image");
      else
        VTSetImageNamed(cover, "Theater_small_default_image");
    }
    auto button = std::dynamic_pointer_cast<VTBindableButton>(slot->viewWithTag(242));
    auto percent = std::dynamic_pointer_cast<Label>(slot->viewWithTag(243));
    auto bar = slot->viewWithTag(kBarTag);
    if (!button) continue;
    const std::string url = field(magazine, "url");
    const std::string name = fileNameForUrl(url);
    button->setAccessibilityIdentifier("magazine." + std::to_string(index));
    // A file already in the folder counts as downloaded, even one this controller did not fetch.
    if (checkFileExist(paths::join(folder, name))) downLoadSuccessList_.push_back(name);
    applyDownloadLook(*slot, name);
    // The click block captures this slot's index, bar and percent label; onMagazineButton checks
    // the index again, because the list can change before a tap.
    button->setBinding(VTEmbeddedClickBlock(
                           [weakSelf, index, bar, percent](const std::shared_ptr<Control>& sender) {
                             auto self = weakSelf.lock();
                             if (self)
                               self->onMagazineButton(std::dynamic_pointer_cast<Button>(sender),
                                                      index, bar, percent);
                           }),
                       kBindingKeyEmbeddedClick);
    // The target is removed before it is added, as the same button comes back here each time its
    // cell is reused.
    button->removeTarget(this);
    addEmbeddedClickTarget(button);
  }
  return cell;
}

void VTTheaterPublicationViewController::applyDownloadLook(View& slot,
                                                           const std::string& fileName) {
  auto button = std::dynamic_pointer_cast<Button>(slot.viewWithTag(242));
  auto percent = std::dynamic_pointer_cast<Label>(slot.viewWithTag(243));
  auto bar = slot.viewWithTag(kBarTag);
  View* track = bar ? bar->superview() : nullptr;
  if (!button) return;
  // A file on the device takes precedence over any download state and shows the read button with
  // no progress.
  if (std::find(downLoadSuccessList_.begin(), downLoadSuccessList_.end(), fileName) !=
      downLoadSuccessList_.end()) {
    setOnDevice(*button, percent.get(), track);
    return;
  }
  // The read look is undone here, because a reused slot may still carry it from another magazine.
  button->setBackgroundColor(Color::clear());
  button->setTitle(std::nullopt);
  if (percent) percent->setHidden(false);
  if (track) track->setHidden(false);
  std::shared_ptr<net::Download> download;
  // A running download shows as selected with pause pictures, and a paused one as unselected with
  // start pictures; both keep their progress.
  if (auto running = requestDic_.find(fileName); running != requestDic_.end()) {
    download = running->second;
    button->setSelected(true);
    setPausePictures(*button);
  } else if (auto paused = paused_.find(fileName); paused != paused_.end()) {
    download = paused->second;
    button->setSelected(false);
    setStartPictures(*button);
  } else {
    // Not fetched: the design's fetch button.
    button->setSelected(false);
    button->setImage(Image::named("Theater_download_button_normal"));
    button->setImage(nullptr, ControlStateHighlighted);
  }
  const auto text =
      download ? percentText(download->bytesSoFar(), download->expectedTotal()) : std::nullopt;
  if (percent) percent->setText(text.value_or(""));
  if (bar && track) {
    Rect f = bar->frame();
    // The bar width reads the number back from the percent text: "25%" in a track 100 wide (a 160
    // slot less 60) gives 25. No download, or an unknown total, gives 0.
    f.size.width = text ? std::stod(*text) * (track->bounds().size.width / 100.0) : 0;
    bar->setFrame(f);
  }
}

void VTTheaterPublicationViewController::refreshSlotsOfFile(const std::string& fileName) {
  // Only visible cells are restyled; the others take the current state from applyDownloadLook when
  // they are next filled.
  for (const auto& cell : table_->visibleCells()) {
    auto ip = table_->indexPathForCell(cell.get());
    if (!ip || static_cast<size_t>(ip->row) >= (infoArray_.size() + 1) / 2) continue;
    for (int s = 0; s < 2; ++s) {
      const size_t index = static_cast<size_t>(ip->row) * 2 + static_cast<size_t>(s);
      auto slot = cell->contentView()->viewWithTag(160 + s);
      // Every visible slot whose magazine maps to this file name is restyled, so magazines that
      // share a name change together.
      if (slot && index < infoArray_.size() &&
          fileNameForUrl(field(infoArray_[index], "url")) == fileName)
        applyDownloadLook(*slot, fileName);
    }
  }
}

void VTTheaterPublicationViewController::onMagazineButton(const std::shared_ptr<Button>& button,
                                                          size_t index,
                                                          const std::shared_ptr<View>& bar,
                                                          const std::shared_ptr<Label>& percent) {
  // An index past a list that has since shrunk is ignored.
  if (!button || index >= infoArray_.size()) return;
  const auto& magazine = infoArray_[index];
  const std::string url = field(magazine, "url");
  const std::string name = fileNameForUrl(url);
  // The action depends on the file name: on the device it opens, while running it pauses, and
  // otherwise it starts.
  if (std::find(downLoadSuccessList_.begin(), downLoadSuccessList_.end(), name) !=
      downLoadSuccessList_.end()) {
    showPDFViewWithPath(paths::join(getTheaterPDFPath(), name));
  } else if (requestDic_.count(name)) {
    // Downloading (the button shows it selected): one download per file, so this pauses it.
    button->setSelected(false);
    setStartPictures(*button);
    downLoadPdfFilePauseWithPdfUrl(url, button);
  } else {
    button->setSelected(true);
    setPausePictures(*button);
    downLoadPdfFileStart(field(magazine, "title"), button, url, bar, percent);
  }
}

void VTTheaterPublicationViewController::downLoadPdfFileStart(const std::string&,
                                                              const std::shared_ptr<Button>&,
                                                              const std::string& url,
                                                              const std::shared_ptr<View>&,
                                                              const std::shared_ptr<Label>&) {
  // The title, button, bar and label are unused; the slot's look comes from refreshSlotsOfFile.
  const std::string name = fileNameForUrl(url);
  net::HttpRequest request;
  request.url = url;
  // The request is used only for a new download; a paused one taken from paused_ keeps its own.
  request.timeoutSeconds = 3600;
  request.maxAnswerBytes = kMaxMagazineBytes;
  std::shared_ptr<net::Download> download;
  // A paused download is taken out of paused_ and started again as the same object.
  if (auto paused = paused_.find(name); paused != paused_.end()) {
    download = paused->second;
    paused_.erase(paused);
  } else {
    download = net::Download::make(request, getTheaterPDFPath(), name);
  }
  std::weak_ptr<VTTheaterPublicationViewController> weakSelf =
      as<VTTheaterPublicationViewController>();
  std::weak_ptr<net::Download> weakDownload = download;
  // Progress and the end show on whichever rows hold the file's magazines when they come: the
  // cells of the tap may show other magazines by then.
  download->onProgress = [weakSelf, name](int64_t, int64_t) {
    if (auto self = weakSelf.lock()) self->refreshSlotsOfFile(name);
  };
  download->onCompletion = [weakSelf, weakDownload, name](const std::string&, OptError error) {
    auto self = weakSelf.lock();
    if (!self) return;
    // A failure stays registered and looks like downloading until the user taps: the next tap
    // pauses, the one after resumes.
    if (!error) {
      self->downLoadSuccessList_.push_back(name);
      auto it = self->requestDic_.find(name);
      // The entry is removed only if it still holds this download, and not one that a later start
      // put in its place.
      if (it != self->requestDic_.end() && it->second == weakDownload.lock())
        self->requestDic_.erase(it);
    }
    self->refreshSlotsOfFile(name);
  };
  // A different download already under this name is paused and then replaced without going into
  // paused_, so one download per file stays registered.
  if (auto old = requestDic_.find(name);
      old != requestDic_.end() && old->second && old->second != download)
    old->second->pause();
  download->start();
  // It is registered after start and before the refresh, so the refresh shows it as running.
  requestDic_[name] = download;
  // The tapped slot's views among them.
  refreshSlotsOfFile(name);
}

void VTTheaterPublicationViewController::downLoadPdfFilePauseWithPdfUrl(
    const std::string& url, const std::shared_ptr<Button>& clickButton) {
  const std::string name = fileNameForUrl(url);
  if (auto it = requestDic_.find(name); it != requestDic_.end()) {
    if (it->second) {
      it->second->pause();
      // Kept in paused_ so that the next start reuses this download instead of making a new one.
      paused_[name] = it->second;
    }
    requestDic_.erase(it);
  }
  if (clickButton) clickButton->setSelected(false);
  refreshSlotsOfFile(name);
}

void VTTheaterPublicationViewController::showPDFViewWithPath(const std::string& path) {
  // A file the viewer cannot read still opens it, so that its reason is shown.
  auto viewer = std::make_shared<kits::PdfViewController>(path);
  viewer->setViewerDelegate(
      std::static_pointer_cast<kits::PdfViewerDelegate>(as<VTTheaterPublicationViewController>()));
  viewer->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
  // The viewer is presented from the parent controller when there is one, and otherwise from this
  // one.
  auto home = parentViewController();
  (home ? home : shared_from_this())->presentViewController(viewer, true);
}

void VTTheaterPublicationViewController::dismissReaderViewController(
    kits::PdfViewController& viewer) {
  // Dismissed through whichever controller presented the viewer.
  if (auto presenter = viewer.presentingViewController())
    presenter->dismissViewControllerAnimated(true);
}

void VTTheaterPublicationViewController::didSelectRowAtIndexPath(TableView& table,
                                                                 const IndexPath& ip) {
  // Taps on magazine rows do nothing here, since their buttons handle them; only the last row
  // loads more.
  if (static_cast<size_t>(ip.row) < (infoArray_.size() + 1) / 2) return;
  if (auto cell = table.cellForRowAtIndexPath(ip)) VTStartMoreCell(*cell);
  loadMoreDataWithHandler(nullptr);
}
