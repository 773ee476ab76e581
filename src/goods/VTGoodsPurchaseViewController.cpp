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
#include "src/payment/AlipayTools.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/payment/VTPaymentChoice.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/service/VTGlobalService.h"

using namespace rg;

namespace {

constexpr const char* kScreen = "VTGoodsPurchaseViewController";
constexpr double kLineHeight = 45, kBlockHead = 33;

std::optional<std::string> textOf(const Value& v) {
  if (v.isNull()) return std::nullopt;
  return v.asString();
}

int paymentMethodFromCode(const std::string& code) {
  if (code == "ALI") return 1;
  if (code == "MBC") return 3;
  if (code == "CASH") return 4;
  if (code == "VOU") return 5;
  return 0;
}

std::string childText(const VTXMLElementPtr& e, const std::string& name) {
  if (!e) return "";
  return e->valueForKeyPath(name + ".text.#content").text().value_or("");
}

// A price as the service writes it, read as a decimal number; nothing when it names no amount.
std::optional<int64_t> centsOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto m = VTMoney::fromDecimalNumberText(*text);
  return m ? std::optional<int64_t>(m->cents()) : std::nullopt;
}

std::string formatCents(int64_t cents) { return VTMoney::fromCents(cents).decimalText(); }

std::shared_ptr<Label> labelIn(const std::shared_ptr<TableViewCell>& cell, int tag) {
  return std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag));
}

}  // namespace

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

VTGoodsPurchaseViewController::~VTGoodsPurchaseViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTGoodsPurchaseViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const double h = view()->bounds().size.height;
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();

  scroll_ = std::make_shared<ScrollView>(Rect{0, 64, 320, h - 64 - 54});
  scroll_->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  view()->addSubview(scroll_);
  setScrollView(scroll_);

  // The method row.
  auto methodRow = std::make_shared<View>(Rect{10, 10, 300, 44});
  methodRow->setBackgroundColor(Color::rgb(40, 42, 50));
  methodRow->layer().cornerRadius = 4;
  auto caption = std::make_shared<Label>(Rect{10, 0, 80, 44});
  caption->setText("支付方式");
  caption->setTextColor(Color::rgb(141, 141, 141));
  caption->setFont(Font::systemFont(14));
  methodRow->addSubview(caption);
  paymentMethodLabel_ = std::make_shared<Label>(Rect{90, 0, 180, 44});
  paymentMethodLabel_->setTextColor(Color::white());
  paymentMethodLabel_->setFont(Font::systemFont(14));
  methodRow->addSubview(paymentMethodLabel_);
  auto chevron = std::make_shared<Label>(Rect{275, 0, 20, 44});
  chevron->setText("›");
  chevron->setTextColor(Color::rgb(141, 141, 141));
  chevron->setFont(Font::systemFont(20));
  methodRow->addSubview(chevron);
  paymentMethodButton_ = std::make_shared<Button>(Rect{0, 0, 300, 44});
  paymentMethodButton_->setAccessibilityIdentifier("paymentMethodButton");
  paymentMethodButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onPaymentMethod();
      },
      ControlEventTouchUpInside);
  methodRow->addSubview(paymentMethodButton_);
  scroll_->addSubview(methodRow);

  // The lines block: a heading row, then one 45-point row per line.
  purchasesView_ = std::make_shared<View>(Rect{10, 64, 300, kBlockHead});
  purchasesView_->setBackgroundColor(Color::rgb(40, 42, 50));
  purchasesView_->layer().cornerRadius = 4;
  purchasesView_->setClipsToBounds(true);
  const std::pair<const char*, double> heads[] = {{"商品", 10}, {"单价", 125}, {"数量", 225}};
  for (auto& [text, x] : heads) {
    auto l = std::make_shared<Label>(Rect{x, 0, 80, kBlockHead});
    l->setText(text);
    l->setTextColor(Color::rgb(141, 141, 141));
    l->setFont(Font::systemFont(12));
    purchasesView_->addSubview(l);
  }
  purchasesTable_ = std::make_shared<TableView>(Rect{0, kBlockHead, 300, 0});
  purchasesTable_->setAutoresizingMask(AutoresizingFlexibleHeight);
  purchasesTable_->setBackgroundColor(Color::clear());
  purchasesTable_->setRowHeight(kLineHeight);
  purchasesTable_->setScrollEnabled(false);
  purchasesTable_->setSeparatorColor(Color::rgb(60, 62, 70));
  purchasesTable_->registerCell("ticket_price_cell", [weak](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto name = std::make_shared<Label>(Rect{10, 0, 110, kLineHeight});
    name->setTag(240);
    name->setTextColor(Color::white());
    name->setFont(Font::systemFont(14));
    name->setAdjustsFontSizeToFitWidth(true);
    auto price = std::make_shared<Label>(Rect{125, 4, 70, 20});
    price->setTag(241);
    price->setTextColor(Color::rgb(200, 200, 200));
    price->setFont(Font::systemFont(13));
    auto strike = std::make_shared<View>(Rect{125, 14, 50, 1});  // the sell price struck through
    strike->setTag(246);
    strike->setBackgroundColor(Color::rgb(200, 200, 200));
    auto discount = std::make_shared<Label>(Rect{125, 23, 70, 20});
    discount->setTag(245);
    discount->setTextColor(Color::rgb(254, 132, 16));
    discount->setFont(Font::systemFont(13));
    auto minus = std::make_shared<Button>(Rect{200, 8, 28, 28});
    minus->setTag(243);
    auto count = std::make_shared<Label>(Rect{228, 8, 36, 28});
    count->setTag(242);
    count->setTextAlignment(TextAlignment::Center);
    count->setTextColor(Color::white());
    count->setFont(Font::boldSystemFont(14));
    auto plus = std::make_shared<Button>(Rect{264, 8, 28, 28});
    plus->setTag(244);
    for (auto& [b, title] : {std::pair{minus, "－"}, std::pair{plus, "＋"}}) {
      b->setTitle(std::string(title));
      b->setTitleColor(Color::white());
      b->setBackgroundColor(Color::rgb(70, 72, 82));
      b->layer().cornerRadius = 14;
    }
    std::weak_ptr<TableViewCell> weakCell = cell;
    auto act = [weak, weakCell](bool up) {
      auto self = weak.lock();
      auto c = weakCell.lock();
      if (!self || !c) return;
      if (auto ip = self->purchasesTable_->indexPathForCell(c.get()))
        up ? self->onPlus(*ip) : self->onMinus(*ip);
    };
    minus->addTarget(
        cell.get(), [act](const std::shared_ptr<Control>&) { act(false); },
        ControlEventTouchUpInside);
    plus->addTarget(
        cell.get(), [act](const std::shared_ptr<Control>&) { act(true); },
        ControlEventTouchUpInside);
    for (ViewPtr v :
         std::initializer_list<ViewPtr>{name, price, strike, discount, minus, count, plus})
      cell->contentView()->addSubview(v);
    return cell;
  });
  purchasesView_->addSubview(purchasesTable_);
  scroll_->addSubview(purchasesView_);

  // The mobile number row.
  phoneNumInputView_ = std::make_shared<View>(Rect{10, 64 + kBlockHead + 5, 300, 44});
  phoneNumInputView_->setBackgroundColor(Color::rgb(40, 42, 50));
  phoneNumInputView_->layer().cornerRadius = 4;
  auto phoneCaption = std::make_shared<Label>(Rect{10, 0, 80, 44});
  phoneCaption->setText("手机号码");
  phoneCaption->setTextColor(Color::rgb(141, 141, 141));
  phoneCaption->setFont(Font::systemFont(14));
  phoneNumInputView_->addSubview(phoneCaption);
  phoneNumTextField_ = std::make_shared<TextField>(Rect{90, 0, 200, 44});
  phoneNumTextField_->setPlaceholder(std::string("接收取货短信的手机号码"));
  phoneNumTextField_->setKeyboardType(KeyboardType::PhonePad);
  phoneNumTextField_->setTextColor(Color::white());
  phoneNumTextField_->setFont(Font::systemFont(14));
  phoneNumInputView_->addSubview(phoneNumTextField_);
  scroll_->addSubview(phoneNumInputView_);

  // The total and confirm bar.
  auto bar = std::make_shared<View>(Rect{0, h - 54, 320, 54});
  bar->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  bar->setBackgroundColor(Color::rgb(34, 36, 44));
  totalTitle_ = std::make_shared<Label>(Rect{10, 0, 80, 54});
  totalTitle_->setTextColor(Color::rgb(200, 200, 200));
  totalTitle_->setFont(Font::systemFont(14));
  totalLabel_ = std::make_shared<Label>(Rect{85, 0, 110, 54});
  totalLabel_->setTextColor(Color::rgb(254, 132, 16));
  totalLabel_->setFont(Font::boldSystemFont(18));
  confirm_ = std::make_shared<Button>(Rect{200, 8, 110, 38});
  confirm_->setTitle(std::string("确认支付"));
  confirm_->setTitleColor(Color::white());
  confirm_->setBackgroundColor(Color::rgb(254, 132, 16));
  confirm_->layer().cornerRadius = 4;
  confirm_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onConfirm();
      },
      ControlEventTouchUpInside);
  for (ViewPtr v : std::initializer_list<ViewPtr>{totalTitle_, totalLabel_, confirm_})
    bar->addSubview(v);
  view()->addSubview(bar);
}

void VTGoodsPurchaseViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // copies the segue's parameters
  setTitle("卖品清单");
  purchasesTable_->setDataSource(as<TableViewDataSource>());
  purchasesTable_->setTableDelegate(as<TableViewDelegate>());

  // The lines: every count above 0, class by class.
  if (goods_ && goodsNums_) {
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
  if (cinemaConfig_)
    for (const auto& type : cinemaConfig_->valueForKeyPath("posTypes.posType[]")
                                .asList()
                                .value_or(VTXMLElementList{})) {
      const int code = paymentMethodFromCode(type->attributeForName("paymentMethod").value_or(""));
      if (std::find(buyPaymentTypes_.begin(), buyPaymentTypes_.end(), code) ==
          buyPaymentTypes_.end())
        buyPaymentTypes_.push_back(code);
    }
  if (std::find(buyPaymentTypes_.begin(), buyPaymentTypes_.end(), 3) != buyPaymentTypes_.end())
    loadMemberCards();
  else if (!buyPaymentTypes_.empty())
    methodCode_ = buyPaymentTypes_.front();

  auto controls = std::make_shared<KeyboardControls>();
  controls->setFields({phoneNumTextField_});
  controls->setDelegate(as<KeyboardControlsDelegate>());
  setKeyboardControls(controls);
  phoneNumTextField_->setDelegate(as<TextFieldDelegate>());
  sendingMsgTimes_ = 0;
  if (VTGlobal::allowSendingMessage(cinemaConfig_, 3))
    phoneNumTextField_->setText(VTUser::sharedUser()->userMobileNum().value_or(""));
  else
    phoneNumInputView_->setHidden(true);
}

void VTGoodsPurchaseViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kScreen);
}

void VTGoodsPurchaseViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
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
}

// ---- method ------------------------------------------------------------------------------------

void VTGoodsPurchaseViewController::setPaymentMethodCode(std::optional<int> code) {
  methodCode_ = code;
  methodCard_.reset();
}

void VTGoodsPurchaseViewController::setPaymentMethodCard(const VTXMLElementPtr& card) {
  methodCard_ = card;
  methodCode_.reset();
}

void VTGoodsPurchaseViewController::setUpPaymentMethod() {
  std::string text;
  if (methodCard_) {
    const std::string number = childText(methodCard_, "cardFacadeCd");
    // The last three characters of a number of four or more (card numbers are digits).
    const std::string tail = number.size() >= 4 ? number.substr(number.size() - 3) : number;
    text = "会员卡支付-尾号" + tail;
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
  paymentMethodLabel_->setText(text);
}

void VTGoodsPurchaseViewController::loadMemberCards() {
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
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

void VTGoodsPurchaseViewController::autoSelectedPayment() {
  auto offered = [this](int code) {
    return std::find(buyPaymentTypes_.begin(), buyPaymentTypes_.end(), code) !=
           buyPaymentTypes_.end();
  };
  if (offered(3) && !memberCards_.empty()) {
    VTXMLElementPtr chosen;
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
  auto board = Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto picker =
      board ? board->instantiateViewControllerWithIdentifier("VTPaymentMethodViewController")
            : nullptr;
  auto nav = navigationControllerPtr();
  if (!picker || !nav) return;
  picker->setValueForKey("cinemaLinkId", cinemaLinkId_ ? Value(*cinemaLinkId_) : Value());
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
  for (int code : buyPaymentTypes_) types.push_back(Value(code));
  picker->setValueForKey("buyPaymentTypes", Value(types));
  picker->setValueForKey("cinemaName", Value(cinemaName_.value_or("")));
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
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
          self->purchasesTable_->reloadData();
        }
      });
  picker->setValueForKey("didSelectMethod", Value::object(closure));
  nav->pushViewController(picker, true);
}

void VTGoodsPurchaseViewController::loadPosGoodsDiscountPrice() {
  // Only while a card is the method: a retry after the method was cleared asks nothing.
  if (!methodCard_) return;
  showLoadingWithText("加载折扣信息...");
  const uint64_t request = ++discountRequest_;
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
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
        std::map<std::string, VTXMLElementPtr> prices;
        for (const auto& g :
             doc->valueForKeyPath("goods.good[]").asList().value_or(VTXMLElementList{}))
          prices[g->attributeForName("id").value_or("")] = g;
        if (prices.empty())
          self->posHoldPrice_.reset();
        else
          self->posHoldPrice_ = std::move(prices);
        self->setUpTotalView();
        self->purchasesTable_->reloadData();
      });
}

void VTGoodsPurchaseViewController::failDiscount(const Error& error) {
  auto card = methodCard_;
  posHoldPrice_.reset();
  setPaymentMethodCode(std::nullopt);
  setUpPaymentMethod();
  setUpTotalView();
  purchasesTable_->reloadData();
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
  const auto& line = purchases_[i];
  if (posHoldPrice_) {
    auto it = posHoldPrice_->find(line->attributeForName("id").value_or(""));
    if (it != posHoldPrice_->end()) return it->second->attributeForName("discountPrice");
  }
  return line->attributeForName("sellPrice");
}

std::optional<std::string> VTGoodsPurchaseViewController::unreadablePrice() const {
  for (size_t i = 0; i < purchases_.size(); ++i) {
    auto text = unitPriceText(i);
    if (!centsOf(text))
      return "商品“" + purchases_[i]->attributeForName("name").value_or("") + "”的价格“" +
             text.value_or("") + "”无法识别，暂不能结算！";
  }
  return std::nullopt;
}

int64_t VTGoodsPurchaseViewController::calTotal() const {
  int64_t total = 0;
  for (size_t i = 0; i < purchases_.size(); ++i)
    total += purchaseNums_[i] * centsOf(unitPriceText(i)).value_or(0);
  return total;
}

void VTGoodsPurchaseViewController::setUpTotalView() {
  totalTitle_->setText("应付总额：");
  // No total from a price that names no amount: a sum without it would be wrong.
  totalLabel_->setText(unreadablePrice() ? "价格有误" : "￥" + formatCents(calTotal()));
}

void VTGoodsPurchaseViewController::reloadPurchasesTableData() {
  const double blockHeight = kLineHeight * static_cast<double>(purchases_.size()) + kBlockHead;
  View::animate(0.3, [this, blockHeight] {
    Rect block = purchasesView_->frame();
    block.size.height = blockHeight;
    purchasesView_->setFrame(block);
    Rect phone = phoneNumInputView_->frame();
    phone.origin.y = block.origin.y + block.size.height + 5;
    phoneNumInputView_->setFrame(phone);
    scroll_->setContentSize({scroll_->bounds().size.width, phone.origin.y + phone.size.height + 5});
  });
  purchasesTable_->reloadData();
}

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
  const auto& line = purchases_[ip.row];
  labelIn(cell, 240)->setText(line->attributeForName("name").value_or(""));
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
  purchasesTable_->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
  setUpTotalView();
  syncGoodsNums();
}

void VTGoodsPurchaseViewController::onPlus(const IndexPath& ip) {
  if (ip.row < 0 || ip.row >= static_cast<int>(purchaseNums_.size())) return;
  if (purchaseNums_[ip.row] < VTGoodsIntegerOf(purchases_[ip.row]->attributeForName("stock"))) {
    ++purchaseNums_[ip.row];
    purchasesTable_->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
    setUpTotalView();
    syncGoodsNums();
  } else {
    showTitleText(std::nullopt, "库存量不足！");
  }
}

// ---- confirm -----------------------------------------------------------------------------------

void VTGoodsPurchaseViewController::onConfirm() {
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
    self->token_ = doc->valueForKeyPath("card.token.text.#content").text();
    self->createGoodsOrder();
    self->confirmWithMethod();
  });
}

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

void VTGoodsPurchaseViewController::createGoodsOrder() {
  auto o = std::make_shared<VTGoodsOrder>();
  o->cinemaId = cinemaId_;
  o->cinemaLinkId = cinemaLinkId_;
  o->cinemaName = cinemaName_;
  o->createAt = dates::now();
  o->phoneNo = phoneNumTextField_->text();
  o->phoneUserName = VTUser::sharedUser()->userName();
  for (const auto& line : purchases_) o->purchases.push_back(VTGoods::goodsWithGoodsData(line));
  o->purchaseNums = purchaseNums_;
  o->status = VTGoodsOrderStatusCreated;
  o->totalPrice = calTotal();
  o->token = token_;
  goodsOrder_ = o;
}

// ---- the wallet path ---------------------------------------------------------------------------

void VTGoodsPurchaseViewController::payingByAlipay() {
  auto order = goodsOrder_;
  if (!order) return;
  const VTMoney total = VTMoney::fromCents(calTotal());
  VTParameters p;
  p["totalFee"] = total.decimalText();
  if (cinemaId_) p["cinemaId"] = *cinemaId_;
  if (cinemaLinkId_) p["cinemaLinkId"] = *cinemaLinkId_;
  if (auto name = VTUser::sharedUser()->userName()) p["phoneUserName"] = *name;
  p["goodsIdList"] = order->makeUpGoodsInfoString("identifier");
  p["goodsCountList"] = order->makeUpGoodsInfoString("count");
  p["goodsPriceList"] = order->makeUpGoodsInfoString("sellPrice");
  p["payment"] = "ALI";
  p["randKey"] = VTString::getRandKey();
  p["token"] = "";
  const std::string cinema = cinemaName_.value_or("");
  const std::string subject = cinema + "卖品";
  const std::string kinds = cinema + "卖品" + std::to_string(goods_ ? goods_->size() : 0) + "种";
  const std::string app = Bundle::main().infoValue("CFBundleDisplayName").asString() + " V" +
                          Bundle::main().infoValue("CFBundleShortVersionString").asString();
  const std::string description =
      kinds + ", 共" + total.decimalText() + "元！（来自IOS版的" + app + "）";
  showLoadingWithText("正在创建订单...");
  hideBackButton();
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  VTGoodsService::requestAlipayPaymentForFixPosOrderWithParameters(
      p, 4, 3, subject, description, total,
      [weak, order](std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        if (error) {
          // The missing-parameter warning has been shown already.
          if (error->domain == kVTGoodsServiceErrorDomain) return;
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            if (auto s = weak.lock()) s->payingByAlipay();
          });
          return;
        }
        if (!data || data->Result() != "0") {
          VTAlertView::showVTAlertViewWithTitle("提示", data ? data->Message().value_or("") : "",
                                                nullptr, nullptr);
          return;
        }
        self->showLoadingWithText("正在支付...");
        self->hideBackButton();
        int64_t id = 0;
        std::string requestString;
        if (auto detail = data->Detail()) {
          if (auto info = detail->ExternalOrderInfo()) id = info->Id_().value_or(0);
          requestString = detail->RequestString().value_or("");
        }
        self->paymentId_ = id;
        order->paymentId = id;
        order->status = VTGoodsOrderStatusPaymentCreated;
        order->persistence();
        NotificationCenter::defaultCenter().addObserver(
            self.get(), AlipayTools::kPaymentResultNotification, [weak](const Notification& n) {
              if (auto s = weak.lock()) s->alipayResult(n);
            });
        auto& prefs = Preferences::standard();
        prefs.setObject("alipaystatus", Value("alipaystatus_payment"));
        prefs.synchronize();
        AlipayTools::alipaySignStr(requestString);
      });
}

void VTGoodsPurchaseViewController::alipayResult(const Notification& notification) {
  NotificationCenter::defaultCenter().removeObserver(this, AlipayTools::kPaymentResultNotification);
  const Value& result = notification.object["alipayResult"];
  std::optional<ValueDict> dict;
  if (result.isDict()) dict = result.asDict();
  alipayPaymentWithResult(VTAlipayPayReslut(dict));
}

void VTGoodsPurchaseViewController::alipayPaymentWithResult(const VTAlipayPayReslut& result) {
  auto order = goodsOrder_;
  hideLoadingText();
  showBackButton();
  if (!order) return;
  if (!result.resultStatus) {
    order->status = VTGoodsOrderStatusWalletFailed;
    VTAlertView::showVTAlertViewWithTitle("提示", "支付失败", nullptr, nullptr);
  } else if (result.isPaid() || result.isUnknown()) {
    // Paid, or not known: the payment service decides through the query.
    order->status = VTGoodsOrderStatusWalletPaid;
    queryPayment();
  } else {
    order->status = VTGoodsOrderStatusWalletFailed;
    if (!result.isCancelled())
      VTAlertView::showVTAlertViewWithTitle("提示", result.memo.value_or(""), nullptr, nullptr);
  }
  order->persistence();
}

void VTGoodsPurchaseViewController::queryPayment() {
  showLoadingWithText("正在查询订单...");
  hideBackButton();
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  auto order = goodsOrder_;
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      paymentId_.value_or(0), VTPaymentQueryControlFixPosHold,
      [weak, order](bool paid, bool ask, bool pending, bool refund,
                    std::shared_ptr<VTXMLDocument> doc, VTAlipayReply reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        auto again = [weak] {
          if (auto s = weak.lock()) s->queryPayment();
        };
        auto leave = [weak] {
          if (auto s = weak.lock()) s->leaveToCatalogueOpener();
        };
        if (paid) {
          auto hold = doc ? doc->valueForKeyPath("holdDetail").element() : nullptr;
          if (!hold && doc && doc->rootElement() && doc->rootElement()->name() == "holdDetail")
            hold = doc->rootElement();
          if (order) {
            order->status = VTGoodsOrderStatusPaid;
            order->identifier = hold ? hold->attributeForName("id") : std::nullopt;
            order->pass = hold ? hold->attributeForName("pass") : std::nullopt;
            order->orderPaidAt = dates::now();
            order->persistence();
          }
          self->performSegue("push_paid", {{"holdDetail", Value::object(hold)}});
        } else if (ask && pending) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示",
              refund
                  ? "购买卖品失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！"
                  : "订单状态正在查询，请继续查询或稍后到用户订单中查询！",
              "稍后查询", leave, "继续查询", again);
        } else if (ask) {
          VTAlertView::showVTAlertViewWithTitleButton(
              "提示", reply.data ? reply.data->Message().value_or("") : "", "重试", again);
        } else if (reply.error) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", reply.error->description + "\n请重试或稍后到用户订单中查询订单！", "稍后查询",
              leave, "重试", again);
        }
      });
}

void VTGoodsPurchaseViewController::leaveToCatalogueOpener() {
  auto nav = navigationControllerPtr();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  if (stack.size() < 3)
    nav->popToRootViewControllerAnimated(true);
  else
    nav->popToViewController(stack[stack.size() - 3].get(), true);
}

// ---- the member-card path ----------------------------------------------------------------------

void VTGoodsPurchaseViewController::payingByMemeberCard() {
  if (!methodCard_) return;
  auto board = Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto verify = std::dynamic_pointer_cast<VTMemberVerifyViewController>(
      board ? board->instantiateViewControllerWithIdentifier("VTMemberVerifyViewController")
            : nullptr);
  if (!verify) return;
  memberVerifyController_ = verify;
  verify->setSourceViewController(shared_from_this());
  PopupPresenter::presentPopupViewController(verify, *this, {PopupAnimation::Fade});
  verify->cardNumLabel()->setText(childText(methodCard_, "cardFacadeCd"));
  verify->cinemaNameLabel()->setText(childText(methodCard_, "cinemaName"));
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  verify->confirmButton()->removeTarget(this);
  verify->confirmButton()->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onVerifyMember();
      },
      ControlEventTouchUpInside);
}

void VTGoodsPurchaseViewController::onVerifyMember() {
  auto verify =
      std::dynamic_pointer_cast<VTMemberVerifyViewController>(memberVerifyController_.lock());
  if (!verify) return;
  cardPass_ = verify->cardPassTextField()->text();
  verify->cardPassTextField()->resignFirstResponder();
  if (cardPass_->empty()) {
    showTitleText(std::nullopt, "请输入会员卡密码！");
    return;
  }
  PopupPresenter::dismissPopupViewController(*this, PopupAnimation::Fade);
  showLoadingWithText("正在校验...");
  hideBackButton();
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  RunLoop::main().postAfter(0.4, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loadMemberCardInfoWithHandler([weak] {
      if (auto s = weak.lock()) {
        s->hideLoadingText();
        s->showBackButton();
      }
    });
  });
}

void VTGoodsPurchaseViewController::loadMemberCardInfoWithHandler(std::function<void()> handler) {
  auto card = methodCard_;
  if (!card) {
    if (handler) handler();
    return;
  }
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  auto checkAgain = [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->showLoadingWithText("正在校验...");
    s->hideBackButton();
    s->loadMemberCardInfoWithHandler([weak] {
      if (auto s2 = weak.lock()) {
        s2->hideLoadingText();
        s2->showBackButton();
      }
    });
  };
  VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
      childText(card, "cinemaLinkId"), childText(card, "cardFacadeCd"), cardPass_.value_or(""),
      [weak, handler, card, checkAgain](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        const auto result = doc ? doc->valueForKeyPath("^result").text() : std::nullopt;
        if (error) {
          const bool wrongPassword = result == "51699";
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, wrongPassword, checkAgain] {
            auto s = weak.lock();
            if (!s) return;
            if (wrongPassword)
              s->payingByMemeberCard();
            else
              checkAgain();
          });
          return;
        }
        if (!doc || result != "0") {
          VTAlertView::showVTAlertViewWithTitle(
              "错误", doc ? doc->valueForKeyPath("^message").text().value_or("") : "", nullptr,
              checkAgain);
          return;
        }
        self->cardDetail_ = doc;
        self->showMemberConfirm(card);
      });
}

void VTGoodsPurchaseViewController::showMemberConfirm(const VTXMLElementPtr& card) {
  auto board = Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto confirm = std::dynamic_pointer_cast<VTMemberConfirmViewController>(
      board ? board->instantiateViewControllerWithIdentifier("VTMemberConfirmViewController")
            : nullptr);
  if (!confirm || !cardDetail_) return;
  memberConfirmViewController_ = confirm;
  confirm->setSourceViewController(shared_from_this());
  PopupPresenter::presentPopupViewController(confirm, *this, {PopupAnimation::Fade});
  auto info = cardDetail_->valueForKeyPath("card").element();
  const double balance = text::doubleValue(
      cardDetail_->valueForKeyPath("card.balance.text.#content").text().value_or(""));
  const int64_t totalCents = calTotal();
  const double total = static_cast<double>(totalCents) / 100;
  VTMemberConfirmViewController::Fill fill;
  fill.cardNumber = childText(card, "cardFacadeCd");
  fill.balanceText = VTGlobal::calDisplayDiscount(balance, info);
  fill.covers = balance - total > -0.01;  // a rounding hair below the total still pays
  fill.totalText = VTGlobal::isDisplayDiscountWithCardInfo(info)
                       ? VTMemberConfirmViewController::totalText(
                             totalCents, VTGlobal::calDisplayDiscount(total, info))
                       : VTMemberConfirmViewController::totalText(totalCents);
  fill.whenShort = VTMemberConfirmViewController::WhenShort::Disable;
  confirm->fill(fill);
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  confirm->confirmButton()->removeTarget(this);
  confirm->confirmButton()->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onConfirmMember();
      },
      ControlEventTouchUpInside);
}

void VTGoodsPurchaseViewController::onConfirmMember() {
  auto order = goodsOrder_;
  if (!order || !methodCard_) return;
  const std::string number = childText(methodCard_, "cardFacadeCd");
  order->memberCardFacadeCd = number;
  PopupPresenter::dismissPopupViewController(*this, PopupAnimation::Fade);
  showLoadingWithText(std::nullopt);
  hideBackButton();
  std::weak_ptr<VTGoodsPurchaseViewController> weak = weakSelf<VTGoodsPurchaseViewController>();
  order->checkoutWithCardPass(
      cardPass_.value_or(""),
      [weak, number](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        if (error) {
          // The retry confirms again: a new token and a new order.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            if (auto s = weak.lock()) s->onConfirm();
          });
          return;
        }
        VTGlobal::setLastMemberCard(number);
        auto hold = doc ? doc->valueForKeyPath("holdDetail").element() : nullptr;
        self->performSegue("push_paid", {{"holdDetail", Value::object(hold)}});
      });
}

// ---- hand-over and the text message ------------------------------------------------------------

void VTGoodsPurchaseViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  if (segue.identifier != "push_paid" || !segue.destination) return;
  sendMessage();
  VTXMLElementPtr card;
  if (cardDetail_) card = cardDetail_->valueForKeyPath("card").element();
  segue.destination->setValueForKey("memberCardInfo", Value::object(card));
}

void VTGoodsPurchaseViewController::sendMessage() {
  if (!VTGlobal::allowSendingMessage(cinemaConfig_, 3)) return;
  if (!VTString::validateStringEqualToValid(phoneNumTextField_->text())) return;
  sendMessageOnce();
}

void VTGoodsPurchaseViewController::sendMessageOnce() {
  auto order = goodsOrder_;
  std::string phone = phoneNumTextField_->text();
  if (phone.rfind("+86", 0) == 0) phone = phone.substr(3);
  VTParameters p;
  p["cinemaLinkId"] = cinemaLinkId_.value_or("");
  p["phoneNo"] = phone;
  p["content"] = "您已成功购买" + cinemaName_.value_or("") + "的卖品，您的订单号为：" +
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
        const bool sent = !error && doc && doc->valueForKeyPath("^result").text() == "0";
        if (sent || self->sendingMsgTimes_ != 0) return;
        self->sendingMsgTimes_ = 1;
        self->sendMessageOnce();
      });
}
