/*
 * Lists the goods chosen earlier, lets the customer change counts and pick a payment method, and
 * starts the payment. viewDidLoad flattens the per-class goods and counts into purchases_ and
 * purchaseNums_, parallel vectors that every edit keeps in step, and syncGoodsNums writes them
 * back. A member card (methodCard_) and a plain code (methodCode_) exclude each other; choosing a
 * card fetches discount prices, and discountRequest_ drops stale answers. onConfirm settles any
 * card hold on cardPath_ first, then fetches a token, builds goodsOrder_ and hands it to
 * walletPath_ or cardPath_. The push_paid segue sends a text message.
 */
#include "src/goods/VTGoodsPurchaseViewController.h"

#include <cstdio>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/goods/VTGoodsService.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTPaymentChoice.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/service/VTGlobalService.h"

using namespace rg;

namespace {

constexpr const char* kScreen = "VTGoodsPurchaseViewController";

// A null value gives nullopt rather than a string, so a cleared key leaves the optional empty.
std::optional<std::string> textOf(const Value& v) {
  if (v.isNull()) return std::nullopt;
  return v.asString();
}

// Maps a config paymentMethod code to the integer codes this screen uses; any other code, or none
// at all, gives 0.
int paymentMethodFromCode(const std::string& code) {
  if (code == "ALI") return 1;
  if (code == "MBC") return 3;
  if (code == "CASH") return 4;
  if (code == "VOU") return 5;
  return 0;
}

// Returns the text content of the named child, or an empty string when the element or that child
// is missing; here it reads the card's cardFacadeCd.
std::string childText(const VTXMLElementPtr& e, const std::string& name) {
  if (!e) return "";
  return e->valueForKeyPath(name + ".text.#content").text().value_or("");
}

// A price as the service writes it, read as a decimal number; nothing when it names no amount.
std::optional<int64_t> centsOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto m = VTMoney::fromAmountText(*text);
  return m ? std::optional<int64_t>(m->cents()) : std::nullopt;
}

std::string formatCents(int64_t cents) { return VTMoney::fromCents(cents).decimalText(); }

// Callers dereference the result, so each cell must carry a Label at every tag they ask for.
std::shared_ptr<Label> labelIn(const std::shared_ptr<TableViewCell>& cell, int tag) {
  return std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag));
}

}  // namespace

// Each key is copied in from the segue's parameters; cinemaConfig keeps both the raw Value and the
// document read from it.
VTGoodsPurchaseViewController::VTGoodsPurchaseViewController() {
  defineProperty("cinemaId", [this](const Value& v) { cinemaId_ = textOf(v); });
  defineProperty("cinemaLinkId", [this](const Value& v) { cinemaLinkId_ = textOf(v); });
  defineProperty("cinemaName", [this](const Value& v) { cinemaName_ = textOf(v); });
  defineProperty("cinemaConfig", [this](const Value& v) {
    cinemaConfigValue_ = v;
    cinemaConfig_ = v.asObject<VTXMLDocument>();
  });
  defineProperty("goods", [this](const Value& v) { goods_ = v.asObject<VTGoodsClassList>(); });
  defineProperty("goodsNums",
                 [this](const Value& v) { goodsNums_ = v.asObject<VTGoodsCountLists>(); });
}

// Drops any observers still registered for this controller, as viewDidDisappear also does.
VTGoodsPurchaseViewController::~VTGoodsPurchaseViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTGoodsPurchaseViewController::loadView() {
  VTBaseViewController::loadView();
  // Buttons and row steppers capture a weak pointer, so a tap that arrives after the controller is
  // gone does nothing.
  v_ = VTGoodsPurchaseViews::build(*view());
  setScrollView(v_.scroll);
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  v_.paymentMethodButton->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onPaymentMethod();
      },
      ControlEventTouchUpInside);
  v_.confirm->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onConfirm();
      },
      ControlEventTouchUpInside);
  // The plus and minus controls report their own cell, and the row is looked up through
  // indexPathForCell at tap time. A reused cell therefore acts on the row it shows now, and a cell
  // no longer in the table does nothing.
  v_.purchasesTable->registerCell("ticket_price_cell", [weak](const std::string& id) {
    return VTGoodsPurchaseViews::lineCell(id, [weak](TableViewCell& cell, bool up) {
      auto self = weak.lock();
      if (!self) return;
      if (auto ip = self->v_.purchasesTable->indexPathForCell(&cell))
        up ? self->onPlus(*ip) : self->onMinus(*ip);
    });
  });
}

void VTGoodsPurchaseViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // copies the segue's parameters
  // Both payment paths get this controller as their VTGoodsCheckoutHost; the confirm flow and the
  // forwarding methods below need them to exist.
  auto host = std::static_pointer_cast<VTGoodsCheckoutHost>(as<VTGoodsPurchaseViewController>());
  walletPath_ = std::make_shared<VTGoodsWalletPath>(host);
  cardPath_ = std::make_shared<VTGoodsCardPath>(host);
  setTitle("卖品清单");
  v_.purchasesTable->setDataSource(as<TableViewDataSource>());
  v_.purchasesTable->setTableDelegate(as<TableViewDelegate>());

  // The lines: every count above 0, class by class.
  if (goods_ && goodsNums_) {
    // Classes and items beyond the shorter of each pair of lists are skipped. Example: counts
    // {0,2} for items {A,B} and {1} for {C} give purchases_ {B,C} and purchaseNums_ {2,1}.
    for (size_t i = 0; i < goodsNums_->size() && i < goods_->size(); ++i) {
      const auto& items = (*goods_)[i];
      const auto& counts = (*goodsNums_)[i];
      if (!items || !counts) continue;
      for (size_t j = 0; j < counts->size() && j < items->size(); ++j)
        if ((*counts)[j] > 0) {
          purchases_.push_back((*items)[j]);
          purchaseNums_.push_back((*counts)[j]);
        }
    }
  }
  // Codes are kept in config order with duplicates dropped, so an unrecognised method adds 0 only
  // once.
  if (cinemaConfig_)
    for (const auto& type : cinemaConfig_->valueForKeyPath("posTypes.posType[]")
                                .asList()
                                .value_or(VTXMLElementList{})) {
      const int code = paymentMethodFromCode(type->attributeForName("paymentMethod").value_or(""));
      if (std::find(buyPaymentTypes_.begin(), buyPaymentTypes_.end(), code) ==
          buyPaymentTypes_.end())
        buyPaymentTypes_.push_back(code);
    }
  // When card payment (3) is offered, the method waits for the card list, which
  // autoSelectedPayment picks from. Otherwise the first offered code is chosen at once; with
  // nothing offered, no method is set.
  if (std::find(buyPaymentTypes_.begin(), buyPaymentTypes_.end(), 3) != buyPaymentTypes_.end())
    loadMemberCards();
  else if (!buyPaymentTypes_.empty())
    methodCode_ = buyPaymentTypes_.front();

  auto controls = std::make_shared<KeyboardControls>();
  controls->setFields({v_.phoneNumTextField});
  controls->setDelegate(as<KeyboardControlsDelegate>());
  setKeyboardControls(controls);
  v_.phoneNumTextField->setDelegate(as<TextFieldDelegate>());
  sendingMsgTimes_ = 0;
  // When config allows texts, the field is prefilled with the user's mobile number; otherwise its
  // whole input view is hidden. sendMessage checks the same rule again.
  if (VTGlobal::allowSendingMessage(cinemaConfig_, 3))
    v_.phoneNumTextField->setText(VTUser::sharedUser()->userMobileNum().value_or(""));
  else
    v_.phoneNumInputView->setHidden(true);
}

void VTGoodsPurchaseViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kScreen);
}

void VTGoodsPurchaseViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Runs on every appearance, so coming back from the payment picker redraws the method, lines and
  // total; observers registered here are removed in viewDidDisappear.
  setUpPaymentMethod();
  reloadPurchasesTableData();
  setUpTotalView();
  registerForKeyboardNotifications();
}

void VTGoodsPurchaseViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kScreen);
}

void VTGoodsPurchaseViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
  if (walletPath_) walletPath_->stopObserving();
}

// ---- method ------------------------------------------------------------------------------------

void VTGoodsPurchaseViewController::setPaymentMethodCode(std::optional<int> code) {
  // Setting a code clears the card and the card setter clears the code, so at most one is set;
  // nullopt clears both.
  methodCode_ = code;
  methodCard_.reset();
}

void VTGoodsPurchaseViewController::setPaymentMethodCard(const VTXMLElementPtr& card) {
  methodCard_ = card;
  methodCode_.reset();
}

// The text is empty when nothing is chosen or the code has no name here, such as 0 or 3; a card
// shows only its tail through VTString::cardTail.
void VTGoodsPurchaseViewController::setUpPaymentMethod() {
  std::string text;
  if (methodCard_) {
    text = "会员卡支付-尾号" + VTString::cardTail(childText(methodCard_, "cardFacadeCd"));
  } else if (methodCode_) {
    switch (*methodCode_) {
      case 1:
        text = "支付宝安全支付";
        break;
      case 2:
        text = "支付宝网页支付";
        break;
      case 4:
        text = "现金支付";
        break;
      case 5:
        text = "券支付";
        break;
      default:
        break;
    }
  }
  v_.paymentMethodLabel->setText(text);
}

void VTGoodsPurchaseViewController::loadMemberCards() {
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  // The search key is the user name and the cinema link id joined by a semicolon. On failure, the
  // alert's retry calls this method again. On success, the list replaces memberCards_ before a
  // method is picked.
  VTMemberCardService::phoneUserCardRelationMatchListWithSearchKey(
      "N;C", VTUser::sharedUser()->userName().value_or("") + ";" + cinemaLinkId_.value_or(""),
      [weak](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (error || !doc) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error(kRGWebServiceErrorDomain, -1, "会员卡读取失败"), nullptr,
              [weak] {
                if (auto s = weak.lock()) s->loadMemberCards();
              });
          return;
        }
        self->memberCards_ =
            doc->valueForKeyPath("cardRelation[]").asList().value_or(VTXMLElementList{});
        self->autoSelectedPayment();
        self->setUpPaymentMethod();
      });
}

// Prefers a member card when code 3 is offered and cards exist, then code 1, then the first
// offered code other than 3; that last step runs only if nothing is chosen yet. Example: {3,1}
// with no cards picks 1; {4,3} with no cards picks 4.
void VTGoodsPurchaseViewController::autoSelectedPayment() {
  auto offered = [this](int code) {
    return std::find(buyPaymentTypes_.begin(), buyPaymentTypes_.end(), code) !=
           buyPaymentTypes_.end();
  };
  if (offered(3) && !memberCards_.empty()) {
    VTXMLElementPtr chosen;
    // A card whose facade number matches the last one used wins; otherwise the first card is
    // chosen.
    if (auto last = VTGlobal::lastMemberCard())
      for (const auto& card : memberCards_)
        if (childText(card, "cardFacadeCd") == *last) chosen = card;  // the last such card wins
    setPaymentMethodCard(chosen ? chosen : memberCards_.front());
    loadPosGoodsDiscountPrice();
    return;
  }
  if (offered(1)) {
    setPaymentMethodCode(1);
    return;
  }
  if (!methodCode_ && !methodCard_)
    for (int code : buyPaymentTypes_)
      if (code != 3) {
        setPaymentMethodCode(code);
        break;
      }
}

void VTGoodsPurchaseViewController::onPaymentMethod() {
  // If the storyboard, the picker or the navigation controller is missing, the tap does nothing.
  auto board = Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto picker =
      board ? board->instantiateViewControllerWithIdentifier("VTPaymentMethodViewController")
            : nullptr;
  auto nav = navigationControllerPtr();
  if (!picker || !nav) return;
  picker->setValueForKey("cinemaLinkId", cinemaLinkId_ ? Value(*cinemaLinkId_) : Value());
  // Applying for a card is allowed only when the config's memberCardPermission create text is
  // exactly Y.
  const bool allowApply =
      cinemaConfig_ &&
      cinemaConfig_->valueForKeyPath("memberCardPermission.create.text.#content").text() == "Y";
  picker->setValueForKey("isAllowApplyCard", Value(allowApply));
  picker->setValueForKey("showBookMethodTab", Value(false));
  picker->setValueForKey("memberCards", VTPaymentChoice::valueFromCards(memberCards_));
  picker->setValueForKey("select", methodCard_   ? Value::object(methodCard_)
                                   : methodCode_ ? Value(*methodCode_)
                                                 : Value());
  picker->setValueForKey("bookingMethod", Value(0));
  picker->setValueForKey("memberCardFlag", Value(methodCard_ != nullptr));
  ValueArray types;
  for (int code : buyPaymentTypes_) types.emplace_back(code);
  picker->setValueForKey("buyPaymentTypes", Value(types));
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  // The picker gets this callback by key. A card choice reloads discount prices. A code choice
  // drops them and bumps discountRequest_, so an answer still in flight for the earlier card is
  // ignored.
  auto closure = std::make_shared<VTPaymentMethodViewController::DidSelectMethod>(
      [weak](const Value& choice, const VTXMLElementList& cards, int32_t) {
        auto self = weak.lock();
        if (!self) return;
        self->memberCards_ = cards;
        if (auto card = VTPaymentChoice::card(choice)) {
          self->setPaymentMethodCard(card);
          self->loadPosGoodsDiscountPrice();
        } else {
          self->setPaymentMethodCode(static_cast<int>(choice.asInt()));
          self->posHoldPrice_.reset();
          ++self->discountRequest_;
          self->setUpTotalView();
          self->v_.purchasesTable->reloadData();
        }
      });
  picker->setValueForKey("didSelectMethod", Value::object(closure));
  nav->pushViewController(picker, true);
}

void VTGoodsPurchaseViewController::loadPosGoodsDiscountPrice() {
  // Only while a card is the method: a retry after the method was cleared asks nothing.
  if (!methodCard_) return;
  showLoadingWithText("加载折扣信息...");
  // Each request takes the next number; its answer is applied only if no later request or code
  // choice has moved discountRequest_ on.
  const uint64_t request = ++discountRequest_;
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  // Asks for the card's prices for all lines at once, with their ids joined by |.
  VTGoodsService::qryPosGoodsDiscountWithCardFacadeCd(
      childText(methodCard_, "cardFacadeCd"), cinemaId_, cinemaLinkId_, makeUpGoodsInfoString("id"),
      [weak, request](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (request != self->discountRequest_) return;  // a later choice has asked again
        if (error || !doc) {
          self->failDiscount(error ? *error : Error(kRGWebServiceErrorDomain, -1, "折扣读取失败"));
          return;
        }
        // Prices are indexed by good id, and a later element with the same id replaces an earlier
        // one. An empty answer clears the map, so sell prices apply.
        std::map<std::string, VTXMLElementPtr> prices;
        for (const auto& g :
             doc->valueForKeyPath("goods.good[]").asList().value_or(VTXMLElementList{}))
          prices[g->attributeForName("id").value_or("")] = g;
        if (prices.empty())
          self->posHoldPrice_.reset();
        else
          self->posHoldPrice_ = std::move(prices);
        self->setUpTotalView();
        self->v_.purchasesTable->reloadData();
      });
}

void VTGoodsPurchaseViewController::failDiscount(const Error& error) {
  // The card is kept only for the retry; the method and discount prices are cleared and redrawn,
  // so the screen shows sell prices and no method until then.
  auto card = methodCard_;
  posHoldPrice_.reset();
  setPaymentMethodCode(std::nullopt);
  setUpPaymentMethod();
  setUpTotalView();
  v_.purchasesTable->reloadData();
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  // The retry asks again for the card that failed, which becomes the method once more.
  VTAlertView::showVTAlertViewWithError(error, nullptr, [weak, card] {
    auto self = weak.lock();
    if (!self || !card) return;
    self->setPaymentMethodCard(card);
    self->setUpPaymentMethod();
    self->loadPosGoodsDiscountPrice();
  });
}

// ---- lines and total ---------------------------------------------------------------------------

std::optional<std::string> VTGoodsPurchaseViewController::unitPriceText(size_t i) const {
  // Requires i < purchases_.size(). A line uses its discountPrice when the discount map has its
  // id, else its sellPrice; either may be missing, which unreadablePrice then refuses.
  const auto& line = purchases_[i];
  if (posHoldPrice_) {
    auto it = posHoldPrice_->find(line->attributeForName("id").value_or(""));
    if (it != posHoldPrice_->end()) return it->second->attributeForName("discountPrice");
  }
  return line->attributeForName("sellPrice");
}

// Returns a message naming the first line whose price text does not parse, or the refusal when the
// checked sum overflows; nullopt means calTotal is exact.
std::optional<std::string> VTGoodsPurchaseViewController::unreadablePrice() const {
  for (size_t i = 0; i < purchases_.size(); ++i) {
    auto text = unitPriceText(i);
    if (!centsOf(text))
      return "商品“" + purchases_[i]->attributeForName("name").value_or("") + "”的价格“" +
             text.value_or("") + "”无法识别，暂不能结算！";
  }
  if (!heldTotal()) return std::string(kVTTotalTooLargeRefusal);
  return std::nullopt;
}

// Each cents-times-count product and the running sum are checked; an unreadable price or an
// overflow turns the total into nullopt, which also stops the loop. Example: 12.50 × 2 and 3.00 ×
// 1 give 2500 + 300 = 2800 cents.
std::optional<int64_t> VTGoodsPurchaseViewController::heldTotal() const {
  std::optional<int64_t> total = 0;
  for (size_t i = 0; i < purchases_.size() && total; ++i) {
    auto price = centsOf(unitPriceText(i));
    auto line = price ? VTCheckedProduct(*price, purchaseNums_[i]) : std::nullopt;
    total = line ? VTCheckedSum(*total, *line) : std::nullopt;
  }
  return total;
}

// Gives 0 for an unreadable or overflowing total; onConfirm checks unreadablePrice before
// createGoodsOrder reads this.
int64_t VTGoodsPurchaseViewController::calTotal() const { return heldTotal().value_or(0); }

void VTGoodsPurchaseViewController::setUpTotalView() {
  v_.totalTitle->setText("应付总额：");
  // No total from a price that names no amount: a sum without it would be wrong.
  v_.totalLabel->setText(unreadablePrice() ? "价格有误" : "￥" + formatCents(calTotal()));
}

void VTGoodsPurchaseViewController::reloadPurchasesTableData() {
  // Example: 3 lines give 3 × kLineHeight + kBlockHead. The layout animates while the table
  // reloads at once.
  const double blockHeight =
      VTGoodsPurchaseViews::kLineHeight * static_cast<double>(purchases_.size()) +
      VTGoodsPurchaseViews::kBlockHead;
  View::animate(0.3, [this, blockHeight] { v_.fitLines(blockHeight); });
  v_.purchasesTable->reloadData();
}

// Writes the current counts back into goodsNums_, touching only entries that were above 0. Lines
// are matched by pointer, so the entry of a deleted line becomes 0.
void VTGoodsPurchaseViewController::syncGoodsNums() {
  if (!goods_ || !goodsNums_) return;
  for (size_t i = 0; i < goodsNums_->size() && i < goods_->size(); ++i) {
    const auto& items = (*goods_)[i];
    auto& counts = (*goodsNums_)[i];
    if (!items || !counts) continue;
    for (size_t j = 0; j < counts->size() && j < items->size(); ++j) {
      if ((*counts)[j] <= 0) continue;
      int64_t now = 0;
      for (size_t k = 0; k < purchases_.size(); ++k)
        if (purchases_[k] == (*items)[j]) now = purchaseNums_[k];
      (*counts)[j] = now;
    }
  }
}

// Ids 7 and 9 give "7|9"; a line without the attribute leaves an empty field between separators.
std::string VTGoodsPurchaseViewController::makeUpGoodsInfoString(const std::string& key) const {
  std::string out;
  for (size_t i = 0; i < purchases_.size(); ++i)
    out += (i ? "|" : "") + purchases_[i]->attributeForName(key).value_or("");
  return out;
}

int VTGoodsPurchaseViewController::numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(purchases_.size());
}

std::shared_ptr<TableViewCell> VTGoodsPurchaseViewController::cellForRowAtIndexPath(
    TableView& t, const IndexPath& ip) {
  auto cell = t.dequeueReusableCellWithIdentifier("ticket_price_cell");
  // Assumes ip.row is within purchases_, since the row count comes from the same vector.
  const auto& line = purchases_[ip.row];
  labelIn(cell, 240)->setText(line->attributeForName("name").value_or(""));
  // The sell price is always shown. With a discount, label 245 shows the discount price and views
  // 245 and 246 are visible; otherwise both are hidden, so a reused cell shows no stale discount.
  labelIn(cell, 241)->setText(VTGoodsYuanText(line->attributeForName("sellPrice")));
  VTXMLElementPtr discount;
  if (posHoldPrice_) {
    auto it = posHoldPrice_->find(line->attributeForName("id").value_or(""));
    if (it != posHoldPrice_->end()) discount = it->second;
  }
  cell->contentView()->viewWithTag(245)->setHidden(!discount);
  cell->contentView()->viewWithTag(246)->setHidden(!discount);
  if (discount)
    labelIn(cell, 245)->setText(VTGoodsYuanText(discount->attributeForName("discountPrice")));
  labelIn(cell, 242)->setText(std::to_string(purchaseNums_[ip.row]));
  return cell;
}

void VTGoodsPurchaseViewController::didSelectRowAtIndexPath(TableView& t, const IndexPath& ip) {
  t.deselectRowAtIndexPath(ip, true);
}

// Going from 1 to 0 asks first. On confirm, the line is found again by pointer, because rows may
// have shifted while the alert was open, and removed from both vectors at the same index.
void VTGoodsPurchaseViewController::onMinus(const IndexPath& ip) {
  if (ip.row < 0 || ip.row >= static_cast<int>(purchaseNums_.size())) return;
  if (purchaseNums_[ip.row] <= 0) return;
  if (purchaseNums_[ip.row] - 1 <= 0) {
    std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
    auto line = purchases_[ip.row];
    VTAlertView::showVTAlertViewWithTitleCancelSure(
        "提示", "确认删除该商品！", nullptr, [weak, line] {
          auto self = weak.lock();
          if (!self) return;
          auto it = std::find(self->purchases_.begin(), self->purchases_.end(), line);
          if (it == self->purchases_.end()) return;
          const auto k = it - self->purchases_.begin();
          self->purchases_.erase(it);
          self->purchaseNums_.erase(self->purchaseNums_.begin() + k);
          self->reloadPurchasesTableData();
          self->setUpTotalView();
          self->syncGoodsNums();
        });
    return;
  }
  --purchaseNums_[ip.row];
  v_.purchasesTable->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
  setUpTotalView();
  syncGoodsNums();
}

void VTGoodsPurchaseViewController::onPlus(const IndexPath& ip) {
  if (ip.row < 0 || ip.row >= static_cast<int>(purchaseNums_.size())) return;
  // The count is capped at the stock read through VTGoodsIntegerOf; at the cap a message is shown
  // and nothing changes.
  if (purchaseNums_[ip.row] < VTGoodsIntegerOf(purchases_[ip.row]->attributeForName("stock"))) {
    ++purchaseNums_[ip.row];
    v_.purchasesTable->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
    setUpTotalView();
    syncGoodsNums();
  } else {
    showTitleText(std::nullopt, "库存量不足！");
  }
}

// ---- confirm -----------------------------------------------------------------------------------

void VTGoodsPurchaseViewController::onConfirm() {
  // A card hold whose answer was lost, here or at an earlier checkout of the account, may have
  // charged the card: another purchase could charge it twice, so confirming retries that hold
  // until its outcome is known; one that cannot be sent again is told of first.
  if (cardPath_ && !cardPath_->openHold()) {
    // Waits and Unsendable stop here with an alert; None and TakenUp fall through to the open-hold
    // check below.
    switch (cardPath_->takeUpKeptHold()) {
      case VTGoodsCardPath::KeptHold::Waits:
        confirmWaitingHold();
        return;
      case VTGoodsCardPath::KeptHold::Unsendable:
        confirmUnsendableHold();
        return;
      case VTGoodsCardPath::KeptHold::None:
      case VTGoodsCardPath::KeptHold::TakenUp:
        break;
    }
  }
  // An open hold is dealt with before any new order, even when the lines or the method have
  // changed since.
  if (cardPath_ && cardPath_->openHold()) {
    confirmOpenHold(cardPath_->openHold());
    return;
  }
  if (purchases_.empty()) {
    showTitleText(std::nullopt, "请选择商品！");
    return;
  }
  if (!methodCard_ && !methodCode_) {
    showTitleText(std::nullopt, "请选择购票方式！");
    return;
  }
  if (auto refused = unreadablePrice()) {
    VTAlertView::showVTAlertViewWithTitleButton("提示", *refused, "确定", nullptr);
    return;
  }
  // Back is hidden while the token is fetched; the failure alert's retry runs onConfirm from the
  // top, hold checks included.
  view()->endEditing(true);
  showLoadingWithText(std::nullopt);
  hideBackButton();
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  VTGoodsService::getTokenWitHandler([weak](auto, std::shared_ptr<VTXMLDocument> doc,
                                            OptError error) {
    auto self = weak.lock();
    if (!self) return;
    self->hideLoadingText();
    self->showBackButton();
    if (error || !doc) {
      VTAlertView::showVTAlertViewWithError(
          error ? *error : Error(kRGWebServiceErrorDomain, -1, "令牌读取失败"), nullptr, [weak] {
            if (auto s = weak.lock()) s->onConfirm();
          });
      return;
    }
    // The token may be absent; the order is built from the screen as it stands when the answer
    // arrives, then paid by the chosen method.
    self->token_ = doc->valueForKeyPath("card.token.text.#content").text();
    self->createGoodsOrder();
    self->confirmWithMethod();
  });
}

// A card sets paymentMethod 3 and code 1 sets 1 before handing off to a path; codes 4 and 5 only
// show a message, and any other code does nothing.
void VTGoodsPurchaseViewController::confirmWithMethod() {
  if (methodCard_) {
    goodsOrder_->paymentMethod = 3;
    payingByMemeberCard();
  } else if (methodCode_ == 1) {
    goodsOrder_->paymentMethod = 1;
    payingByAlipay();
  } else if (methodCode_ == 4 || methodCode_ == 5) {
    showTitleText(std::nullopt, "暂不支持该购票方式！");
  }
}

void VTGoodsPurchaseViewController::confirmOpenHold(const VTGoodsOrderPtr& order) {
  view()->endEditing(true);
  goodsOrder_ = order;  // the paid screen and its text message are of that order
  // A hold from this checkout that still matches the screen is retried at once; otherwise the
  // alert states what the hold holds, and the retry runs on its button.
  if (!cardPath_->openHoldIsEarlier() && showsOrder(*order)) {
    cardPath_->retryOpenHold();
    return;
  }
  // Changed since, or left at an earlier checkout: the retry must still be the hold as it was
  // sent, so the customer is told.
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  const std::string notice = "上次的会员卡支付结果未知。为免重复扣款，将按上次的订单" +
                             VTGoodsHoldFacts::of(*order).said() + "重试，之后所做的修改不计入。";
  VTAlertView::showVTAlertViewWithTitle("提示", notice, nullptr, [weak] {
    if (auto self = weak.lock()) self->cardPath_->retryOpenHold();
  });
}

void VTGoodsPurchaseViewController::confirmWaitingHold() {
  const auto facts = cardPath_->waitingHold();
  // Returns silently when the path has no waiting hold to describe.
  if (!facts) return;
  view()->endEditing(true);
  // Nothing is sent: neither that hold, which cannot be looked for now, nor a purchase anew.
  VTAlertView::showVTAlertViewWithTitleButton(
      "提示",
      "上次的会员卡支付" + facts->said() +
          "尚待确认。本机现在无法保存支付记录，待本机可以保存记录后将先确认这笔支付，不会重复扣款；"
          "在此之前暂不能购买卖品。",
      "返回", nullptr);
}

void VTGoodsPurchaseViewController::confirmUnsendableHold() {
  const auto hold = cardPath_->unsendableHold();
  if (!hold) return;
  view()->endEditing(true);
  // The message includes the server's refusal when the path recorded one.
  const std::string why = hold->refusal ? "，按上次的订单重试确认被拒绝（" + *hold->refusal + "）。"
                                        : "，但无法按上次的订单重试确认。";
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  VTAlertView::showVTAlertViewWithTitleBackCustom(
      "提示",
      "上次的会员卡支付结果未知，可能已扣款" + hold->facts.said() + why +
          "继续购买将重新下单扣款，可先到用户订单中查看。",
      "返回", nullptr, "继续购买", [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Continuing goes on only if the path lets the hold go; onConfirm then runs again and can
        // create a new order.
        if (self->cardPath_->letGoUnsendableHold()) self->onConfirm();
      });
}

// True only when the method card's facade number, every count and every line id equal the order's,
// in the same order.
bool VTGoodsPurchaseViewController::showsOrder(const VTGoodsOrder& order) const {
  if (!methodCard_ || childText(methodCard_, "cardFacadeCd") != order.memberCardFacadeCd)
    return false;
  if (order.purchaseNums != purchaseNums_ || order.purchases.size() != purchases_.size())
    return false;
  for (size_t i = 0; i < purchases_.size(); ++i)
    if (!order.purchases[i] ||
        order.purchases[i]->identifier != purchases_[i]->attributeForName("id"))
      return false;
  return true;
}

void VTGoodsPurchaseViewController::createGoodsOrder() {
  // Takes a snapshot of the screen: lines converted through VTGoods::goodsWithGoodsData, counts
  // copied, the total in cents from calTotal and the token just fetched.
  auto o = std::make_shared<VTGoodsOrder>();
  o->cinemaId = cinemaId_;
  o->cinemaLinkId = cinemaLinkId_;
  o->cinemaName = cinemaName_;
  o->createAt = dates::now();
  o->phoneNo = v_.phoneNumTextField->text();
  o->phoneUserName = VTUser::sharedUser()->userName();
  for (const auto& line : purchases_) o->purchases.push_back(VTGoods::goodsWithGoodsData(line));
  o->purchaseNums = purchaseNums_;
  o->status = VTGoodsOrderStatusCreated;
  o->totalPrice = calTotal();
  o->token = token_;
  goodsOrder_ = o;
}

// ---- payment paths -----------------------------------------------------------------------------

void VTGoodsPurchaseViewController::checkoutBusy(bool on, const std::optional<std::string>& text) {
  if (on) {
    showLoadingWithText(text);
    hideBackButton();
  } else {
    hideLoadingText();
    showBackButton();
  }
}

const std::optional<int64_t>& VTGoodsPurchaseViewController::paymentId() const {
  // The static empty values let these getters return references even before viewDidLoad has made
  // the paths.
  static const std::optional<int64_t> none;
  return walletPath_ ? walletPath_->paymentId() : none;
}

const std::shared_ptr<VTXMLDocument>& VTGoodsPurchaseViewController::cardDetail() const {
  static const std::shared_ptr<VTXMLDocument> none;
  return cardPath_ ? cardPath_->cardDetail() : none;
}

size_t VTGoodsPurchaseViewController::goodsClassCount() const {
  return goods_ ? goods_->size() : 0;
}

// Each of these forwarders requires viewDidLoad to have made the corresponding path.
void VTGoodsPurchaseViewController::payingByAlipay() { walletPath_->payingByAlipay(); }

void VTGoodsPurchaseViewController::alipayResult(const Notification& notification) {
  walletPath_->alipayResult(notification);
}

void VTGoodsPurchaseViewController::alipayPaymentWithResult(const VTAlipayPayReslut& result) {
  walletPath_->alipayPaymentWithResult(result);
}

void VTGoodsPurchaseViewController::queryPayment() { walletPath_->queryPayment(); }

void VTGoodsPurchaseViewController::payingByMemeberCard() { cardPath_->payingByMemeberCard(); }

void VTGoodsPurchaseViewController::onVerifyMember() { cardPath_->onVerifyMember(); }

void VTGoodsPurchaseViewController::loadMemberCardInfoWithHandler(std::function<void()> handler) {
  cardPath_->loadMemberCardInfoWithHandler(std::move(handler));
}

void VTGoodsPurchaseViewController::onConfirmMember() { cardPath_->onConfirmMember(); }

void VTGoodsPurchaseViewController::showMemberConfirm(const VTXMLElementPtr& card) {
  cardPath_->showMemberConfirm(card);
}

// ---- hand-over and the text message ------------------------------------------------------------

void VTGoodsPurchaseViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // Only the push_paid segue sends the message and passes on the card info and the cinema name,
  // preferring the order's own cinema name.
  if (segue.identifier != "push_paid" || !segue.destination) return;
  sendMessage();
  VTXMLElementPtr card;
  if (const auto& detail = cardDetail()) card = detail->valueForKeyPath("card").element();
  segue.destination->setValueForKey("memberCardInfo", Value::object(card));
  const auto& name = goodsOrder_ && goodsOrder_->cinemaName ? goodsOrder_->cinemaName : cinemaName_;
  segue.destination->setValueForKey("cinemaName", Value(name.value_or("")));
}

void VTGoodsPurchaseViewController::sendMessage() {
  if (!VTGlobal::allowSendingMessage(cinemaConfig_, 3)) return;
  // No message is sent when the config forbids it or the phone text fails VTString's validation.
  if (!VTString::validateStringEqualToValid(v_.phoneNumTextField->text())) return;
  sendMessageOnce();
}

void VTGoodsPurchaseViewController::sendMessageOnce() {
  // The paid order's own cinema: a hold kept from a checkout at another cinema is collected there.
  auto order = goodsOrder_;
  // The order's link id and name win when set; this screen's values are the fallback.
  const auto& linkId = order && order->cinemaLinkId ? order->cinemaLinkId : cinemaLinkId_;
  const auto& name = order && order->cinemaName ? order->cinemaName : cinemaName_;
  std::string phone = v_.phoneNumTextField->text();
  // Only a leading +86 is stripped; any other prefix is sent as typed.
  if (phone.rfind("+86", 0) == 0) phone = phone.substr(3);
  VTParameters p;
  p["cinemaLinkId"] = linkId.value_or("");
  p["phoneNo"] = phone;
  p["content"] = "您已成功购买" + name.value_or("") + "的卖品，您的订单号为：" +
                 (order ? order->identifier.value_or("") : "") + "， 取货密码为：" +
                 (order ? order->pass.value_or("") : "") + "，请您准时到场取货!";
  p["invokeType"] = "fixPos";
  p["specialIdentity"] = order ? order->identifier.value_or("") : "";
  p["system"] = "手机调用";
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  VTGlobalService::sendMessageWithParameters(
      p, [weak](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // Success means a result of "0". The first failure retries once and sets sendingMsgTimes_
        // to 1, after which failures stop; the counter is reset only in viewDidLoad.
        const bool sent = !error && doc && doc->valueForKeyPath("^result").text() == "0";
        if (sent || self->sendingMsgTimes_ != 0) return;
        self->sendingMsgTimes_ = 1;
        self->sendMessageOnce();
      });
}
