/*
 * Shows the outcome of a card opening and binds the card by hand when it is not yet bound. The
 * screen is configured through key-value properties before it loads. loadView builds a fixed table
 * and one button, and viewDidLoad wires them; the row count and the button's title both depend on
 * isBindingSuccessfully. The button either leaves for the card list or sends the binding, first
 * asking in the password pop-up when no password was handed over. A successful binding ends the
 * opening kept on the device and posts the card-change notification.
 */
#include "src/membercard/VTMemberCardApplyResultViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/account/VTUser.h"
#include "src/membercard/VTMemberCardListViewController.h"
#include "src/membercard/VTMemberCardOpening.h"
#include "src/membercard/VTMemberCardSupport.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTMemberVerifyViewController.h"

using namespace rg;

VTMemberCardApplyResultViewController::VTMemberCardApplyResultViewController() {
  // Each text property captures a pointer to a member of this screen, so setValueForKey and setExt
  // write straight into the fields that viewDidLoad and the table read.
  auto text = [this](const char* key, std::string* field) {
    defineProperty(
        key, [field](const Value& v) { *field = v.asString(); }, [field] { return Value(*field); });
  };
  text("memberCardNum", &memberCardNum_);
  text("cinemaName", &cinemaName_);
  text("cardUserId", &cardUserId_);
  text("memberCardPassword", &memberCardPassword_);
  defineProperty(
      "isBindingSuccessfully", [this](const Value& v) { isBindingSuccessfully_ = v.asBool(); },
      [this] { return Value(isBindingSuccessfully_); });
  defineProperty(
      "paymentId", [this](const Value& v) { paymentId_ = v.asInt(); },
      [this] { return Value(paymentId_); });
  defineProperty(
      "currentSelectedCinema",
      [this](const Value& v) { currentSelectedCinema_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(currentSelectedCinema_); });
}

void VTMemberCardApplyResultViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::rgb(24, 26, 33));
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  // The table starts below the 64-point bar and stops 80 points above the bottom, leaving room for
  // the button at h - 70.
  cardApplyResultTableView_ = std::make_shared<TableView>(Rect{0, 64, w, h - 144});
  cardApplyResultTableView_->setBackgroundColor(Color::clear());
  cardApplyResultTableView_->setScrollEnabled(false);
  cardApplyResultTableView_->registerCell("cell_member_card_info", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto card = std::make_shared<View>(Rect{20, 15, w - 40, 140});
    card->setBackgroundColor(Color::rgb(254, 132, 16));
    card->layer().cornerRadius = 10;
    const char* captions[] = {"影院：", "卡号：", "持卡人："};
    for (int i = 0; i < 3; ++i) {
      auto caption = std::make_shared<Label>(Rect{16, 18.0 + i * 38, 70, 26});
      caption->setText(captions[i]);
      caption->setTextColor(Color::white());
      caption->setFont(Font::systemFont(15));
      card->addSubview(caption);
      auto value = std::make_shared<Label>(Rect{86, 18.0 + i * 38, w - 140, 26});
      // Tags 240 to 242 hold cinema, number and holder, and cellForRowAtIndexPath fills them in
      // that order.
      value->setTag(240 + i);
      value->setTextColor(Color::white());
      value->setFont(Font::boldSystemFont(16));
      card->addSubview(value);
    }
    cell->contentView()->addSubview(card);
    return cell;
  });
  cardApplyResultTableView_->registerCell("cell_member_card_result", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto image = std::make_shared<ImageView>(Rect{40, 25, 50, 50});
    // The result cell reuses tags 240 and 241 for its image and text; they cannot clash with the
    // info cell's tags because each kind of row is its own cell.
    image->setTag(240);
    cell->contentView()->addSubview(image);
    auto label = std::make_shared<Label>(Rect{105, 25, w - 130, 50});
    label->setTag(241);
    label->setTextColor(Color::white());
    label->setFont(Font::boldSystemFont(18));
    cell->contentView()->addSubview(label);
    return cell;
  });
  root->addSubview(cardApplyResultTableView_);
  bindingConfirmButton_ = std::make_shared<Button>(Rect{20, h - 70, w - 40, 44});
  bindingConfirmButton_->setTitle("重新绑定");
  bindingConfirmButton_->setTitleColor(Color::white());
  bindingConfirmButton_->setBackgroundColor(Color::rgb(254, 132, 16));
  bindingConfirmButton_->layer().cornerRadius = 4;
  bindingConfirmButton_->titleLabel()->setFont(Font::boldSystemFont(16));
  root->addSubview(bindingConfirmButton_);
}

void VTMemberCardApplyResultViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡申请结果");
  // A bound card has nothing left to save, so the back button goes and the button only returns.
  if (isBindingSuccessfully_) {
    hideBackButton();
    bindingConfirmButton_->setTitle("返回");
  }
  auto me = as<VTMemberCardApplyResultViewController>();
  cardApplyResultTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
  cardApplyResultTableView_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(me));
  // The button's action holds the screen weakly so that the button does not keep its own screen
  // alive.
  std::weak_ptr<VTMemberCardApplyResultViewController> weak = me;
  bindingConfirmButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onBindingCardClick();
      },
      ControlEventTouchUpInside);
}

void VTMemberCardApplyResultViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView("VTMemberCardApplyResultViewController");
  // This is hidden again on each appearance, not only at load.
  if (isBindingSuccessfully_) hideBackButton();
}

void VTMemberCardApplyResultViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTMemberCardApplyResultViewController");
}

int VTMemberCardApplyResultViewController::numberOfRowsInSection(TableView&, int) {
  // A bound card has the info row and the opened row; an unbound card has a third row that says
  // the binding failed.
  return isBindingSuccessfully_ ? 2 : 3;
}

double VTMemberCardApplyResultViewController::heightForRowAtIndexPath(TableView&,
                                                                      const IndexPath& ip) {
  // 170 fits the 140-point card with 15 points above and below it.
  return ip.row == 0 ? 170 : 100;
}

std::shared_ptr<TableViewCell> VTMemberCardApplyResultViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  if (ip.row == 0) {
    auto cell = table.dequeueReusableCellWithIdentifier("cell_member_card_info");
    const std::string values[] = {cinemaName_, memberCardNum_, cardUserId_};
    for (int i = 0; i < 3; ++i)
      if (auto l = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240 + i)))
        l->setText(values[i]);
    return cell;
  }
  auto cell = table.dequeueReusableCellWithIdentifier("cell_member_card_result");
  // Row 1 always shows the opening's success; only row 2 shows the binding failure.
  const bool opened = ip.row == 1;
  if (auto image = std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(240)))
    image->setImage(Image::named(opened ? "member_card_apply_result_success"
                                        : "member_card_apply_result_failure"));
  if (auto l = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(241)))
    l->setText(opened ? "开卡成功" : "绑定会员卡失败");
  return cell;
}

void VTMemberCardApplyResultViewController::onBindingCardClick() {
  if (isBindingSuccessfully_) {
    turnBackToCardListView();
    return;
  }
  // An opening finished after its password was lost: the holder types it, as binding by hand.
  if (memberCardPassword_.empty()) {
    askForCardPassword();
    return;
  }
  // With the all-in-one setting on, the binding goes under link id 113; otherwise it goes under
  // the chosen cinema's linkId.
  const std::string linkId = VTEnterpriseConfigHelper::sharedInstance().MBCAllInOneOn()
                                 ? "113"
                                 : VTMemberCard::attribute(currentSelectedCinema_, "linkId");
  VTParameters parameters{{"phoneUserName", VTUser::sharedUser()->userName().value_or("")},
                          {"cinemaLinkId", linkId},
                          {"cardFacadeCd", memberCardNum_},
                          {"cardPass", memberCardPassword_},
                          {"bindKey", ""},
                          {"bindValue", ""}};
  // The back button is hidden while the request runs and shown again in the callback, whatever the
  // outcome.
  showLoadingWithText("正在绑定...");
  hideBackButton();
  auto self = as<VTMemberCardApplyResultViewController>();
  // The callback holds the screen strongly, so a screen already left stays alive until its answer
  // has been handled and told.
  VTMemberCardService::phoneUserCardRelationConditionalWithParameters(
      parameters, [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        self->showBackButton();
        if (error) {
          // A password typed here and refused is asked for again, not sent again.
          if (doc && self->passwordTyped_) self->memberCardPassword_.clear();
          // The alert's retry calls this method again: a kept password is sent again, and a
          // cleared one opens the pop-up.
          VTAlertView::showVTAlertViewWithError(*error, nullptr,
                                                [self] { self->onBindingCardClick(); });
          return;
        }
        // The opening needs nothing more: no notice of it, no binding at the next visit.
        VTMemberCardOpening::boundByHand(VTUser::sharedUser()->userName().value_or(""),
                                         self->paymentId_, self->memberCardNum_);
        NotificationCenter::defaultCenter().post("kVTNotificationMemberCardChange");
        // Only the alert's button returns to the list, so the screen stays until the customer
        // acknowledges.
        VTAlertView::showVTAlertViewWithTitleButton(
            "提示", "绑定会员卡成功，卡号为：" + self->memberCardNum_, "返回",
            [self] { self->turnBackToCardListView(); });
      });
}

void VTMemberCardApplyResultViewController::askForCardPassword() {
  auto popup = VTMemberVerifyViewController::presentOver(*this, memberCardNum_, cinemaName_);
  // When no pop-up is presented, nothing is asked and no binding is sent.
  if (!popup) return;
  memberVerifyController_ = popup;
  std::weak_ptr<VTMemberCardApplyResultViewController> weak =
      as<VTMemberCardApplyResultViewController>();
  // Any target this screen already set on the confirm button is removed first, so one tap runs
  // only the action below.
  popup->confirmButton()->removeTarget(this);
  popup->confirmButton()->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        auto self = weak.lock();
        // The pop-up is held weakly; once it is gone, the tap does nothing.
        auto asked = self ? self->memberVerifyController_.lock() : nullptr;
        if (!asked) return;
        const std::string pass = asked->cardPassTextField()->text();
        // An empty password keeps the pop-up open and shows a notice.
        if (pass.empty()) {
          self->showTitleText(std::nullopt, "请输入会员卡密码！");
          return;
        }
        asked->goBack();
        self->memberCardPassword_ = pass;
        // Marked as typed so that a refusal clears it and the next tap asks again instead of
        // resending it.
        self->passwordTyped_ = true;
        self->onBindingCardClick();
      },
      ControlEventTouchUpInside);
}

void VTMemberCardApplyResultViewController::goBack() {
  // A bound card leaves nothing to lose, so this does nothing; its back button is hidden anyway.
  if (isBindingSuccessfully_) return;
  auto self = as<VTMemberCardApplyResultViewController>();
  // Cancelling stays on this screen; continuing returns to the card list as the button does.
  VTAlertView::showVTAlertViewWithTitleBackCustom(
      "注意",
      "由于您的会员卡还没绑定成功，请您保存好此会员卡卡号和密码，返回之后请到\"绑定会员卡\""
      "功能进行手工绑定，\n卡号：" +
          memberCardNum_,
      "继续返回", [self] { self->turnBackToCardListView(); }, "取消", [] {});
}

void VTMemberCardApplyResultViewController::turnBackToCardListView() {
  auto nav = navigationController();
  if (!nav) return;
  ViewControllerPtr list;
  // The loop keeps the last list it finds, the one nearest the top of the stack.
  for (const auto& screen : nav->viewControllers())
    if (std::dynamic_pointer_cast<VTMemberCardListViewController>(screen)) list = screen;
  // With no list in the stack, only this screen is popped.
  if (list)
    nav->popToViewController(list.get(), true);
  else
    nav->popViewControllerAnimated(true);
}
