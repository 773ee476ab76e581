/*
 * Queries a member card's points records and top-up records by date range, on two tabs that share
 * the view, one date panel and one query button. buildTab makes each tab's date labels, the
 * buttons over them and a table. viewDidLoad binds both tables to the optional record lists and
 * opens the points tab. The shown tab is marked by its disabled tab button, which
 * replenishTabActive reads, so showTab must run before any date pick or query. loadTab sends one
 * tab's request and stores the answer in that tab's list; a list left as nullopt makes the tab
 * load on its first showing.
 */
#include "src/membercard/VTMemberCardIntegrationReplenishQueryViewController.h"

#include "platform/ui/Font.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTStringUtility.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;

namespace {
const Color kOrange = Color::rgb(254, 132, 16);

std::shared_ptr<Label> cellLabel(const Rect& frame, int tag, double size, Color color) {
  auto l = std::make_shared<Label>(frame);
  l->setTag(tag);
  l->setFont(Font::systemFont(size));
  l->setTextColor(color);
  return l;
}
}  // namespace

// Builds one tab below top: two date boxes and a table. The out parameters receive the start and
// end labels and the table, and the date buttons are stored by tab and marker.
std::shared_ptr<View> VTMemberCardIntegrationReplenishQueryViewController::buildTab(
    double top, std::shared_ptr<Label>& start, std::shared_ptr<Label>& end,
    std::shared_ptr<TableView>& table, bool replenish) {
  const Rect b = view()->bounds();
  auto tab = std::make_shared<View>(Rect{0, top, b.size.width, b.size.height - top});
  std::weak_ptr<VTMemberCardIntegrationReplenishQueryViewController> weak =
      as<VTMemberCardIntegrationReplenishQueryViewController>();
  // Each date box is a caption, a label showing the date, and a button with the label's frame laid
  // over it that opens the picker with the box's marker.
  auto dateBox = [&](double x, const std::string& caption, int marker) {
    auto c = std::make_shared<Label>(Rect{x, 8, 40, 30});
    c->setText(caption);
    c->setFont(Font::systemFont(13));
    c->setTextColor(Color::rgb(141, 141, 141));
    tab->addSubview(c);
    auto l = std::make_shared<Label>(Rect{x + 40, 8, 100, 30});
    l->setFont(Font::systemFont(14));
    l->setTextColor(Color::white());
    l->setBackgroundColor(Color::rgb(50, 52, 60));
    l->setTextAlignment(TextAlignment::Center);
    tab->addSubview(l);
    auto button = std::make_shared<Button>(l->frame());
    button->addTarget(
        this,
        [weak, marker](const std::shared_ptr<Control>&) {
          if (auto s = weak.lock()) s->onPickDateClick(marker);
        },
        ControlEventTouchUpInside);
    tab->addSubview(button);
    // Marker 1 goes to slot 0 and marker 2 to slot 1, matching dateButton.
    dateButtons_[replenish ? 1 : 0][marker - 1] = button;
    return l;
  };
  start = dateBox(10, "开始", 1);
  end = dateBox(165, "结束", 2);
  table = std::make_shared<TableView>(Rect{0, 46, b.size.width, tab->frame().size.height - 46});
  // Top-up rows hold six lines of labels and points rows five, hence the taller row.
  table->setRowHeight(replenish ? 92 : 74);
  table->setAllowsSelection(false);
  tab->addSubview(table);
  const double w = b.size.width;
  table->registerCell(
      replenish ? "cell_member_card_replenish_query" : "cell_member_card_integration_query",
      [w, replenish](const std::string& id) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
        auto c = cell->contentView();
        const Color grey = Color::rgb(110, 110, 110);
        // Points rows use tags 240–244 and top-up rows 240–245; the table's cell callback fills
        // them by these tags.
        if (!replenish) {
          c->addSubview(cellLabel({10, 4, 150, 22}, 240, 15, Color::black()));
          c->addSubview(cellLabel({10, 26, 140, 20}, 241, 13, kOrange));
          c->addSubview(cellLabel({160, 26, w - 170, 20}, 242, 13, grey));
          c->addSubview(cellLabel({10, 48, 150, 20}, 243, 13, grey));
          c->addSubview(cellLabel({160, 4, w - 170, 22}, 244, 13, grey));
        } else {
          c->addSubview(cellLabel({10, 4, 150, 22}, 240, 15, kOrange));
          c->addSubview(cellLabel({10, 26, 140, 20}, 241, 13, grey));
          c->addSubview(cellLabel({160, 26, w - 170, 20}, 242, 13, grey));
          c->addSubview(cellLabel({10, 48, 140, 20}, 243, 13, grey));
          c->addSubview(cellLabel({10, 70, 150, 20}, 244, 13, grey));
          c->addSubview(cellLabel({160, 4, w - 170, 22}, 245, 13, grey));
        }
        return cell;
      });
  view()->addSubview(tab);
  return tab;
}

void VTMemberCardIntegrationReplenishQueryViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Rect b = view()->bounds();
  std::weak_ptr<VTMemberCardIntegrationReplenishQueryViewController> weak =
      as<VTMemberCardIntegrationReplenishQueryViewController>();
  auto tabButton = [&](double x, const std::string& title, bool replenish) {
    auto button = std::make_shared<Button>(Rect{x, 64, b.size.width / 2, 40});
    button->setTitle(title);
    button->setTitleColor(Color::white());
    // The shown tab's button is disabled, so its title turns orange.
    button->setTitleColor(kOrange, ControlStateDisabled);
    button->addTarget(
        this,
        [weak, replenish](const std::shared_ptr<Control>&) {
          auto s = weak.lock();
          if (!s) return;
          if (replenish)
            s->onShowReplenishRecordClick();
          else
            s->onShowIntegrationRecordClick();
        },
        ControlEventTouchUpInside);
    view()->addSubview(button);
    return button;
  };
  integrationButton_ = tabButton(0, "积分记录", false);
  replenishButton_ = tabButton(b.size.width / 2, "充值记录", true);
  // Orange bar under the tab buttons; showTab slides it under the shown one.
  marker_ = std::make_shared<View>(Rect{0, 102, b.size.width / 2, 2});
  marker_->setBackgroundColor(kOrange);
  view()->addSubview(marker_);
  // Both tabs occupy the same frame; showTab hides the one not shown.
  iView_ = buildTab(104, iStart_, iEnd_, iTable_, false);
  rView_ = buildTab(104, rStart_, rEnd_, rTable_, true);
  // The panel's confirm, cancel and dismiss actions; dismiss behaves as cancel.
  datePanel_.build(
      view(),
      [weak] {
        if (auto s = weak.lock()) s->onConfirmDatePickClick();
      },
      [weak] {
        if (auto s = weak.lock()) s->onCancelDatePickClick();
      },
      [weak] {
        if (auto s = weak.lock()) s->onDismissDatePickerClick();
      });
}

void VTMemberCardIntegrationReplenishQueryViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  queryButton_ = VTMakeQueryBarButton("查询");
  std::weak_ptr<VTMemberCardIntegrationReplenishQueryViewController> weak =
      as<VTMemberCardIntegrationReplenishQueryViewController>();
  queryButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->qryRecordList();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(queryButton_));
  // Neither tab has a date pick in progress.
  integrationQueryTime_ = replenishQueryTime_ = 0;
  const std::string today = VTCardText::day(dates::now());
  // The default range for both tabs is today to 30 days later.
  const std::string later = VTCardText::day(dates::now() + std::chrono::seconds(30 * 86400));
  for (auto& l : {iStart_, rStart_}) l->setText(today);
  for (auto& l : {iEnd_, rEnd_}) l->setText(later);

  auto attach = [this](const std::shared_ptr<TableView>& table, bool replenish) {
    // No array is given; the row count and contents come from the callbacks below, which read the
    // record lists.
    auto adapter = PXTableViewArrayBasedAdapter<int>::make(
        table, nullptr,
        replenish ? "cell_member_card_replenish_query" : "cell_member_card_integration_query");
    std::weak_ptr<VTMemberCardIntegrationReplenishQueryViewController> w =
        as<VTMemberCardIntegrationReplenishQueryViewController>();
    adapter->setVTNumberOfRowsInSection([w, replenish](auto&, TableView&, int) {
      auto s = w.lock();
      if (!s) return 0;
      const auto& list = replenish ? s->rechargeRecords_ : s->markingRecords_;
      // An unloaded list (nullopt) and an empty one both give zero rows.
      return list ? static_cast<int>(list->size()) : 0;
    });
    adapter->setVTCellForRowAtIndexPath(
        [w, replenish](auto& a, TableView&, const IndexPath& ip) -> std::shared_ptr<TableViewCell> {
          auto s = w.lock();
          auto cell = a.reusableCell();
          if (!s || !cell) return cell;
          const auto& list = replenish ? s->rechargeRecords_ : s->markingRecords_;
          // A row past the list's end comes back as the dequeued cell without being filled.
          if (!list || ip.row >= static_cast<int>(list->size())) return cell;
          const auto& r = (*list)[ip.row];
          auto set = [&cell](int tag, const std::string& text) {
            if (auto l = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag)))
              l->setText(text);
          };
          auto a_ = [&r](const char* n) { return VTCardText::attr(r, n); };
          if (!replenish) {
            set(240, a_("method"));
            set(241, VTCardText::twoDecimals(a_("marking")));
            set(242, VTCardText::twoDecimals(a_("refundMarking")));
            set(243, a_("cinemaName"));
            set(244, a_("markingDate"));
          } else {
            // Amounts read as points or as money depending on the card details; "50" shows as
            // "50点" or as "￥50".
            const bool points = VTGlobal::isDisplayDiscountWithCardInfo(s->memberCardDetail_);
            auto amount = [points](const std::string& v) { return points ? v + "点" : "￥" + v; };
            set(240, amount(a_("rechargeAmt")));
            set(241, amount(a_("balanceBefore")));
            set(242, amount(a_("balanceAfter")));
            set(243, VTCardText::twoDecimals(a_("rechargeMarking")));
            set(244, a_("cinemaName"));
            set(245, a_("rechargeDate"));
          }
          return cell;
        });
    adapter->applyAndReload();
  };
  attach(iTable_, false);
  attach(rTable_, true);
  // Opens the points tab, which loads it because its list has not been loaded yet.
  onShowIntegrationRecordClick();
}

// Switches the visible tab, sets the title and slides the marker; the enabled flags set here are
// what replenishTabActive reads.
void VTMemberCardIntegrationReplenishQueryViewController::showTab(bool replenish) {
  setTitle(replenish ? "会员卡充值记录查询" : "会员卡积分查询");
  const Rect target = (replenish ? replenishButton_ : integrationButton_)->frame();
  auto marker = marker_;
  View::animate(0.3, [marker, target] {
    Rect f = marker->frame();
    f.origin.x = target.origin.x;
    f.size.width = target.size.width;
    marker->setFrame(f);
  });
  rView_->setHidden(!replenish);
  iView_->setHidden(replenish);
  replenishButton_->setEnabled(!replenish);
  integrationButton_->setEnabled(replenish);
  // Loads a tab only on its first showing; after that only "查询" reloads it.
  if (!(replenish ? rechargeRecords_ : markingRecords_)) loadTab(replenish);
}

void VTMemberCardIntegrationReplenishQueryViewController::onShowIntegrationRecordClick() {
  showTab(false);
}

void VTMemberCardIntegrationReplenishQueryViewController::onShowReplenishRecordClick() {
  showTab(true);
}

void VTMemberCardIntegrationReplenishQueryViewController::qryRecordList() {
  loadTab(replenishTabActive());
}

// Builds the query from the tab's own date labels and the card fields, and sends it to the points
// or top-up service.
void VTMemberCardIntegrationReplenishQueryViewController::loadTab(bool replenish) {
  auto endLabel = replenish ? rEnd_ : iEnd_;
  auto startLabel = replenish ? rStart_ : iStart_;
  auto end = VTCardText::parseDay(endLabel->text());
  // endDate is one day after the end label, so picking the same day for both ends gives a one-day
  // span; an end label that does not parse sends an empty endDate.
  VTParameters parameters = {
      {"cinemaLinkId", relationText("cinemaLinkId")},
      {"cardFacadeCd", relationText("cardFacadeCd")},
      {"cardPass", cardPass_},
      {"startDate", startLabel->text()},
      {"endDate", end ? VTCardText::day(*end + std::chrono::seconds(86400)) : ""},
      {"randKey", VTString::getRandKey()}};
  showLoadingWithText("正在加载...");
  queryButton_->setEnabled(false);
  auto self = as<VTMemberCardIntegrationReplenishQueryViewController>();
  // The handler is bound to the tab that sent the request, so its answer lands in that tab even if
  // the other tab is shown by then.
  auto handler = [self, replenish](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
    self->hideLoadingText();
    self->queryButton_->setEnabled(true);
    const std::string title = replenish ? "充值记录查询" : "会员卡积分查询";
    if (error) {
      self->showTitleText(title, error->description);
      return;
    }
    if (VTCardText::result(doc) != "0") {
      self->showTitleText(title, VTCardText::message(doc));
      return;
    }
    // Missing "record" items give an empty list.
    auto records = doc->valueForKeyPath("record[]").asList().value_or(VTXMLElementList{});
    // An empty answer still stores an empty list, so showTab will not query that tab again on its
    // own.
    if (records.empty())
      self->showTitleText(title, replenish ? "没有充值记录信息!" : "没有积分信息!");
    (replenish ? self->rechargeRecords_ : self->markingRecords_) = records;
    (replenish ? self->rTable_ : self->iTable_)->reloadData();
  };
  if (replenish)
    VTMemberCardService::qryMemberCardRechargeRecordsWithParameters(parameters, handler);
  else
    VTMemberCardService::qryMemberCardMarkingRecordsWithParameters(parameters, handler);
}

// Opens the picker for the shown tab's start or end date; the marker is kept per tab so that
// confirming writes the right label.
void VTMemberCardIntegrationReplenishQueryViewController::onPickDateClick(int marker) {
  const bool replenish = replenishTabActive();
  (replenish ? replenishQueryTime_ : integrationQueryTime_) = marker;
  auto start = VTCardText::parseDay((replenish ? rStart_ : iStart_)->text()).value_or(dates::now());
  auto end = VTCardText::parseDay((replenish ? rEnd_ : iEnd_)->text()).value_or(dates::now());
  // The start date can range from 100 years before it up to the end date; the end date from the
  // start date up to 100 years after it. A label that does not parse counts as now.
  if (marker == 1)
    datePanel_.open(start, VTCardText::addYears(start, -100), end);
  else
    datePanel_.open(end, start, VTCardText::addYears(end, 100));
  // Querying is blocked while the panel is open; cancel and confirm re-enable it.
  queryButton_->setEnabled(false);
}

void VTMemberCardIntegrationReplenishQueryViewController::onConfirmDatePickClick() {
  const bool replenish = replenishTabActive();
  const int marker = replenish ? replenishQueryTime_ : integrationQueryTime_;
  auto label = marker == 1 ? (replenish ? rStart_ : iStart_) : (replenish ? rEnd_ : iEnd_);
  // Writes the picked day, then closes through the cancel path so the query button comes back.
  label->setText(VTCardText::day(datePanel_.datePicker->date()));
  onCancelDatePickClick();
}

void VTMemberCardIntegrationReplenishQueryViewController::onCancelDatePickClick() {
  queryButton_->setEnabled(true);
  datePanel_.close();
}
