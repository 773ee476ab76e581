/*
 * Shows one cinema's details inside a vertically bouncing scroll page: a header picture, a
 * fixed-height table of address, telephone and travel rows, and an introduction block stacked
 * below. On load the screen fetches the cinema's detail document, and when no configuration was
 * handed in it also fetches the cinema's configuration. Those two documents are the shared state:
 * the detail feeds the row texts, the row heights, the page size, the header picture and the
 * introduction. The configuration decides whether a concession button appears in the navigation
 * bar. Touching the address row opens a map, and touching the telephone row offers to dial the
 * number.
 */
#include "src/catalogue/VTCinemaInfoViewController.h"

#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextMeasure.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaService.h"

using namespace rg;

namespace {
// Page name passed to vtcatalogue::beginPage on appearing and vtcatalogue::endPage on
// disappearing.
constexpr const char* kPage = "VTCinemaInfoViewController";
constexpr const char* kCell = "cinema_info_cell";
// Height of the header picture; the info table starts at this y, so both depend on it.
constexpr double kHeaderHeight = 150;

// Builds the reusable row; cellForRowAtIndexPath finds the icon by tag 240 and the text by tag
// 241, so these tags must stay in step with it.
std::shared_ptr<TableViewCell> makeCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  cell->contentView()->setBackgroundColor(Color::clear());
  auto icon = std::make_shared<ImageView>(Rect{12, 12, 22, 22});
  icon->setTag(240);
  icon->setContentMode(ContentMode::ScaleAspectFit);
  auto text = std::make_shared<Label>(Rect{44, 10, 262, 60});
  text->setTag(241);
  text->setTextColor(Color::white());
  text->setFont(Font::boldSystemFont(12));
  text->setNumberOfLines(0);
  cell->contentView()->addSubview(icon);
  cell->contentView()->addSubview(text);
  return cell;
}
}  // namespace

// The "cinema" and "cinemaConfig" properties let a presenting screen set both documents by key,
// converted through VTCinemaConfig, as onGoods does for the concession screen.
VTCinemaInfoViewController::VTCinemaInfoViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);  // the page starts below the bar
  defineProperty(
      "cinema", [this](const Value& v) { cinema_ = VTCinemaConfig::elementFromValue(v); },
      [this] { return VTCinemaConfig::elementValue(cinema_); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = VTCinemaConfig::fromValue(v); },
      [this] { return VTCinemaConfig::value(cinemaConfig_); });
}

// Stacks the header picture, the info table and the introduction block inside page_, so that the
// page scrolls and the table does not.
void VTCinemaInfoViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const double w = view()->bounds().size.width;
  page_ = std::make_shared<ScrollView>(view()->bounds());
  page_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  page_->setAlwaysBounceVertical(true);
  page_->setAccessibilityIdentifier("cinema.info.page");
  view()->addSubview(page_);
  setScrollView(page_);
  VTSectionMenuHost::makeRoomForButton(*page_);
  cinemaImage_ = std::make_shared<ImageView>(Rect{0, 0, w, kHeaderHeight});
  cinemaImage_->setImage(Image::named("CinemaImageDefault"));
  cinemaImage_->setContentMode(ContentMode::ScaleAspectFill);
  cinemaImage_->setClipsToBounds(true);
  page_->addSubview(cinemaImage_);
  // The initial height of 240 equals three 80-point rows; sizePage later sets the real height and
  // moves otherView_ beneath the table.
  infoTableView_ = std::make_shared<TableView>(Rect{0, kHeaderHeight, w, 240});
  infoTableView_->setBackgroundColor(Color::clear());
  infoTableView_->setScrollEnabled(false);
  infoTableView_->setSeparatorColor(Color::rgb(70, 70, 78));
  infoTableView_->registerCell(kCell, makeCell);
  infoTableView_->setAccessibilityIdentifier("cinema.info.table");
  page_->addSubview(infoTableView_);
  // Starts at 150 + 240 = 390, directly below the table; its label carries tag 1, which
  // loadCinemaDetailWithHandler looks up to fill in the introduction.
  otherView_ = View::make(Rect{0, kHeaderHeight + 240, w, 140});
  otherView_->setBackgroundColor(Color::clear());
  auto intro = std::make_shared<Label>(Rect{12, 10, w - 24, 120});
  intro->setTag(1);
  intro->setNumberOfLines(0);
  intro->setTextColor(Color::rgb(210, 210, 215));
  intro->setFont(Font::systemFont(13));
  otherView_->addSubview(intro);
  page_->addSubview(otherView_);
}

void VTCinemaInfoViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // With no detail document, numberOfRowsInSection returns 0, so the table stays empty until the
  // first load arrives.
  cinemaDetail_.reset();
  infoTableView_->setDataSource(as<TableViewDataSource>());
  infoTableView_->setTableDelegate(as<TableViewDelegate>());
  std::weak_ptr<VTCinemaInfoViewController> weak = as<VTCinemaInfoViewController>();
  // Pulling the page reloads the detail. The control is held weakly, so if it is gone when the
  // load finishes, endRefreshing is simply skipped.
  auto refresh = RefreshControl::attach(page_);
  refresh->setIndicatorStyle(ActivityIndicatorStyle::White);
  refresh->addTarget(
      this,
      [weak](const std::shared_ptr<Control>& sender) {
        std::weak_ptr<RefreshControl> control = std::dynamic_pointer_cast<RefreshControl>(sender);
        if (auto self = weak.lock())
          self->loadCinemaDetailWithHandler([control] {
            if (auto c = control.lock()) c->endRefreshing();
          });
      },
      ControlEventValueChanged);
  setRefreshControl(refresh);
  // The loading text stays up until the first detail request returns; the handler hides it whether
  // the request succeeded or failed.
  showLoadingWithText(std::nullopt);
  loadCinemaDetailWithHandler([weak] {
    if (auto self = weak.lock()) self->hideLoadingText();
  });
  // A configuration set through the property is used directly; otherwise it is fetched, and the
  // button appears only after that fetch succeeds.
  if (cinemaConfig_)
    showGoodsPurchaseButton();
  else
    loadCinemaConfigWitHandler(nullptr);
}

void VTCinemaInfoViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void VTCinemaInfoViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

// Reads "cinema.<name>.text.#content" from the detail document; returns an empty string before any
// detail arrives or when the entry has no text.
std::string VTCinemaInfoViewController::detailText(const std::string& name) const {
  return cinemaDetail_ ? cinemaDetail_->valueForKeyPath("cinema." + name + ".text.#content")
                             .text()
                             .value_or("")
                       : std::string();
}

// Measures the text wrapped at 150 points, not at the label's 262-point width, so long texts come
// out taller than they render.
double VTCinemaInfoViewController::calInfoViewHeightWithText(const std::string& text) {
  return textmeasure::wrapped(text, Font::boldSystemFont(12), 150).height;
}

std::optional<std::string> VTCinemaInfoViewController::telephoneURL(const std::string& number) {
  // The text in runs of characters a number is written with, and runs of anything else.
  auto dialable = [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' ' || c == '(' || c == ')' ||
           c == '.';
  };
  // For "0755-1234 转 88" the runs become "0755-1234 ", "转" and " 88". A leading non-dialable
  // character switches to position 1 at once, leaving run 0 empty.
  std::vector<std::string> runs{""};  // dialable runs at even positions, the others between
  for (char c : number) {
    if (dialable(c) != (runs.size() % 2 == 1)) runs.emplace_back();
    runs.back() += c;
  }
  auto digits = [](const std::string& run) {
    std::string out;
    for (char c : run)
      if (c >= '0' && c <= '9') out += c;
    return out;
  };
  for (size_t i = 0; i < runs.size(); i += 2) {
    if (digits(runs[i]).empty()) continue;
    std::string url = "tel://" + text::trim(runs[i]);
    // Digits after an extension word are dialled after a pause: run on, they make another number.
    if (i + 2 < runs.size()) {
      const std::string word = text::lower(text::trim(runs[i + 1]));
      const std::string extension = digits(runs[i + 2]);
      if (!extension.empty() && (word == "转" || word == "分机" || word == "ext" || word == "x"))
        url += "," + extension;
    }
    return url;
  }
  // Also returned for empty input, where the only run is the empty one.
  return std::nullopt;
}

double VTCinemaInfoViewController::textRowHeight(const std::string& name) const {
  // Rows get at least 60 points of text plus 20 points of padding; a short address measuring 15
  // points yields 80.
  return std::max(calInfoViewHeightWithText(detailText(name)), 60.0) + 20;
}

void VTCinemaInfoViewController::loadCinemaDetailWithHandler(std::function<void()> handler) {
  std::weak_ptr<VTCinemaInfoViewController> weak = as<VTCinemaInfoViewController>();
  VTCinemaService::qryCinemaDetailWithCinemaId(
      cinema_ ? cinema_->attributeForName("id").value_or("") : "",
      cinema_ ? cinema_->attributeForName("linkId").value_or("") : "",
      [weak, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document, OptError error) {
        // The handler runs before any other check, so the loading text or refresh control ends on
        // success, on error, and even when the screen is already gone.
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          // The alert's retry shows the loading text again and reloads, hiding the text when the
          // retried request returns.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            auto me = weak.lock();
            if (!me) return;
            me->showLoadingWithText(std::nullopt);
            me->loadCinemaDetailWithHandler([weak] {
              if (auto again = weak.lock()) again->hideLoadingText();
            });
          });
          return;
        }
        self->cinemaDetail_ = document;
        const std::string name = self->detailText("name");
        // Only these two names swap the header picture; any other cinema keeps the default image
        // set in loadView.
        if (name == "Lumora Cinema")
          self->cinemaImage_->setImage(Image::named("CinemaImageOfShenzhen"));
        else if (name == "Lumora South Line Cinema")
          self->cinemaImage_->setImage(Image::named("CinemaImageOfOther"));
        // Reload first, so the three rows exist, then size the page from the same row heights the
        // table uses.
        self->infoTableView_->reloadData();
        self->sizePage();
        const std::string intro = self->detailText("introduction");
        // An introduction of three characters or fewer leaves the label as it was.
        if (text::length(intro) > 3)
          if (auto label = std::dynamic_pointer_cast<Label>(self->otherView_->viewWithTag(1)))
            label->setText("影院简介：\n\t" + intro);
      });
}

void VTCinemaInfoViewController::sizePage() {
  // Matches the sum of the three row heights, because the table does not scroll and must be tall
  // enough to show every row.
  const double height = textRowHeight("address") + 80 + textRowHeight("traffic");
  std::weak_ptr<VTCinemaInfoViewController> weak = as<VTCinemaInfoViewController>();
  View::animate(0.4, [weak, height] {
    auto self = weak.lock();
    if (!self) return;
    Rect table = self->infoTableView_->frame();
    table.size.height = height;
    self->infoTableView_->setFrame(table);
    Rect other = self->otherView_->frame();
    other.origin.y = table.origin.y + height;
    self->otherView_->setFrame(other);
  });
  const Rect table = infoTableView_->frame();
  // With two 80-point text rows this is 150 + 240 + 140 + 20 = 550. The page is always at least 10
  // points taller than its bounds, so it can be pulled to refresh.
  const double content = table.origin.y + height + otherView_->frame().size.height + 20;
  page_->setContentSize(
      Size{page_->bounds().size.width, std::max(content, page_->bounds().size.height + 10)});
}

void VTCinemaInfoViewController::loadCinemaConfigWitHandler(std::function<void()> handler) {
  std::weak_ptr<VTCinemaInfoViewController> weak = as<VTCinemaInfoViewController>();
  VTCinemaService::qryCinemaConfigWithCinemaId(
      cinema_ ? cinema_->attributeForName("id").value_or("") : "",
      cinema_ ? cinema_->attributeForName("linkId").value_or("") : "",
      [weak, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document, OptError error) {
        // The handler runs before any outcome is handled, and the retry passes the same handler on
        // to the next attempt.
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        auto retry = [weak, handler] {
          if (auto me = weak.lock()) me->loadCinemaConfigWitHandler(handler);
        };
        // A refusal (a result other than "0") arrives as an error too: its text is the error's.
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        // Only a successful document is stored; each failure keeps the previous configuration and
        // offers a retry.
        if (VTCinemaConfig::isSuccess(document)) {
          self->cinemaConfig_ = document;
          self->showGoodsPurchaseButton();
          return;
        }
        // An answer without a result of "0" that the client took for no refusal.
        const std::string message =
            document ? document->valueForKeyPath("^message").text().value_or("") : std::string();
        VTAlertView::showVTAlertViewWithTitle("错误", message, nullptr, retry);
      });
}

void VTCinemaInfoViewController::showGoodsPurchaseButton() {
  // Cinemas that sell no concessions get no button at all.
  if (VTCinemaConfig::sellsConcessions(cinemaConfig_)) setUpGoodsButton();
}

void VTCinemaInfoViewController::setUpGoodsButton() {
  // Each call builds a new button and replaces the right bar item.
  goodsButton_ = std::make_shared<Button>(Rect{0, 0, 62, 32});
  goodsButton_->setBackgroundImage(Image::named("GoodsButton"), ControlStateNormal);
  goodsButton_->setBackgroundImage(Image::named("GoodsButtonHighlighted"), ControlStateHighlighted);
  goodsButton_->setTitle("卖品");
  goodsButton_->titleLabel()->setFont(Font::systemFont(14));
  goodsButton_->setTitleColor(Color::white());
  std::weak_ptr<VTCinemaInfoViewController> weak = as<VTCinemaInfoViewController>();
  goodsButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onGoods();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(goodsButton_));
}

void VTCinemaInfoViewController::onGoods() {
  auto sb = Storyboard::storyboardWithName("VTGoodsStoryboard");
  auto goods = sb ? sb->instantiateViewControllerWithIdentifier("VTGoodsViewController") : nullptr;
  auto nav = navigationControllerPtr();
  // Does nothing unless the storyboard, the goods screen, a navigation controller and the cinema
  // are all present.
  if (!goods || !nav || !cinema_) return;
  goods->setValueForKey("cinemaId", Value(cinema_->attributeForName("id").value_or("")));
  goods->setValueForKey("cinemaLinkId", Value(cinema_->attributeForName("linkId").value_or("")));
  goods->setValueForKey("cinemaConfig", VTCinemaConfig::value(cinemaConfig_));
  goods->setValueForKey("cinemaName", Value(cinema_->attributeForName("name").value_or("")));
  nav->pushViewController(goods, true);
}

int VTCinemaInfoViewController::numberOfRowsInSection(TableView&, int) {
  // Three fixed rows, in order: address, telephone and travel; none appear before the detail
  // document arrives.
  return cinemaDetail_ ? 3 : 0;
}

double VTCinemaInfoViewController::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  // The telephone row is fixed at 80 points; the other two grow with their text.
  if (ip.row == 1) return 80;
  return textRowHeight(ip.row == 0 ? "address" : "traffic");
}

std::shared_ptr<TableViewCell> VTCinemaInfoViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCell);
  static const char* icons[] = {"CinemaLocationIcon", "PhoneIcon", "CarIcon"};
  static const char* captions[] = {"地址：", "电话：", "交通路线："};
  static const char* names[] = {"address", "tel", "traffic"};
  // Clamping keeps the three lookup tables in range for any row index.
  const int row = std::clamp(ip.row, 0, 2);
  const double height = heightForRowAtIndexPath(table, ip);
  if (auto icon = std::dynamic_pointer_cast<ImageView>(cell->viewWithTag(240))) {
    icon->setImage(Image::named(icons[row]));
    // Centres the icon vertically; an 80-point row puts it at y = 29.
    icon->setFrame(Rect{12, (height - 22) / 2, 22, 22});
  }
  if (auto label = std::dynamic_pointer_cast<Label>(cell->viewWithTag(241))) {
    std::string value = detailText(names[row]);
    // An empty value shows a placeholder after the caption instead of leaving the caption alone.
    label->setText(captions[row] + (value.empty() ? std::string("暂无信息！") : value));
    Rect f = label->frame();
    f.size.height = height - 20;
    label->setFrame(f);
  }
  return cell;
}

void VTCinemaInfoViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  if (ip.row == 0) {
    const std::string address = detailText("address");
    // The map screen receives the address text as "cinemaAddress"; with no address the touch only
    // removes the highlight.
    if (!address.empty()) performSegue("push_map", {{"cinemaAddress", Value(address)}});
  } else if (ip.row == 1) {
    const std::string number = detailText("tel");
    auto url = telephoneURL(number);
    // No alert is shown when the number has no digit to dial.
    if (number.empty() || !url) return;
    std::string address = *url;
    VTAlertView::showVTAlertViewWithTitleCancelSure(
        "提示", "是否拨打电话号码：" + number, nullptr,
        [address] { Application::shared().openURL(address); });
  }
}
