/*
 * Lets the customer pay the amount still owed on an order through the wallet. viewDidLoad derives
 * that amount from the "balanceObj" document and the order's fees, so both properties must be set
 * before the view loads; without an amount, paying is disabled and only a way back is offered.
 * alipayAction asks the service for a wallet payment of that amount, stores the payment id and
 * stage on the order and hands the signed request to AlipayTools. paymentResult reads the wallet's
 * notification and sends paid or unknown answers to queryPayment, which polls VTAlipay and shows
 * the final prompt.
 */
#include "src/payment/VTMakeUpBalanceViewController.h"

#include <cstdio>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTAlipayPayReslut.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTPaymentChoice.h"

using namespace rg;

namespace {
constexpr double kPi = 3.14159265358979323846;
// Reuse identifiers; each matches one registerCell in loadView and one kind of row in
// cellForRowAtIndexPath.
constexpr const char* kHeaderCell = "selelct_membercard_cell";
constexpr const char* kCardCell = "membercard_cell";
constexpr const char* kAddCell = "add_memberCard";
constexpr const char* kReloadCell = "reload_cell";
constexpr const char* kAlipayCell = "alipay_cell";

// Tagging the label lets the row code find it again through viewWithTag.
std::shared_ptr<Label> rowLabel(View& parent, const Rect& frame, int tag, const std::string& text) {
  auto l = std::make_shared<Label>(frame);
  l->setTag(tag);
  l->setText(text);
  l->setFont(Font::systemFont(15));
  l->setTextColor(Color::rgb(40, 40, 40));
  parent.addSubview(l);
  return l;
}

std::shared_ptr<Button> checkBox(View& parent, double width) {
  auto b = std::make_shared<Button>(Rect{width - 40, 11.5, 22, 22});
  b->setTag(243);
  b->setImage(Image::named("PaymentCheckbox"));
  // Touches pass through the box to the row, so selecting the row is what marks it.
  b->setUserInteractionEnabled(false);
  parent.addSubview(b);
  return b;
}
}  // namespace

VTMakeUpBalanceViewController::VTMakeUpBalanceViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);
  defineProperty("order", [this](const Value& v) { order_ = VTPayableOrder::fromValue(v); });
  defineProperty("balanceObj",
                 [this](const Value& v) { balanceObj_ = v.asObject<VTXMLDocument>(); });
}

VTMakeUpBalanceViewController::~VTMakeUpBalanceViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Sums the first N ticket balances, N being the number of '|'-separated prices, then every
// non-empty fee. Example: prices "35|35" make N = 2, so a third balance entry is ignored, and fees
// "2.00|" add one fee, because the empty piece after '|' is skipped.
std::optional<int64_t> VTMakeUpBalanceViewController::balanceCents(
    const VTPayableOrder& order, const std::shared_ptr<VTXMLDocument>& balanceObj) {
  VTXMLElementList entries;
  if (balanceObj)
    if (auto list =
            balanceObj->valueForKeyPath("voucherTicketBalances.voucherTicketBalances[]").asList())
      entries = *list;
  const size_t tickets = rg::text::split(order.priceList().value_or(""), "|").size();
  // With too few balance entries to cover every ticket, there is no amount at all rather than a
  // partial sum.
  if (entries.size() < tickets) return std::nullopt;
  // Read as prices are: exactly, never below zero, and a total that cannot be held is none.
  std::optional<int64_t> total = 0;
  auto add = [&](const std::string& text) {
    const auto amount = VTMoney::fromAmountText(text);
    // Once total is nullopt it stays so, since each later add checks it first.
    total = amount && total ? VTCheckedSum(*total, amount->cents()) : std::nullopt;
  };
  for (size_t i = 0; i < tickets; ++i)
    add(entries[i]->attributeForName("ticketBalance").value_or(""));
  for (const auto& fee : rg::text::split(order.feeList(), "|"))
    if (!fee.empty()) add(fee);
  return total;
}

void VTMakeUpBalanceViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  const double width = root->bounds().size.width;
  root->setBackgroundColor(Color::rgb(236, 236, 238));
  balanceLabel_ = std::make_shared<Label>(Rect{12, 0, width - 24, 50});
  balanceLabel_->setFont(Font::boldSystemFont(17));
  balanceLabel_->setTextColor(Color::rgb(235, 15, 0));
  root->addSubview(balanceLabel_);
  // The table fills the space between the 50-point balance label and the 60-point bottom bar, and
  // it stretches with the view's height.
  membercardTableView_ =
      std::make_shared<TableView>(Rect{0, 50, width, root->bounds().size.height - 50 - 60});
  membercardTableView_->setAutoresizingMask(AutoresizingFlexibleHeight);
  root->addSubview(membercardTableView_);
  auto bar = std::make_shared<View>(Rect{0, root->bounds().size.height - 60, width, 60});
  bar->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  bar->setBackgroundColor(Color::white());
  root->addSubview(bar);
  payButton_ = std::make_shared<Button>(Rect{20, 10, width - 40, 40});
  payButton_->setTitle(std::string("确认支付"));
  payButton_->setTitleColor(Color::white());
  payButton_->setBackgroundColor(Color::rgb(235, 97, 0));
  payButton_->layer().cornerRadius = 4;
  // The button holds only a weak pointer, so it does not keep the controller alive; a press after
  // the controller is gone does nothing.
  auto weak = weakSelf<VTMakeUpBalanceViewController>();
  payButton_->addTarget(
      this,
      [weak](auto&&) {
        if (auto self = weak.lock()) self->onConfirm();
      },
      ControlEventTouchUpInside);
  bar->addSubview(payButton_);

  // The tags set in these factories are how the row code later finds each subview: 240 is the
  // header arrow or the reload label, 241 the row labels and the bind button, and 243 the check
  // box.
  auto& t = *membercardTableView_;
  t.registerCell(kHeaderCell, [width](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    rowLabel(*cell->contentView(), {12, 11, 200, 22}, 241, "会员卡支付");
    auto arrow = std::make_shared<ImageView>(Rect{width - 33, 14.5, 16, 16});
    arrow->setTag(240);
    arrow->setImage(Image::named("PaymentArrow"));
    cell->contentView()->addSubview(arrow);
    return cell;
  });
  t.registerCell(kCardCell, [width](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    rowLabel(*cell->contentView(), {24, 11, 220, 22}, 241, "");
    checkBox(*cell->contentView(), width);
    return cell;
  });
  t.registerCell(kAddCell, [width](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    // Two equal buttons with 12-point margins and a 12-point gap; for a 320-point view each is 142
    // points wide and the second starts at 166.
    const double w = (width - 36) / 2;
    for (int tag : {240, 241}) {
      auto b = std::make_shared<VTBindableButton>(Rect{tag == 240 ? 12.0 : 24 + w, 7, w, 31});
      b->setTag(tag);
      b->setTitle(std::string(tag == 240 ? "申请会员卡" : "绑定会员卡"));
      b->setTitleColor(Color::rgb(235, 97, 0));
      b->titleLabel()->setFont(Font::systemFont(14));
      b->layer().borderWidth = 1;
      b->layer().borderColor = Color::rgb(235, 97, 0);
      b->layer().cornerRadius = 4;
      cell->contentView()->addSubview(b);
    }
    return cell;
  });
  t.registerCell(kReloadCell, [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto l = rowLabel(*cell->contentView(), {12, 11, 280, 22}, 240, "暂无会员卡");
    l->setTextColor(Color::rgb(141, 141, 141));
    return cell;
  });
  t.registerCell(kAlipayCell, [width](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto icon = std::make_shared<ImageView>(Rect{12, 7.5, 30, 30});
    icon->setImage(Image::named("PaymentAliapp"));
    cell->contentView()->addSubview(icon);
    rowLabel(*cell->contentView(), {54, 11, 200, 22}, 241, "支付宝安全支付");
    checkBox(*cell->contentView(), width);
    return cell;
  });
}

void VTMakeUpBalanceViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("补差价");
  auto weak = weakSelf<VTMakeUpBalanceViewController>();
  auto right = std::make_shared<BarButtonItem>("支付", [weak] {
    if (auto self = weak.lock()) self->alipayAction();
  });
  navigationItem().setRightBarButtonItem(right);
  membercardTableView_->setDataSource(
      std::static_pointer_cast<TableViewDataSource>(as<VTMakeUpBalanceViewController>()));
  membercardTableView_->setTableDelegate(
      std::static_pointer_cast<TableViewDelegate>(as<VTMakeUpBalanceViewController>()));

  // No order means no amount, and that takes the same path as an unreadable balance.
  balanceCents_ = order_ ? balanceCents(*order_, balanceObj_) : std::nullopt;
  if (!balanceCents_) {
    // Nothing can be paid without the amount: the customer goes back and asks again.
    payButton_->setEnabled(false);
    right->setEnabled(false);
    VTAlertView::showVTAlertViewWithTitleButton(
        "提示", "无法确定还需支付的金额，请返回后重试！", "返回", [weak] {
          auto self = weak.lock();
          if (auto nav = self ? self->navigationControllerPtr() : nullptr)
            nav->popViewControllerAnimated(true);
        });
    return;
  }
  balanceStr_ = VTYuanText(*balanceCents_);
  balanceLabel_->setText("还需支付：" + balanceStr_ + "（元）");
  // Cards load only when there is an amount to pay; the early return above skips them.
  loadMemberCardsWithHandler(nullptr);
}

int VTMakeUpBalanceViewController::numberOfRowsInSection(TableView&, int) {
  const int n = static_cast<int>(membercardArray_.size());
  // When cards are hidden there are two rows, the header and the wallet. Otherwise there are n + 3
  // rows: the header, each card, the add row and the wallet. With no card there are four: header,
  // add row, reload row and wallet. The count is stored because cellForRowAtIndexPath finds the
  // wallet as the last row.
  cellCount_ = hideMemberCard_ ? 2 : (n > 0 ? n + 3 : 4);
  return cellCount_;
}

std::shared_ptr<TableViewCell> VTMakeUpBalanceViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const int n = static_cast<int>(membercardArray_.size());
  const int row = ip.row;
  if (row == 0) {
    auto cell = table.dequeueReusableCellWithIdentifier(kHeaderCell);
    // The arrow is given a quarter turn while cards are hidden and set upright otherwise, on every
    // use, because cells are reused.
    cell->contentView()->viewWithTag(240)->setTransform(
        hideMemberCard_ ? AffineTransform::rotation(-kPi / 2) : AffineTransform::identity());
    return cell;
  }
  // This is checked before the card rows, so with cards hidden row 1 is the wallet whatever n is.
  // With two cards, the rows are 0 header, 1–2 cards, 3 add, 4 wallet. With none, they are 0
  // header, 1 add, 2 reload, 3 wallet.
  if (row == cellCount_ - 1) return table.dequeueReusableCellWithIdentifier(kAlipayCell);
  if (n > 0 && row <= n) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCardCell);
    std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(241))
        ->setText(
            VTPaymentChoice::childText(membercardArray_[row - 1], "cardFacadeCd").value_or(""));
    // A reused cell may still show a selected mark, so the box is reset each time.
    std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(243))
        ->setImage(Image::named("PaymentCheckbox"));
    return cell;
  }
  if (row == (n > 0 ? n + 1 : 1)) {
    auto cell = table.dequeueReusableCellWithIdentifier(kAddCell);
    auto bind = std::dynamic_pointer_cast<VTBindableButton>(cell->contentView()->viewWithTag(241));
    auto weak = weakSelf<VTMakeUpBalanceViewController>();
    // The bind button pushes the bind screen from its storyboard. If the controller, storyboard,
    // screen or navigation controller is missing, the tap does nothing.
    bind->setBinding(VTEmbeddedClickBlock([weak](auto&&) {
                       auto self = weak.lock();
                       auto* sb = Storyboard::storyboardWithName("VTMemberCardStoryboard");
                       auto screen = sb ? sb->instantiateViewControllerWithIdentifier(
                                              "VTMemberCardBindViewController")
                                        : nullptr;
                       if (self && screen)
                         if (auto nav = self->navigationControllerPtr())
                           nav->pushViewController(screen, true);
                     }),
                     kBindingKeyEmbeddedClick);
    // Removed first so that re-adding on each dequeue does not stack targets on a reused button.
    bind->removeTarget(this);
    addEmbeddedClickTarget(bind);
    return cell;
  }
  // Reached only with no cards, for row 2.
  return table.dequeueReusableCellWithIdentifier(kReloadCell);
}

void VTMakeUpBalanceViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  if (ip.row == 0) {
    // Row 0 only folds or unfolds the card rows.
    hideMemberCard_ = !hideMemberCard_;
    table.reloadData();
    return;
  }
  // The mark only: whichever row, the payment goes through the wallet.
  if (auto cell = table.cellForRowAtIndexPath(ip))
    if (auto box = std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(243)))
      box->setImage(Image::named("PaymentCheckboxSelected"));
}

void VTMakeUpBalanceViewController::loadMemberCardsWithHandler(std::function<void()> handler) {
  // The search value joins the user name and the order's cinema link id with ';', and either part
  // is empty when unknown.
  const std::string value = VTUser::sharedUser()->userName().value_or("") + ";" +
                            (order_ ? order_->facts().cinemaLinkId.value_or("") : "");
  showLoadingWithText(std::nullopt);
  auto weak = weakSelf<VTMakeUpBalanceViewController>();
  VTMemberCardService::phoneUserCardRelationMatchListWithSearchKey(
      "N;C", value,
      [weak, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (error) {
          // The error alert's action reloads with a loading text of its own, which the nested
          // handler hides once that reload answers.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            auto again = weak.lock();
            if (!again) return;
            again->showLoadingWithText(std::string("正在加载"));
            again->loadMemberCardsWithHandler([weak] {
              if (auto s = weak.lock()) s->hideLoadingText();
            });
          });
        } else {
          VTXMLElementList cards;
          if (doc)
            if (auto list = doc->valueForKeyPath("cardRelation[]").asList()) cards = *list;
          // A missing document or list counts as no cards, and the table is reloaded in either
          // case.
          self->membercardArray_ = cards;
          if (cards.empty()) self->showTitleText(std::nullopt, std::string("加载不到会员卡！"));
          self->membercardTableView_->reloadData();
        }
        if (handler) handler();
      });
}

// busy and idle bracket each request, blocking the back button and the right bar item while it
// runs; each response handler here calls idle first.
void VTMakeUpBalanceViewController::busy(const std::optional<std::string>& text) {
  showLoadingWithText(text);
  hideBackButton();
  if (auto right = navigationItem().rightBarButtonItem()) right->setEnabled(false);
}

void VTMakeUpBalanceViewController::idle() {
  hideLoadingText();
  showBackButton();
  if (auto right = navigationItem().rightBarButtonItem()) right->setEnabled(true);
}

void VTMakeUpBalanceViewController::alipayAction() {
  if (!order_ || !balanceCents_) return;
  // The app's display name and short version, appended to the description after the cinema and
  // ticket count.
  const std::string app = Bundle::main().infoValue("CFBundleDisplayName").asString() + " V" +
                          Bundle::main().infoValue("CFBundleShortVersionString").asString();
  const std::string cinema = order_->facts().cinemaName.value_or("");
  const std::string subject = cinema + "电影票";
  const std::string description =
      cinema + "影票" + std::to_string(order_->ticketCount()) + "张。（来自IOS版的" + app + "）";
  VTParameters p = {{"subject", subject},
                    {"body", description},
                    {"bookingMethod", "fixOrder"},
                    {"phoneUserName", VTUser::sharedUser()->userName().value_or("")}};
  // The order's own wallet parameters are added after the fixed ones, and the phone number,
  // payment kind and random key are added last.
  for (const auto& pair : order_->walletOrderParameters()) p.insert(pair);
  p.insert({{"phoneNo", ""}, {"payment", "ALI"}, {"randKey", VTString::getRandKey()}});
  busy(std::string("正在创建订单..."));
  auto weak = weakSelf<VTMakeUpBalanceViewController>();
  // The amount still to pay, not the order's total.
  order_->requestWalletPayment(
      p, subject, description, *balanceCents_,
      [weak](std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->idle();
        if (error) {
          // The retry runs the whole action again, so the parameters and random key are built
          // afresh.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            if (auto again = weak.lock()) again->alipayAction();
          });
          return;
        }
        // Any result other than "0", or no data at all, ends here with the service's message, if
        // any.
        if (!data || data->Result() != std::optional<std::string>("0")) {
          Alert::make("提示", data ? data->Message().value_or("") : std::string(), "返回")->show();
          return;
        }
        // The screen stays busy from here until the wallet's result notification calls idle.
        self->busy(std::string("正在支付..."));
        auto detail = data->Detail();
        // Without external order info the payment id is 0, and that 0 is what a later poll
        // queries.
        self->paymentId_ = detail && detail->ExternalOrderInfo()
                               ? detail->ExternalOrderInfo()->Id_().value_or(0)
                               : 0;
        // The id and stage are persisted so the stored order already shows the created payment
        // before control passes to the wallet.
        self->order_->setPaymentId(self->paymentId_);
        self->order_->setPaymentStage(VTPaymentStage::WalletPaymentCreated);
        self->order_->persistence();
        // The observer is added before the signed request is passed on, so the result notification
        // cannot arrive unobserved.
        NotificationCenter::defaultCenter().addObserver(
            self.get(), AlipayTools::kPaymentResultNotification, [weak](const Notification& n) {
              if (auto s = weak.lock()) s->paymentResult(n);
            });
        auto& prefs = Preferences::standard();
        prefs.setObject("alipaystatus", Value("alipaystatus_payment"));
        prefs.synchronize();
        AlipayTools::alipaySignStr(detail ? detail->RequestString().value_or("") : std::string());
      });
}

void VTMakeUpBalanceViewController::paymentResult(const Notification& notification) {
  // The observer is removed first, so one payment is handled once even if the notification is
  // posted again.
  NotificationCenter::defaultCenter().removeObserver(this, AlipayTools::kPaymentResultNotification);
  std::optional<ValueDict> result;
  if (notification.object.isDict()) {
    const Value& r = notification.object["alipayResult"];
    if (r.isDict()) result = r.asDict();
  }
  idle();
  VTAlipayPayReslut wallet(result);
  if (!result) {
    order_->setPaymentStage(VTPaymentStage::WalletFailed);
    Alert::make("提示", "支付失败", "返回")->show();
  } else if (wallet.resultStatus == std::optional<std::string>("9000") &&
             AlipayTools::valueForAlipayResult((*result)["result"].asString(), "success") ==
                 std::optional<std::string>("true")) {
    // Paid needs status 9000 and success "true"; the success flag is read through AlipayTools from
    // the raw result text.
    order_->setPaymentStage(VTPaymentStage::WalletPaid);
    order_->persistence();
    queryPayment();
    return;
  } else if (wallet.resultStatus == std::optional<std::string>("9000") ||
             wallet.resultStatus == std::optional<std::string>("8000") ||
             wallet.resultStatus == std::optional<std::string>("6004")) {
    // The result is unknown: the payment service decides.
    order_->setPaymentStage(VTPaymentStage::WalletPaid);
    // Status 9000 without success "true" lands here too, stored as wallet-paid until the poll
    // decides.
    order_->persistence();
    queryPayment();
    return;
  } else {
    order_->setPaymentStage(VTPaymentStage::WalletFailed);
    // Status 6001, which VTAlipayPayReslut calls cancelled, fails the order without an alert; any
    // other status shows the wallet's memo.
    if (wallet.resultStatus != std::optional<std::string>("6001"))
      Alert::make("提示", wallet.memo.value_or(""), "返回")->show();
  }
  // Reached only by the two failure branches; both paying branches persist and return on their
  // own.
  order_->persistence();
}

void VTMakeUpBalanceViewController::queryPayment() {
  busy(std::string("正在查询订单..."));
  auto weak = weakSelf<VTMakeUpBalanceViewController>();
  // The poll runs on the stored payment id; the poller's tests show a new call replacing any poll
  // still waiting.
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      paymentId_, VTPaymentQueryControlFixOrder,
      [weak](bool paid, bool ask, bool pending, bool refund, std::shared_ptr<VTXMLDocument> doc,
             VTAlipayReply reply) {
        auto self = weak.lock();
        if (!self) return;
        self->idle();
        auto leave = [weak] {
          if (auto s = weak.lock()) s->leave();
        };
        auto again = [weak] {
          if (auto s = weak.lock()) s->queryPayment();
        };
        // Here the poll's queries all came back pending: the customer may leave or query again,
        // and refund picks which message is shown.
        if (ask && pending) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示",
              refund ? "购票失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！"
                     : "订单正在查询，请继续查询或稍后到用户订单中查询订单！",
              "稍后查询", leave, "继续查询", again);
        } else if (ask) {
          const std::string message =
              reply.data ? reply.data->Message().value_or("") : std::string();
          VTAlertView::showVTAlertViewWithTitleButton("提示", message, "重试", again);
        } else if (paid) {
          auto& o = *self->order_;
          o.setPaymentStage(VTPaymentStage::Paid);
          // The receipt ids come from the operation result document, which may be absent even when
          // paid.
          if (doc)
            o.setReceipt(doc->valueForKeyPath("confirmationId.text.#content").text(),
                         doc->valueForKeyPath("bookingId.text.#content").text());
          o.persistence();
          Alert::make("提示", "支付成功！", "确定")->show();
        } else if (reply.error) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", reply.error->description + "\n请重试或稍后到用户订单中查询订单！", "稍后查询",
              leave, "重试", again);
        }
      });
}

void VTMakeUpBalanceViewController::leave() {
  auto nav = navigationControllerPtr();
  // Without a navigation controller nothing happens.
  if (nav) VTUserManagementViewController::popBackTo(*nav);
}
