/*
 * Runs the member card list screen: it shows the card relations held in `memberCardListResult_`
 * two to a table row, or an empty view when there are none, above entries for applying for a card
 * and binding one. The refresh button, the card-change notification and pull-to-refresh all
 * re-query the relation list through `phoneUserCardRelationList`, which disables the refresh
 * button until its answer arrives. Tapping a card opens the password pop-up, then runs the
 * card-info query and the cinema-config query in that order before the management segue receives
 * the collected values. On each appearance it also works through pending card openings one at a
 * time, with `finishingOpening_` guarding against a second run starting.
 */
#include "src/membercard/VTMemberCardListViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/membercard/VTMemberCardSupport.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTMemberVerifyViewController.h"

using namespace rg;
using VTMemberCard::childText;

namespace {

// Height of the bottom bar holding the apply and bind entries; `loadView` subtracts it, together
// with the 64-point top offset, from the list's height.
constexpr double kEntryHeight = 90;

// Builds the orange rounded button used for both entries in the bottom bar.
std::shared_ptr<Button> entryButton(const Rect& frame, const std::string& title) {
  auto b = std::make_shared<Button>(frame);
  b->setTitle(title);
  b->setTitleColor(Color::white());
  b->titleLabel()->setFont(Font::boldSystemFont(15));
  b->setBackgroundColor(Color::rgb(254, 132, 16));
  b->layer().cornerRadius = 4;
  return b;
}

}  // namespace

// Exposes the card-relation answer as a settable key so that whoever pushes the screen can inject
// it before the view loads.
VTMemberCardListViewController::VTMemberCardListViewController() {
  defineProperty(
      "memberCardListResult",
      [this](const Value& v) { memberCardListResult_ = v.asObject<VTXMLDocument>(); },
      [this] { return Value::object(memberCardListResult_); });
}

// The observer registered in `viewDidLoad` is removed here, so the notification never reaches a
// destroyed controller.
VTMemberCardListViewController::~VTMemberCardListViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Reads the relation elements from the current answer each time, so callers always see the latest
// reload; an absent answer is passed through to `VTMemberCard::elements` as is.
VTXMLElementList VTMemberCardListViewController::cards() const {
  return VTMemberCard::elements(memberCardListResult_, "cardRelation[]");
}

// Lays out three stacked areas: the list and the empty view sharing one frame below the 64-point
// top, then the entry bar; on a 667-point-high view the list gets 667 − 90 − 64 = 513 points.
void VTMemberCardListViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::rgb(24, 26, 33));
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  const double listHeight = h - kEntryHeight - 64;

  cardListView_ = std::make_shared<View>(Rect{0, 64, w, listHeight});
  memberCardListTableView_ = std::make_shared<TableView>(cardListView_->bounds());
  memberCardListTableView_->setAutoresizingMask(AutoresizingFlexibleWidth |
                                                AutoresizingFlexibleHeight);
  memberCardListTableView_->setRowHeight(100);
  memberCardListTableView_->setBackgroundColor(Color::clear());
  // Each cell holds two card slots; with a width of 375, the slots start at 10 and 192.5 and are
  // each 172.5 wide, leaving 10-point outer margins and a 10-point gap.
  memberCardListTableView_->registerCell("cell_member_card_list", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    for (int i = 0; i < 2; ++i) {
      auto slot = std::make_shared<View>(Rect{10 + i * (w / 2 - 5), 6, w / 2 - 15, 88});
      slot->setTag(160 + i);
      slot->setBackgroundColor(Color::rgb(40, 43, 52));
      slot->layer().cornerRadius = 6;
      slot->layer().borderColor = Color::rgb(254, 132, 16);
      slot->layer().borderWidth = 1;
      const double sw = w / 2 - 15;
      // The three label tags are the cinema name, the card number (bold and orange) and the type
      // line; cell configuration and the tests look them up by these tags.
      const std::pair<int, double> lines[] = {{240, 8}, {241, 34}, {242, 58}};
      for (auto [tag, y] : lines) {
        auto l = std::make_shared<Label>(Rect{8, y, sw - 16, 22});
        l->setTag(tag);
        l->setFont(tag == 241 ? Font::boldSystemFont(15) : Font::systemFont(12));
        l->setTextColor(tag == 241 ? Color::rgb(254, 132, 16) : Color::white());
        l->setAdjustsFontSizeToFitWidth(true);
        slot->addSubview(l);
      }
      // The clear button covers the whole slot so a tap anywhere on the card opens it; its click
      // is bound per row in the cell provider.
      auto open = std::make_shared<VTBindableButton>(slot->bounds());
      open->setTag(243);
      slot->addSubview(open);
      cell->contentView()->addSubview(slot);
    }
    return cell;
  });
  cardListView_->addSubview(memberCardListTableView_);
  root->addSubview(cardListView_);
  setTableView(memberCardListTableView_);

  // This view occupies the same frame as the list; `viewShowJudgement` shows exactly one of the
  // two.
  noCardView_ = std::make_shared<View>(Rect{0, 64, w, listHeight});
  auto empty = std::make_shared<Label>(Rect{20, listHeight / 2 - 40, w - 40, 60});
  empty->setText("您还没有绑定会员卡");
  empty->setTextAlignment(TextAlignment::Center);
  empty->setTextColor(Color::rgb(141, 141, 141));
  empty->setFont(Font::systemFont(16));
  noCardView_->addSubview(empty);
  root->addSubview(noCardView_);

  entryView_ = std::make_shared<View>(Rect{0, 64 + listHeight, w, kEntryHeight});
  entryView_->setBackgroundColor(Color::rgb(34, 36, 44));
  applyCardView_ = std::make_shared<View>(Rect{0, 0, w / 2, kEntryHeight});
  applyCardButton_ = entryButton({20, 23, w / 2 - 35, 44}, "申请会员卡");
  applyCardView_->addSubview(applyCardButton_);
  lineView_ = std::make_shared<View>(Rect{w / 2, 15, 1, kEntryHeight - 30});
  lineView_->setBackgroundColor(Color::rgb(80, 80, 80));
  bindCardButton_ = entryButton({w / 2 + 15, 23, w / 2 - 35, 44}, "绑定会员卡");
  entryView_->addSubview(applyCardView_);
  entryView_->addSubview(lineView_);
  entryView_->addSubview(bindCardButton_);
  root->addSubview(entryView_);

  // The handlers capture the controller weakly so the buttons it owns do not keep it alive.
  std::weak_ptr<VTMemberCardListViewController> weak = as<VTMemberCardListViewController>();
  applyCardButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onApplyMemberCardClick();
      },
      ControlEventTouchUpInside);
  bindCardButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onBindMemberCardClick();
      },
      ControlEventTouchUpInside);
}

void VTMemberCardListViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡中心");
  // With card opening turned off, only the bind entry remains, centred in the bar and without a
  // background image.
  if (!VTEnterpriseConfigHelper::sharedInstance().createMemberCardFlgOn()) {
    applyCardView_->setHidden(true);
    lineView_->setHidden(true);
    applyCardButton_->setHidden(true);
    bindCardButton_->setCenter(
        {entryView_->bounds().size.width / 2, entryView_->bounds().size.height / 2});
    bindCardButton_->setBackgroundImage(nullptr);
  }
  refreshButton_ =
      rightButtonWithImage(Image::named("RefreshButton"), Image::named("RefreshButtonHighlighted"));
  refreshButton_->setFrame({0, 0, 49, 49});
  std::weak_ptr<VTMemberCardListViewController> weak = as<VTMemberCardListViewController>();
  refreshButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->loadMemberCardOrderList();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(refreshButton_));
  // Until `viewDidAppear` measures the table, the row provider reports no rows.
  rowCount_ = 0;
  viewShowJudgement();
  configureMemberCardListTableView();
  // Any card change posted elsewhere reloads the list without a loading indicator.
  NotificationCenter::defaultCenter().addObserver(this, "kVTNotificationMemberCardChange",
                                                  [weak](const Notification&) {
                                                    if (auto self = weak.lock())
                                                      self->reloadMemberCardList();
                                                  });
}

void VTMemberCardListViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  VTAccountHost::setMenuHiddenFor(*this, true, true);
  kits::Analytics::shared().beginLogPageView("VTMemberCardListViewController");
}

// The row count depends on the table's final height, so it is computed here rather than at load
// time.
void VTMemberCardListViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  setupRowCount();
  // Pending openings are read only once per controller; if the store is busy they stay unread, so
  // a later appearance tries again.
  if (!pendingOpenings_) {
    bool busy = false;
    auto pending = VTMemberCardOpening::kept(VTUser::sharedUser()->userName().value_or(""), &busy);
    if (busy) {
      // The card passwords cannot be read now, though they are kept: nothing is finished or told
      // as lost; a later appearance reads them again.
      if (!pending.empty()) tellOpeningWaits(pending.front());
      return;
    }
    pendingOpenings_ = std::move(pending);
  }
  finishPendingOpenings();
}

// Joins the cinema name and grade with a comma and puts them in parentheses only when at least one
// is present, so an opening with neither yields a message with no empty brackets.
void VTMemberCardListViewController::tellOpeningWaits(const VTMemberCardOpening& opening) {
  std::string what = VTMemberCard::attribute(opening.cinema, "name");
  if (!opening.gradeDesc.empty()) what += (what.empty() ? "" : "，") + opening.gradeDesc;
  VTAlertView::showVTAlertViewWithTitleButton(
      "提示",
      "上次开卡" + (what.empty() ? "" : "（" + what + "）") +
          "尚待确认。本机现在无法保存开卡记录，待本机可以保存记录后将在会员卡中心完成开卡，"
          "不会重复扣款。",
      "确定", nullptr);
}

void VTMemberCardListViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTMemberCardListViewController");
}

// `needed` is ceil(n / 2) and `filling` is ceil(floor(height) / 100), matching the 100-point row
// height; for example, 3 cards at 513 points give needed 2 and filling 6, so 6 rows and no
// scrolling, with the extra rows drawn blank.
std::pair<int, bool> VTMemberCardListViewController::rowCountFor(size_t n, double height) {
  const int needed = static_cast<int>(n / 2 + n % 2);
  const int whole = static_cast<int>(std::floor(height));
  const int filling = whole / 100 + (whole % 100 != 0 ? 1 : 0);
  if (needed > filling) return {needed, true};
  // When the rows exactly fill the table, scrolling stays on except for a remainder of 99; for
  // example, 6 cards at 300 give 3 rows with scrolling, and 4 cards at 199 give 2 rows without it.
  if (needed == filling) return {filling, whole % 100 != 99};
  return {filling, false};
}

// Updates the scroll flag and the reported row count together, then reloads so the cells match the
// new count.
void VTMemberCardListViewController::setupRowCount() {
  auto [rows, scrolls] = rowCountFor(cards().size(), memberCardListTableView_->frame().size.height);
  rowCount_ = rows;
  memberCardListTableView_->setScrollEnabled(scrolls);
  memberCardListTableView_->reloadData();
}

void VTMemberCardListViewController::viewShowJudgement() {
  const bool any = !cards().empty();
  cardListView_->setHidden(!any);
  noCardView_->setHidden(any);
}

// The adapter is given a one-time copy of the cards, but the row count comes from `rowCount_` and
// each cell reads `cards()` afresh, so later reloads take effect without rebuilding the adapter.
void VTMemberCardListViewController::configureMemberCardListTableView() {
  auto content = std::make_shared<VTXMLElementList>(cards());
  auto adapter = PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(
      memberCardListTableView_, content, "cell_member_card_list");
  std::weak_ptr<VTMemberCardListViewController> weak = as<VTMemberCardListViewController>();
  adapter->setVTNumberOfRowsInSection([weak](auto&, TableView&, int) {
    auto self = weak.lock();
    return self ? self->rowCount_ : 0;
  });
  adapter->setVTCellForRowAtIndexPath([weak](auto& a, TableView&, const IndexPath& ip) {
    auto cell = a.reusableCell();
    auto self = weak.lock();
    if (!self) return cell;
    const auto all = self->cards();  // the current answer, not the adapter's first one
    for (int i = 0; i < 2; ++i) {
      auto slot = cell->contentView()->viewWithTag(160 + i);
      if (!slot) continue;
      auto label = [&](int tag) {
        return std::dynamic_pointer_cast<Label>(slot->viewWithTag(tag));
      };
      auto button = std::dynamic_pointer_cast<VTBindableButton>(slot->viewWithTag(243));
      // Row r holds cards 2r and 2r + 1; for example, the right slot of row 1 is card 3.
      const size_t index = 2 * ip.row + i;
      if (index < all.size()) {
        slot->setHidden(false);
        button->setEnabled(true);
        label(240)->setText(childText(all[index], "cinemaName"));
        label(241)->setText(childText(all[index], "cardFacadeCd"));
        label(242)->setText("类型:" + childText(all[index], "memcardCenterName"));
        // The bound block captures the index, not the element, so the pop-up is opened for
        // whatever card sits at that position when the tap happens.
        button->setBinding(VTEmbeddedClickBlock([weak, index](const std::shared_ptr<Control>&) {
                             if (auto s = weak.lock())
                               s->showMemberCardVerifyViewWithDataIndex(index);
                           }),
                           kBindingKeyEmbeddedClick);
        // Removing the controller's earlier target before adding it again keeps a reused cell's
        // button from firing twice.
        button->removeTarget(self.get());
        self->addEmbeddedClickTarget(button);
        slot->layer().borderWidth = 1;
      } else {
        for (int tag : {240, 241, 242}) label(tag)->setText("");
        button->setEnabled(false);
        slot->layer().borderWidth = 0;
      }
    }
    return cell;
  });
  adapter->apply();
}

// ---- reloading ------------------------------------------------------------------------------

void VTMemberCardListViewController::phoneUserCardRelationList(std::function<void()> completion) {
  // Every caller relies on this method to disable refresh; the answer enables it again whatever
  // the outcome.
  refreshButton_->setEnabled(false);
  auto self = as<VTMemberCardListViewController>();
  VTMemberCardService::memberCardRelationListWithUserName(
      VTUser::sharedUser()->userName().value_or(""),
      [self, completion](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // The completion runs before the outcome is handled, so a loading indicator is gone by the
        // time any alert appears.
        if (completion) completion();
        self->refreshButton_->setEnabled(true);
        const std::string result = VTMemberCard::resultOf(doc);
        // 51650 is accepted both as the transport error code and as the result code, in the same
        // way as result "0", so such an answer replaces the stored list.
        if ((!error || error->code == 51650) && (result == "0" || result == "51650")) {
          self->memberCardListResult_ = doc;
          self->memberCardListTableView_->reloadData();
          self->viewShowJudgement();
          return;
        }
        // On failure the previous answer is kept; the retry from the alert shows the loading
        // indicator and removes it when the next answer arrives.
        const std::string message = error ? error->description : VTMemberCard::messageOf(doc);
        VTAlertView::showVTAlertViewWithTitle("提示", message, nullptr, [self] {
          self->showLoadingWithText(std::nullopt);
          self->refreshButton_->setEnabled(false);
          self->phoneUserCardRelationList([self] { self->hideLoadingText(); });
        });
      });
}

// Used by the card-change notification: no indicator and no completion.
void VTMemberCardListViewController::reloadMemberCardList() { phoneUserCardRelationList({}); }

// The refresh button's action; unlike a notification reload, it shows a loading indicator until
// the answer arrives.
void VTMemberCardListViewController::loadMemberCardOrderList() {
  showLoadingWithText(std::nullopt);
  refreshButton_->setEnabled(false);
  auto self = as<VTMemberCardListViewController>();
  phoneUserCardRelationList([self] { self->hideLoadingText(); });
}

// The pull-to-refresh control is held weakly so that a control removed during the request is
// simply not ended.
void VTMemberCardListViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  refreshButton_->setEnabled(false);
  auto self = as<VTMemberCardListViewController>();
  std::weak_ptr<RefreshControl> weakControl = control;
  phoneUserCardRelationList([self, weakControl] {
    self->refreshButton_->setEnabled(true);
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

// ---- opening a card -------------------------------------------------------------------------

void VTMemberCardListViewController::showMemberCardVerifyViewWithDataIndex(size_t index) {
  // The index is checked against the current list because a reload may have shortened it since the
  // cell was configured.
  const auto all = cards();
  if (index >= all.size()) return;
  auto popup = VTMemberVerifyViewController::presentOver(
      *this, childText(all[index], "cardFacadeCd"), childText(all[index], "cinemaName"));
  if (!popup) return;
  // Kept so that `onVerifyMember` can read the typed password; `presentOver` returning nothing
  // aborts quietly.
  memberVerifyController_ = popup;
  std::weak_ptr<VTMemberCardListViewController> weak = as<VTMemberCardListViewController>();
  auto confirm = popup->confirmButton();
  if (auto bindable = std::dynamic_pointer_cast<PXBindable>(confirm))
    bindable->setBinding(VTEmbeddedClickBlock([weak, index](const std::shared_ptr<Control>&) {
                           if (auto self = weak.lock()) self->onVerifyMember(index);
                         }),
                         kBindingKeyEmbeddedClick);
  confirm->removeTarget(this);
  addEmbeddedClickTarget(confirm);
}

// The card element is taken now and captured, so a list reload during the query cannot make the
// index point to a different card.
void VTMemberCardListViewController::onVerifyMember(size_t index) {
  auto popup = memberVerifyController_.lock();
  const auto all = cards();
  if (!popup || index >= all.size()) return;
  const std::string pass = popup->cardPassTextField()->text();
  // An empty password shows only a toast and leaves the pop-up open; nothing is sent.
  if (pass.empty()) {
    showTitleText(std::nullopt, "请输入会员卡密码！");
    return;
  }
  // The pop-up is dismissed before the indicator appears, and back and refresh stay blocked until
  // the whole chain reports through its handler.
  popup->goBack();
  showLoadingWithText("正在校验...");
  hideBackButton();
  refreshButton_->setEnabled(false);
  auto self = as<VTMemberCardListViewController>();
  VTXMLElementPtr card = all[index];
  RunLoop::main().postAfter(0.4, [self, card, pass] {
    self->loadMemberCardInfoWithSelectedCardDic(card, pass, [self] {
      self->hideLoadingText();
      self->showBackButton();
      self->refreshButton_->setEnabled(true);
    });
  });
}

// On success the handler is not called yet; it is passed on so the indicator stays until the
// cinema config is also loaded.
void VTMemberCardListViewController::loadMemberCardInfoWithSelectedCardDic(
    const VTXMLElementPtr& card, const std::string& pass, std::function<void()> handler) {
  auto self = as<VTMemberCardListViewController>();
  VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
      childText(card, "cinemaLinkId"), childText(card, "cardFacadeCd"), pass,
      [self, card, pass, handler](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (!error && VTMemberCard::resultOf(doc) == "0") {
          self->loadCinemaConfigWithMemberCardInfo(
              ValueDict{{"selectedCardDic", Value::object(card)},
                        {"cardInfo", Value::object(doc->valueForKeyPath("card").element())},
                        {"cardPass", Value(pass)}},
              handler);
          return;
        }
        if (handler) handler();
        const std::string result = VTMemberCard::resultOf(doc);
        auto retry = [self, card, pass, handler, result] {
          // For result 51699 the retry looks the card up again by its number and reopens the
          // password pop-up at its current position; if the card is no longer listed, nothing
          // happens.
          if (result == "51699") {
            // The password pop-up again, for the card of that number in the current list.
            const auto all = self->cards();
            for (size_t i = 0; i < all.size(); ++i)
              if (childText(all[i], "cardFacadeCd") == childText(card, "cardFacadeCd")) {
                self->showMemberCardVerifyViewWithDataIndex(i);
                return;
              }
            return;
          }
          // Any other failure retries with the same password, blocking back and refresh again as
          // `onVerifyMember` does.
          self->showLoadingWithText("正在校验...");
          self->hideBackButton();
          self->refreshButton_->setEnabled(false);
          self->loadMemberCardInfoWithSelectedCardDic(card, pass, handler);
        };
        if (error)
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
        else
          VTAlertView::showVTAlertViewWithTitle("提示", VTMemberCard::messageOf(doc), nullptr,
                                                retry);
      });
}

// Expects `info` to carry the selected card, the card info and the password; the cinema config is
// added to the same dictionary, which becomes the segue's sender.
void VTMemberCardListViewController::loadCinemaConfigWithMemberCardInfo(
    const ValueDict& info, std::function<void()> handler) {
  auto card = Value(info)["selectedCardDic"].asObject<VTXMLElement>();
  auto self = as<VTMemberCardListViewController>();
  VTCinemaService::qryCinemaConfigWithCinemaId(
      childText(card, "cinemaId"), childText(card, "cinemaLinkId"),
      [self, info, handler](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // The handler runs before any branch, so a retry from the alert shows only a new
        // indicator, and the handler passed along removes it again.
        if (handler) handler();
        auto retry = [self, info, handler] {
          self->showLoadingWithText("正在校验...");
          self->loadCinemaConfigWithMemberCardInfo(info, handler);
        };
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
        } else if (VTMemberCard::resultOf(doc) != "0") {
          VTAlertView::showVTAlertViewWithTitle("提示", VTMemberCard::messageOf(doc), nullptr,
                                                retry);
        } else {
          ValueDict sender = info;
          sender["cinemaConfig"] = Value::object(doc);
          self->performSegueWithIdentifier("push_member_card_management", Value(sender));
        }
      });
}

void VTMemberCardListViewController::onApplyMemberCardClick() {
  performSegueWithIdentifier("push_member_card_apply");
}

void VTMemberCardListViewController::onBindMemberCardClick() {
  performSegueWithIdentifier("push_member_card_bind");
}

// ---- openings left pending ------------------------------------------------------------------

void VTMemberCardListViewController::finishPendingOpenings() {
  // At most one opening is processed at a time, and nothing happens before the pending list has
  // been read.
  if (finishingOpening_ || !pendingOpenings_ || pendingOpenings_->empty()) return;
  // A card whose binding failed before: its payment is known, only the binding is left.
  const bool known = !pendingOpenings_->front().cardNum.empty();
  // Another payment being confirmed keeps the poller: these wait for the next visit.
  auto& poller = VTAlipay::sharedAlipay();
  // An opening whose card number is not yet known needs the shared payment poller; while the
  // poller is busy with another payment, all pending openings wait for a later appearance.
  if (!known && (poller.pamentStatusTimer() || poller.isQuerying())) return;
  const VTMemberCardOpening opening = pendingOpenings_->front();
  // The opening is removed from the in-memory queue before processing; whether it stays stored is
  // decided by `end` or `keep`.
  pendingOpenings_->erase(pendingOpenings_->begin());
  if (known) {
    finishOpening(opening, opening.cardNum);
    return;
  }
  finishingOpening_ = true;
  showLoadingWithText("正在查询订单...");
  hideBackButton();
  refreshButton_->setEnabled(false);
  auto self = as<VTMemberCardListViewController>();
  poller.queryPaymentWithPaymentId(
      opening.paymentId, VTPaymentQueryControlCreateMemberCard,
      [self, opening](bool paid, bool ask, bool, bool refund, std::shared_ptr<VTXMLDocument> doc,
                      VTAlipayReply) {
        self->hideLoadingText();
        self->showBackButton();
        self->refreshButton_->setEnabled(true);
        self->finishingOpening_ = false;
        // The card number is read from the payment answer; a missing document yields an empty
        // number.
        if (paid) {
          self->finishOpening(
              opening,
              doc ? doc->valueForKeyPath("card.cardFacadeCd.text.#content").text().value_or("")
                  : "");
          return;
        }
        // Failed or refunded: the poller's alert has told the customer; closed unpaid while the
        // wallet's answer never came: the customer left the wallet, nothing to tell. Still
        // pending, refused or unanswered: kept for a later visit without a word.
        if (VTMemberCardOpening::endsWithoutCard(paid, ask, refund))
          VTMemberCardOpening::end(opening.account, opening.paymentId);
        // Continues with the next queued opening; this chain advances one opening per payment
        // answer.
        self->finishPendingOpenings();
      },
      1, !opening.awaitsWallet);
}

// Finishes one paid opening: it is closed if the card is already listed, kept with its number if
// no password is stored, and otherwise bound, with the result screen shown in the last two cases.
void VTMemberCardListViewController::finishOpening(const VTMemberCardOpening& opening,
                                                   const std::string& cardNum) {
  // Bound meanwhile (by hand on the result screen, or by a binding whose answer was lost): done.
  const auto listed = cards();
  // A card already in the list ends the opening and moves straight on to the next one.
  if (std::any_of(listed.begin(), listed.end(), [&](const VTXMLElementPtr& card) {
        return childText(card, "cardFacadeCd") == cardNum;
      })) {
    VTMemberCardOpening::end(opening.account, opening.paymentId);
    finishPendingOpenings();
    return;
  }
  // A card number kept from a failed binding had its text message then.
  if (opening.cardNum.empty()) {
    // The shared counter makes the passed predicate return true only on its first call.
    auto times = std::make_shared<int>(0);
    opening.sendMessage(cardNum, [times] { return (*times)++ == 0; });
  }
  auto self = as<VTMemberCardListViewController>();
  auto showResult = [self, opening, cardNum](bool bound) {
    auto result =
        Storyboard::storyboardWithName("VTMemberCardStoryboard")
            ->instantiateViewControllerWithIdentifier("VTMemberCardApplyResultViewController");
    // If the storyboard cannot make the screen or the list is no longer in a navigation stack,
    // nothing is shown.
    if (!result || !self->navigationController()) return;
    result->setValueForKey("ext", Value(opening.resultParameters(cardNum, bound)));
    self->navigationController()->pushViewController(result, true);
  };
  // Its password lost with the device's credential store: a binding would only be refused. The
  // card's number is kept and shown; binding it asks the holder for the password.
  if (opening.cardPass.empty()) {
    VTMemberCardOpening unbound = opening;
    unbound.cardNum = cardNum;
    VTMemberCardOpening::keep(unbound);
    showResult(false);
    return;
  }
  // After this binding and the result screen, the remaining queued openings resume when the list
  // appears again, because `viewDidAppear` calls `finishPendingOpenings`.
  finishingOpening_ = true;
  showLoadingWithText("正在绑定...");
  hideBackButton();
  refreshButton_->setEnabled(false);
  // Bound, the opening is forgotten; not bound, it stays kept for the next visit, and the result
  // screen offers to bind the card by hand meanwhile.
  opening.bind(cardNum, [self, showResult](bool bound) {
    self->hideLoadingText();
    self->showBackButton();
    self->refreshButton_->setEnabled(true);
    self->finishingOpening_ = false;
    showResult(bound);
  });
}

// Only the management segue carries data; the four keys come from the dictionary assembled in
// `loadCinemaConfigWithMemberCardInfo`.
void VTMemberCardListViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  if (segue.identifier != "push_member_card_management") return;
  auto& d = segue.destination;
  d->setValueForKey("memberCardDetail", sender["cardInfo"]);
  d->setValueForKey("selectedCardRelationDic", sender["selectedCardDic"]);
  d->setValueForKey("cardPass", sender["cardPass"]);
  d->setValueForKey("cinemaConfig", sender["cinemaConfig"]);
}
