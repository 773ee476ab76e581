/*
 * Pages the news list. viewDidLoad asks VTTheaterService for the first ten items, the more row at
 * the end asks for the next ten after those held, and pull-to-refresh starts again from the first
 * page. Items accumulate in infoArray_. The latest first-page document in loadAllResultDic_
 * supplies the total that decides whether a more row exists. loadMoreDataStatus_ drives the more
 * row's text and lets a refresh discard a page still on its way. Choosing an item fetches its
 * detail and pushes the detail screen onto the home's navigation.
 */
#include "src/content/VTTheaterInfoViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTReloadRetry.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTTheaterService.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTheaterInfoViewController";

// Text at a key path of an item, or an empty string when absent.
std::string text(const VTXMLElementPtr& e, const std::string& name) {
  return VTTextOf(e->valueForKeyPath(name)).value_or("");
}

// Lays out one 100-high item row: a cover (tag 240) with a faint background, so a row without a
// picture still shows its box, then a two-line title (241) and a date (242), both width - 137
// wide.
std::shared_ptr<TableViewCell> makeInfoCell(double width) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "theater_info_cell");
  cell->setBackgroundColor(Color::clear());
  auto content = cell->contentView();
  auto cover = std::make_shared<ImageView>(Rect{10, 10, 107, 80});
  cover->setTag(240);
  cover->setBackgroundColor(Color::white(1, 0.08));
  content->addSubview(cover);
  auto title = std::make_shared<Label>(Rect{127, 14, width - 137, 44});
  title->setTag(241);
  title->setNumberOfLines(2);
  title->setFont(Font::boldSystemFont(15));
  title->setTextColor(Color::white());
  content->addSubview(title);
  auto date = std::make_shared<Label>(Rect{127, 66, width - 137, 18});
  date->setTag(242);
  date->setFont(Font::systemFont(13));
  date->setTextColor(Color::white(0.75));
  content->addSubview(date);
  return cell;
}

}  // namespace

// The more row of the paged content lists: a label (240) and an activity indicator (241).
std::shared_ptr<TableViewCell> VTMakeMoreCell(const std::string& reuseIdentifier, double width) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuseIdentifier);
  cell->setBackgroundColor(Color::clear());
  auto label = std::make_shared<Label>(Rect{0, 0, width, 44});
  label->setTag(240);
  label->setFont(Font::systemFont(15));
  label->setTextColor(Color::white());
  label->setTextAlignment(TextAlignment::Center);
  cell->contentView()->addSubview(label);
  auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::White);
  spinner->setCenter({width / 2, 22});
  spinner->setTag(241);
  spinner->setHidden(true);
  cell->contentView()->addSubview(spinner);
  return cell;
}

// Resets a more cell to its label state: status 3 gives the retry text and any other status gives
// the plain more text. The spinner is hidden because a reused cell may be one that VTStartMoreCell
// set spinning.
void VTFillMoreCell(TableViewCell& cell, int loadMoreDataStatus) {
  if (auto label = std::dynamic_pointer_cast<Label>(cell.contentView()->viewWithTag(240))) {
    label->setText(loadMoreDataStatus == 3 ? "加载失败，点击重试！" : "查看更多");
    label->setHidden(false);
  }
  if (auto spinner = cell.contentView()->viewWithTag(241)) spinner->setHidden(true);
}

// Turns the tapped more row into a spinning indicator until the next reload refills it through
// VTFillMoreCell.
void VTStartMoreCell(TableViewCell& cell) {
  if (auto label = cell.contentView()->viewWithTag(240)) label->setHidden(true);
  if (auto spinner =
          std::dynamic_pointer_cast<ActivityIndicator>(cell.contentView()->viewWithTag(241))) {
    spinner->setHidden(false);
    spinner->startAnimating();
  }
}

void VTTheaterInfoViewController::loadView() {
  VTBaseViewController::loadView();
  table_ = std::make_shared<TableView>(view()->bounds());
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  const double width = view()->bounds().size.width;
  // Both factories capture the view's width at load time; the more-cell factory passes the
  // identifier through as its reuse identifier.
  table_->registerCell("theater_info_cell",
                       [width](const std::string&) { return makeInfoCell(width); });
  table_->registerCell("theater_info_more_cell",
                       [width](const std::string& id) { return VTMakeMoreCell(id, width); });
  view()->addSubview(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
  setTableView(table_);
}

void VTTheaterInfoViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  VTRemoveSharedBackground(*view());
  table_->setDataSource(
      std::static_pointer_cast<TableViewDataSource>(as<VTTheaterInfoViewController>()));
  table_->setTableDelegate(
      std::static_pointer_cast<TableViewDelegate>(as<VTTheaterInfoViewController>()));
  loadMoreDataStatus_ = 0;
  std::weak_ptr<VTTheaterInfoViewController> weakSelf = as<VTTheaterInfoViewController>();
  showLoadingWithText(std::nullopt);
  // The loading overlay is hidden, through a weak reference, once the first answer arrives,
  // whether it succeeded or not.
  loadTheaterNewsWithHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->hideLoadingText();
  });
}

void VTTheaterInfoViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
}

void VTTheaterInfoViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTTheaterInfoViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  // Setting status 0 before reloading makes any page request still in flight be discarded when it
  // answers, because that callback only proceeds while the status is 1.
  loadMoreDataStatus_ = 0;
  std::weak_ptr<RefreshControl> weakControl = control;
  loadTheaterNewsWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

// Returns the parent controller when it is a VTBaseViewController, otherwise null; loading
// overlays and the detail push go through it.
std::shared_ptr<VTBaseViewController> VTTheaterInfoViewController::home() const {
  auto parent = parentViewController();
  return parent ? std::dynamic_pointer_cast<VTBaseViewController>(parent) : nullptr;
}

// Reads news.totalCount from the last first-page answer. No document gives 0, and a missing value
// parses as "0". Text that std::stol cannot read, or that overflows a long, is caught and gives 0.
// A value with a numeric start, such as "25x", reads as 25.
long VTTheaterInfoViewController::totalCount() const {
  if (!loadAllResultDic_) return 0;
  const std::string total =
      VTTextOf(loadAllResultDic_->valueForKeyPath("news.totalCount")).value_or("0");
  try {
    return std::stol(total);
  } catch (...) {
    return 0;
  }
}

void VTTheaterInfoViewController::addInfoParamWithSingleArray(const VTXMLElementList& items) {
  // Appends without removing duplicates; the first-page load clears the list before calling this.
  infoArray_.insert(infoArray_.end(), items.begin(), items.end());
}

void VTTheaterInfoViewController::loadTheaterNewsWithHandler(std::function<void()> handler) {
  hideReloadDataView();
  std::weak_ptr<VTTheaterInfoViewController> weakSelf = as<VTTheaterInfoViewController>();
  VTTheaterService::qryTheaterNewsWithSearchKey(
      "BI;C;T", "1;10;E",
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // The handler runs first, even if the controller is gone, so the caller's overlay or
        // refresh control is released on every answer.
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        self->table_->setHidden(false);
        if (error || !doc) {
          self->table_->setHidden(true);
          VTShowReloadViewRetrying(*self, self->view()->frame(),
                                   &VTTheaterInfoViewController::loadTheaterNewsWithHandler);
          return;
        }
        // The document is stored even when its list is empty. The total can then change while the
        // old items stay listed beside the empty-list message.
        self->loadAllResultDic_ = doc;
        auto items = doc->valueForKeyPath("news.list.single[]").asList();
        if (items && !items->empty()) {
          self->infoArray_.clear();
          self->addInfoParamWithSingleArray(*items);
          self->table_->reloadData();
        } else {
          self->showTitleText(std::nullopt, "暂无院线资讯！");
        }
      });
}

void VTTheaterInfoViewController::loadMoreDataWithHandler(std::function<void()> handler) {
  loadMoreDataStatus_ = 1;
  hideReloadDataView();
  std::weak_ptr<VTTheaterInfoViewController> weakSelf = as<VTTheaterInfoViewController>();
  // The next page starts after the items held: with 10 held, the key is "11;10;E".
  VTTheaterService::qryTheaterNewsWithSearchKey(
      "BI;C;T", std::to_string(infoArray_.size() + 1) + ";10;E",
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weakSelf.lock();
        // A refresh meanwhile starts the list again: this page is dropped.
        if (!self || self->loadMoreDataStatus_ != 1) return;
        // Unlike the first-page load, the handler runs only for an answer that is kept.
        if (handler) handler();
        auto items =
            error || !doc ? std::nullopt : doc->valueForKeyPath("news.list.single[]").asList();
        if (items && !items->empty()) {
          self->loadMoreDataStatus_ = 2;
          self->addInfoParamWithSingleArray(*items);
        } else {
          self->loadMoreDataStatus_ = 3;
        }
        // Reloading redraws the more row for the new status, or removes it once the held count
        // reaches the total.
        self->table_->reloadData();
      });
}

void VTTheaterInfoViewController::loadTheaterInfoDetailWithNewsId(const std::string& newsId,
                                                                  std::function<void()> handler) {
  std::weak_ptr<VTTheaterInfoViewController> weakSelf = as<VTTheaterInfoViewController>();
  VTTheaterService::qryTheaterNewsByIDWithNewsId(
      newsId, [weakSelf, newsId, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                                          OptError error) {
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        // On failure, an alert shows the error, or a fallback error when the only problem is a
        // missing document. The callback given to the alert shows the home's loading overlay again
        // and repeats the request with the same handler, which hides the overlay on the next
        // answer.
        if (error || !doc) {
          VTAlertView::showVTAlertViewWithError(
              error.value_or(Error{"RGWebServiceErrorDomain", -1, "没有返回数据"}), {},
              [weakSelf, newsId, handler] {
                auto s = weakSelf.lock();
                if (!s) return;
                if (auto home = s->home()) home->showLoadingWithText(std::nullopt);
                s->loadTheaterInfoDetailWithNewsId(newsId, handler);
              });
          return;
        }
        auto board = Storyboard::storyboardWithName("VTTheaterStoryboard");
        auto detail = board ? board->instantiateViewControllerWithIdentifier(
                                  "VTTheaterInfoDetailViewController")
                            : nullptr;
        // Without the storyboard or its detail controller, nothing is shown and no error is
        // reported.
        if (!detail) return;
        detail->setValueForKey("theaterInfoDetailDic", Value::object(doc));
        auto home = self->home();
        // The detail is pushed on the home's navigation when there is a home, so it covers the
        // home and not only this tab; otherwise it goes on this controller's own navigation.
        if (auto nav = home ? home->navigationControllerPtr() : self->navigationControllerPtr())
          nav->pushViewController(detail, true);
      });
}

int VTTheaterInfoViewController::numberOfRowsInSection(TableView&, int) {
  if (infoArray_.empty()) return 0;
  const long held = static_cast<long>(infoArray_.size());
  // Adds one extra row, the more row, only while fewer items are held than the total. With a total
  // of 25, holding 10 gives 11 rows and holding 25 gives 25. An empty list gives no rows even when
  // a total exists.
  return static_cast<int>(held + (held < totalCount() ? 1 : 0));
}

double VTTheaterInfoViewController::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  // The row just past the items is the 44-high more row; item rows are 100 high.
  return static_cast<size_t>(ip.row) == infoArray_.size() ? 44 : 100;
}

std::shared_ptr<TableViewCell> VTTheaterInfoViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  if (static_cast<size_t>(ip.row) >= infoArray_.size()) {
    auto more = table.dequeueReusableCellWithIdentifier("theater_info_more_cell");
    VTFillMoreCell(*more, loadMoreDataStatus_);
    return more;
  }
  auto cell = table.dequeueReusableCellWithIdentifier("theater_info_cell");
  const auto& item = infoArray_[static_cast<size_t>(ip.row)];
  auto content = cell->contentView();
  if (auto cover = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(240))) {
    const std::string address = text(item, "cover");
    // A reused row keeps no cover of the item it showed before.
    if (!address.empty())
      VTSetImageWithURL(cover, address, std::nullopt);
    else
      VTSetImageNamed(cover, std::nullopt);
  }
  if (auto title = std::dynamic_pointer_cast<Label>(content->viewWithTag(241)))
    title->setText(text(item, "title"));
  if (auto date = std::dynamic_pointer_cast<Label>(content->viewWithTag(242)))
    date->setText(text(item, "createAt"));
  return cell;
}

void VTTheaterInfoViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  if (static_cast<size_t>(ip.row) >= infoArray_.size()) {
    // Only a visible cell is switched to its spinner; the load starts either way.
    if (auto cell = table.cellForRowAtIndexPath(ip)) VTStartMoreCell(*cell);
    loadMoreDataWithHandler(nullptr);
    return;
  }
  std::weak_ptr<VTTheaterInfoViewController> weakSelf = as<VTTheaterInfoViewController>();
  if (auto h = home()) h->showLoadingWithText(std::nullopt);
  // The item's "index" text is passed as the news id, and the handler hides the home's overlay
  // when the detail answer arrives.
  loadTheaterInfoDetailWithNewsId(text(infoArray_[static_cast<size_t>(ip.row)], "index"),
                                  [weakSelf] {
                                    auto self = weakSelf.lock();
                                    if (auto h = self ? self->home() : nullptr)
                                      h->hideLoadingText();
                                  });
}
