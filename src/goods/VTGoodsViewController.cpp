/*
 * Runs the concession catalogue screen. It receives the cinema's id, link id, name and config as
 * properties and loads the goods classes once the user is signed in. Each class is a folding table
 * section, and its goods are fetched the first time the section is drawn open. Three per-class
 * structures are rebuilt together on every class load and indexed by section in every table
 * callback: classesStatus_ (open flags), goods_ (item lists, null until loaded) and goodsNums_
 * (item counts). Plus and minus change counts within stock, and confirm passes the lists to the
 * purchase segue.
 */
#include "src/goods/VTGoodsViewController.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/account/VTUser.h"
#include "src/goods/VTGoodsService.h"

using namespace rg;

namespace {

constexpr const char* kScreen = "VTGoodsViewController";

// A null value clears the optional field instead of becoming a string; any other value is read
// with asString.
std::optional<std::string> textOf(const Value& v) {
  if (v.isNull()) return std::nullopt;
  return v.asString();
}

}  // namespace

// Parses a decimal integer and falls back to 0 for absent, empty or unparseable text. std::stoll
// takes a leading number, so "12abc" gives 12, while "abc" throws and gives 0. Because this reads
// stock, an item with missing stock can never be counted up.
int64_t VTGoodsIntegerOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  try {
    return std::stoll(*text);
  } catch (...) {
    return 0;
  }
}

// Each property pairs a setter with a getter, so segue parameters can fill the screen by name. The
// three text fields become nullopt on a null value, while cinemaConfig is kept as a Value and
// passed through to checkout.
VTGoodsViewController::VTGoodsViewController() {
  defineProperty(
      "cinemaId", [this](const Value& v) { cinemaId_ = textOf(v); },
      [this] { return cinemaId_ ? Value(*cinemaId_) : Value(); });
  defineProperty(
      "cinemaLinkId", [this](const Value& v) { cinemaLinkId_ = textOf(v); },
      [this] { return cinemaLinkId_ ? Value(*cinemaLinkId_) : Value(); });
  defineProperty(
      "cinemaName", [this](const Value& v) { cinemaName_ = textOf(v); },
      [this] { return cinemaName_ ? Value(*cinemaName_) : Value(); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = v; },
      [this] { return cinemaConfig_; });
}

void VTGoodsViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const double h = view()->bounds().size.height;
  // The table starts 64 points down and leaves a 54-point strip at the bottom for the confirm
  // button, which spans h-47 to h-7.
  table_ = std::make_shared<TableView>(Rect{0, 64, 320, h - 64 - 54});
  table_->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  table_->setBackgroundColor(Color::clear());
  table_->setRowHeight(60);
  table_->setSeparatorColor(Color::rgb(60, 62, 70));
  std::weak_ptr<VTGoodsViewController> weak = weakSelf<VTGoodsViewController>();
  // Cells expose their parts by tag, which cellForRowAtIndexPath relies on: 241 is the name, 242
  // the price and 244 the count, while 243 and 245 are the minus and plus buttons.
  table_->registerCell("goods_cell", [weak](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto name = std::make_shared<Label>(Rect{15, 8, 180, 24});
    name->setTag(241);
    name->setTextColor(Color::white());
    name->setFont(Font::systemFont(15));
    auto price = std::make_shared<Label>(Rect{15, 32, 180, 20});
    price->setTag(242);
    price->setTextColor(Color::rgb(254, 132, 16));
    price->setFont(Font::systemFont(13));
    auto minus = std::make_shared<Button>(Rect{200, 15, 30, 30});
    minus->setTag(243);
    auto count = std::make_shared<Label>(Rect{230, 15, 40, 30});
    count->setTag(244);
    count->setTextAlignment(TextAlignment::Center);
    count->setTextColor(Color::white());
    count->setFont(Font::boldSystemFont(15));
    auto plus = std::make_shared<Button>(Rect{270, 15, 30, 30});
    plus->setTag(245);
    for (auto& [b, title] : {std::pair{minus, "－"}, std::pair{plus, "＋"}}) {
      b->setTitle(std::string(title));
      b->setTitleColor(Color::white());
      b->setBackgroundColor(Color::rgb(70, 72, 82));
      b->layer().cornerRadius = 15;
    }
    std::weak_ptr<TableViewCell> weakCell = cell;
    // The buttons capture the cell weakly and look up its index path at tap time, because reused
    // cells move between rows. A cell no longer in the table gives no path, and the tap is
    // ignored.
    auto act = [weak, weakCell](bool up) {
      auto self = weak.lock();
      auto c = weakCell.lock();
      if (!self || !c) return;
      if (auto ip = self->table_->indexPathForCell(c.get()))
        up ? self->onPlus(*ip) : self->onMinus(*ip);
    };
    minus->addTarget(
        cell.get(), [act](const std::shared_ptr<Control>&) { act(false); },
        ControlEventTouchUpInside);
    plus->addTarget(
        cell.get(), [act](const std::shared_ptr<Control>&) { act(true); },
        ControlEventTouchUpInside);
    for (ViewPtr v : std::initializer_list<ViewPtr>{name, price, minus, count, plus})
      cell->contentView()->addSubview(v);
    return cell;
  });
  view()->addSubview(table_);
  setTableView(table_);

  confirm_ = std::make_shared<Button>(Rect{20, h - 47, 280, 40});
  confirm_->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  confirm_->setTitle(std::string("确定"));
  confirm_->setTitleColor(Color::white());
  confirm_->setBackgroundColor(Color::rgb(254, 132, 16));
  confirm_->layer().cornerRadius = 4;
  confirm_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onConfirm();
      },
      ControlEventTouchUpInside);
  view()->addSubview(confirm_);
}

void VTGoodsViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("卖品");
  table_->setDataSource(as<TableViewDataSource>());
  table_->setTableDelegate(as<TableViewDelegate>());
  // Seeds the login flag from the current sign-in state, so a user who is already signed in when
  // the screen loads is never sent to the login flow by viewDidAppear.
  isLogining_ = VTUser::sharedUser()->isLogin();
}

void VTGoodsViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto host = VTSectionMenuHost::of(*this)) host->hideMenuView(true);
  table_->reloadData();
  kits::Analytics::shared().beginLogPageView(kScreen);
}

void VTGoodsViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kScreen);
}

void VTGoodsViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  std::weak_ptr<VTGoodsViewController> weak = weakSelf<VTGoodsViewController>();
  if (VTUser::sharedUser()->isLogin()) {
    // Classes are loaded only when none are held, so coming back from checkout keeps the current
    // lists and counts.
    if (!goodsClasses_ || goodsClasses_->empty()) {
      showLoadingWithText(std::nullopt);
      loadPosGoodsClassWithHandler([weak] {
        if (auto s = weak.lock()) s->hideLoadingText();
      });
    }
  } else if (!isLogining_) {
    VTUser::sharedUser()->login([weak](bool signedIn) {
      if (signedIn) return;  // this screen appears again and loads the classes
      // A cancelled or failed login leaves the catalogue after a 0.8 s delay.
      RunLoop::main().postAfter(0.8, [weak] {
        if (auto s = weak.lock()) s->goBack();
      });
    });
  }
  // After the first appearance the flag stays true, so a user who is still signed out is not
  // prompted again on later appearances.
  isLogining_ = true;
}

// Pull-to-refresh reloads the classes, which replaces every open flag, item list and count.
void VTGoodsViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  std::weak_ptr<RefreshControl> weakControl = control;
  loadPosGoodsClassWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

// The handler runs first on every reply, even when the screen is gone, so callers can always stop
// their spinner or refresh control. On error, an alert offers a retry that reloads with a loading
// indicator.
void VTGoodsViewController::loadPosGoodsClassWithHandler(std::function<void()> handler) {
  std::weak_ptr<VTGoodsViewController> weak = weakSelf<VTGoodsViewController>();
  VTGoodsService::qryPosGoodsClassWithCinemaId(
      cinemaId_, cinemaLinkId_,
      [weak, handler](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        if (error || !doc) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error(kRGWebServiceErrorDomain, -1, "卖品分类读取失败"), nullptr,
              [weak] {
                auto s = weak.lock();
                if (!s) return;
                s->showLoadingWithText(std::nullopt);
                s->loadPosGoodsClassWithHandler([weak] {
                  if (auto s2 = weak.lock()) s2->hideLoadingText();
                });
              });
          return;
        }
        self->goodsClasses_ =
            doc->valueForKeyPath("goodsClasses.goodsClass[]").asList().value_or(VTXMLElementList{});
        const size_t n = self->goodsClasses_->size();
        // With n classes only the first starts open; for example, 3 classes give {true, false,
        // false}, and 0 classes give an empty list with no sections.
        self->classesStatus_.assign(n, false);
        if (n) self->classesStatus_[0] = true;
        // New lists: the checkout of an earlier choice keeps its own.
        self->goods_ = std::make_shared<VTGoodsClassList>(n);
        self->goodsNums_ = std::make_shared<VTGoodsCountLists>();
        for (size_t i = 0; i < n; ++i)
          self->goodsNums_->push_back(std::make_shared<VTGoodsCountList>());
        self->table_->reloadData();
      });
}

// Does nothing when there are no classes yet or the index is out of range. The current goods_ and
// this class's count list are captured at request time, and on error the retry reloads the whole
// class list rather than just this class.
void VTGoodsViewController::loadPosGoodsWithIndex(int index, std::function<void()> handler) {
  if (!goodsClasses_ || index < 0 || index >= static_cast<int>(goodsClasses_->size())) return;
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTGoodsViewController> weak = weakSelf<VTGoodsViewController>();
  auto goodsList = goods_;
  auto counts = (*goodsNums_)[index];
  VTGoodsService::qryPosGoodsWithClass(
      (*goodsClasses_)[index]->stringValue(), cinemaId_, cinemaLinkId_,
      [weak, handler, index, goodsList, counts](auto, std::shared_ptr<VTXMLDocument> doc,
                                                OptError error) {
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (error || !doc) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error(kRGWebServiceErrorDomain, -1, "卖品读取失败"), nullptr,
              [weak] {
                if (auto s = weak.lock()) s->loadPosGoodsClassWithHandler(nullptr);
              });
          return;
        }
        // An answer for lists a reload has replaced changes nothing.
        if (goodsList != self->goods_) return;
        auto items = doc->valueForKeyPath("goods.good[]").asList().value_or(VTXMLElementList{});
        (*goodsList)[index] = items;
        // Appends one zero per item. A freshly loaded class starts with an empty count list, so 4
        // items give {0, 0, 0, 0}, matching the item rows by position.
        counts->insert(counts->end(), items.size(), 0);
        self->table_->reloadSections({index}, TableViewRowAnimation::Automatic);
      });
}

int VTGoodsViewController::numberOfSectionsInTableView(TableView&) {
  return goodsClasses_ ? static_cast<int>(goodsClasses_->size()) : 0;
}

// A closed class, or one whose items are still null, has no rows. The bounds checks cover queries
// made before the first class load.
int VTGoodsViewController::numberOfRowsInSection(TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(classesStatus_.size())) return 0;
  if (!classesStatus_[section] || section >= static_cast<int>(goods_->size())) return 0;
  const auto& items = (*goods_)[section];
  return items ? static_cast<int>(items->size()) : 0;
}

std::shared_ptr<TableViewCell> VTGoodsViewController::cellForRowAtIndexPath(TableView& t,
                                                                            const IndexPath& ip) {
  auto cell = t.dequeueReusableCellWithIdentifier("goods_cell");
  const auto& good = (*(*goods_)[ip.section])[ip.row];
  const auto& counts = *(*goodsNums_)[ip.section];
  // A row with no count entry shows 0.
  const int64_t count = ip.row < static_cast<int>(counts.size()) ? counts[ip.row] : 0;
  auto label = [&cell](int tag) {
    return std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag));
  };
  if (auto l = label(241)) l->setText(good->attributeForName("name").value_or(""));
  if (auto l = label(242)) l->setText(good->attributeForName("sellPrice").value_or(""));
  if (auto l = label(244)) l->setText(std::to_string(count));
  return cell;
}

// Builds a new header on every call. The arrow (tag 246) is unrotated for an open class and
// rotated by -π/2 for a closed one.
ViewPtr VTGoodsViewController::viewForHeaderInSection(TableView& t, int section) {
  const double w = t.bounds().size.width;
  auto header = std::make_shared<VTBindableButton>(Rect{0, 0, w, 36});
  header->setBackgroundImage(Image::named("ScheduleCinema"));
  header->setBackgroundColor(Color::rgb(45, 47, 56));
  auto icon = std::make_shared<ImageView>(Rect{10, 8, 20, 20});
  icon->setImage(Image::named("GoodsClassIcon"));
  icon->setBackgroundColor(Color::rgb(254, 132, 16));
  icon->layer().cornerRadius = 10;
  header->addSubview(icon);
  auto title = std::make_shared<Label>(Rect{38, 0, w - 80, 36});
  title->setText((*goodsClasses_)[section]->stringValue());
  title->setTextColor(Color::white());
  title->setFont(Font::boldSystemFont(12));
  header->addSubview(title);
  auto arrow = std::make_shared<ImageView>(Rect{w - 30, 11, 14, 14});
  arrow->setImage(Image::named("ArrowDown"));
  arrow->setTag(246);
  const bool open = section < static_cast<int>(classesStatus_.size()) && classesStatus_[section];
  arrow->setTransform(open ? AffineTransform() : AffineTransform::rotation(-M_PI / 2));
  header->addSubview(arrow);
  // Drawing the header is what starts the first load of an open class, so a class opened through
  // onHeader loads when its section is reloaded.
  std::weak_ptr<VTGoodsViewController> weak = weakSelf<VTGoodsViewController>();
  header->addTarget(
      header.get(),
      [weak, section](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onHeader(section);
      },
      ControlEventTouchUpInside);
  // An open class whose goods are not here yet asks for them.
  if (open && section < static_cast<int>(goods_->size()) && !(*goods_)[section])
    loadPosGoodsWithIndex(section, nullptr);
  return header;
}

// Toggles the class and reloads its section, which redraws the header and fetches the goods if the
// class is now open and not yet loaded.
void VTGoodsViewController::onHeader(int section) {
  if (section < 0 || section >= static_cast<int>(classesStatus_.size())) return;
  classesStatus_[section] = !classesStatus_[section];
  table_->reloadSections({section}, TableViewRowAnimation::Automatic);
}

void VTGoodsViewController::didSelectRowAtIndexPath(TableView&, const IndexPath&) {}

// Counts never go below zero, so a tap at 0 does nothing.
void VTGoodsViewController::onMinus(const IndexPath& ip) {
  auto& counts = *(*goodsNums_)[ip.section];
  if (ip.row >= static_cast<int>(counts.size()) || counts[ip.row] <= 0) return;
  --counts[ip.row];
  table_->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
}

// A count can reach the item's stock but not pass it. With stock "3", taps take it 0→1→2→3, and a
// fourth tap shows the out-of-stock message.
void VTGoodsViewController::onPlus(const IndexPath& ip) {
  auto& counts = *(*goodsNums_)[ip.section];
  const auto& good = (*(*goods_)[ip.section])[ip.row];
  if (ip.row >= static_cast<int>(counts.size())) return;
  if (counts[ip.row] < VTGoodsIntegerOf(good->attributeForName("stock"))) {
    ++counts[ip.row];
    table_->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
  } else {
    showTitleText(std::nullopt, "库存量不足！");
  }
}

// Confirm needs at least one nonzero count across all classes. Cinema fields that are absent are
// sent as null values.
void VTGoodsViewController::onConfirm() {
  bool any = false;
  for (const auto& counts : *goodsNums_)
    for (auto c : *counts) any = any || c > 0;
  if (!any) {
    showTitleText(std::nullopt, "请选择卖品！");
    return;
  }
  ValueDict params;
  params["cinemaId"] = cinemaId_ ? Value(*cinemaId_) : Value();
  params["cinemaLinkId"] = cinemaLinkId_ ? Value(*cinemaLinkId_) : Value();
  params["cinemaConfig"] = cinemaConfig_;
  params["goods"] = Value::object(goods_);
  params["goodsNums"] = Value::object(goodsNums_);
  params["cinemaName"] = cinemaName_ ? Value(*cinemaName_) : Value();
  performSegue("push_purchase", params);
}
