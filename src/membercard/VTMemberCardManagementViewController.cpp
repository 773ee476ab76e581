/*
 * Builds the card centre in code and drives it from inputs set by key before the view loads: the
 * card relation, the card detail, the password and the cinema configuration that gates modules.
 * loadView lays a code panel, an info strip and a module table with two buttons per row into one
 * scroll view. viewDidLoad fills the labels, selects the QR tab and builds the module list;
 * viewDidAppear draws both codes from the shown card number and sizes the panels from the table's
 * row count. Module buttons route by title through kModules to a segue, and prepareForSegue hands
 * each destination the data it needs. Unbinding and card reloads go through the card service and
 * report back by alert or notification.
 */
#include "src/membercard/VTMemberCardManagementViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/BarcodeWriter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextMeasure.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/account/VTUser.h"
#include "src/membercard/VTMemberCardPasswordModifyViewController.h"
#include "src/membercard/VTMemberCardSupport.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;
using VTMemberCard::childText;

namespace {

// Observed in viewDidLoad; each post makes this centre fetch the card detail again.
constexpr const char* kInfoChange = "kVTNotificationMemberCardInfoChange";
// Posted after a successful unbind, once the customer leaves through the success alert.
constexpr const char* kCardChange = "kVTNotificationMemberCardChange";
constexpr double kCodePanelHeight = 250;  // A: tabs, marker and the codes
constexpr double kInfoHeight = 64;        // B: cinema and card number

// One entry of the module menu. The title is shown on the button and is also the key moduleNamed
// looks up. The permission is the key path prefix in the cinema configuration that must read Y, or
// null for a module that is always shown. The image and segue name the icon and the transition.
struct Module {
  const char *title, *permission, *image, *segue;
};
// The order here is the order of the buttons, filled left then right, row by row; a module left
// out by its permission closes the gap.
const Module kModules[] = {
    {"会员卡详情", nullptr, "member_card_module_info", "push_member_card_info"},
    {"会员卡充值", "memberCardPermission.balance", "member_card_module_balance_replenish",
     "push_member_card_balance_replenish"},
    {"会员卡信息修改", "memberCardPermission.info", "member_card_module_info_modify",
     "push_member_card_info_modify"},
    {"会员卡密码修改", "memberCardPermission.password", "member_card_module_password_modify",
     "push_member_card_password_modify"},
    {"会员卡订单查询", nullptr, "member_card_module_order_query", "push_member_card_order_query"},
    {"会员卡积分充值查询", nullptr, "member_card_module_integration_replenish_query",
     "push_member_card_integration_replenish_query"},
};

// Linear search by exact title: the first match wins, and an unknown title gives null, which the
// caller treats as nothing to do.
const Module* moduleNamed(const std::string& title) {
  for (const auto& m : kModules)
    if (title == m.title) return &m;
  return nullptr;
}

// A tab of the code panel. The chosen tab is disabled rather than selected, so its disabled colour
// is the orange that marks it and it cannot be tapped again; its image does not dim when disabled.
std::shared_ptr<Button> tabButton(const Rect& frame, const std::string& title) {
  auto b = std::make_shared<Button>(frame);
  b->setTitle(title);
  b->setTitleColor(Color::rgb(141, 141, 141));
  b->setTitleColor(Color::rgb(254, 132, 16), ControlStateDisabled);
  b->setTitleColor(Color::rgb(141, 141, 141), ControlStateHighlighted);
  b->titleLabel()->setFont(Font::systemFont(15));
  b->setAdjustsImageWhenDisabled(false);
  return b;
}

}  // namespace

// Exposes the four inputs by key so they can be set through setValueForKey; prepareForSegue passes
// them on to the next screens under the same keys.
VTMemberCardManagementViewController::VTMemberCardManagementViewController() {
  defineProperty(
      "selectedCardRelationDic",
      [this](const Value& v) { selectedCardRelationDic_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(selectedCardRelationDic_); });
  defineProperty(
      "memberCardDetail",
      [this](const Value& v) { memberCardDetail_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(memberCardDetail_); });
  defineProperty(
      "cardPass", [this](const Value& v) { cardPass_ = v.asString(); },
      [this] { return Value(cardPass_); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); },
      [this] { return Value::object(cinemaConfig_); });
}

// Drops the info-change observer registered in viewDidLoad.
VTMemberCardManagementViewController::~VTMemberCardManagementViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTMemberCardManagementViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::rgb(24, 26, 33));
  // Below the navigation bar, which lies over the top of the view.
  scroll_ = std::make_shared<ScrollView>(
      Rect{0, 64, root->bounds().size.width, root->bounds().size.height - 64});
  scroll_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(scroll_);
  setScrollView(scroll_);
  const double w = root->bounds().size.width;

  // The code panel, kCodePanelHeight tall. For a width of 320 each tab is 140 wide, with the QR
  // tab at x 20 and the bar code tab at x 160, and the 2-point marker under them starts at the QR
  // tab. The 190-point QR image sits at x 65 and the 280-point bar code panel at x 20.
  codeContainer_ = std::make_shared<View>(Rect{0, 0, w, kCodePanelHeight});
  qrEncodeButton_ = tabButton({20, 6, (w - 40) / 2, 32}, "二维码");
  barCodeButton_ = tabButton({w / 2, 6, (w - 40) / 2, 32}, "条形码");
  codeSelectedImageView_ = std::make_shared<View>(Rect{20, 38, (w - 40) / 2, 2});
  codeSelectedImageView_->setBackgroundColor(Color::rgb(254, 132, 16));
  qrEncodeImageView_ = std::make_shared<ImageView>(Rect{(w - 190) / 2, 50, 190, 190});
  qrEncodeImageView_->setBackgroundColor(Color::white());
  barCodePanel_ = std::make_shared<View>(Rect{(w - 280) / 2, 55, 280, 180});
  barCodePanel_->setBackgroundColor(Color::white());
  barCodeImageView_ = std::make_shared<ImageView>(Rect{0, 0, 280, 180});
  barCodePanel_->addSubview(barCodeImageView_);
  for (const ViewPtr& v :
       std::vector<ViewPtr>{qrEncodeButton_, barCodeButton_, codeSelectedImageView_,
                            qrEncodeImageView_, barCodePanel_})
    codeContainer_->addSubview(v);
  scroll_->addSubview(codeContainer_);

  // The menu panel under the codes holds the card info strip and then the module table; the
  // table's height is 0 here and configureView sets it once the rows are known.
  menuPanel_ = std::make_shared<View>(Rect{0, kCodePanelHeight, w, kInfoHeight + 10});
  infoContainer_ = std::make_shared<View>(Rect{0, 0, w, kInfoHeight});
  cinemaNameLabel_ = std::make_shared<Label>(Rect{20, 6, w - 40, 26});
  cinemaNameLabel_->setFont(Font::boldSystemFont(16));
  cinemaNameLabel_->setTextColor(Color::white());
  cinemaNameLabel_->setTextAlignment(TextAlignment::Center);
  cardNumLabel_ = std::make_shared<Label>(Rect{20, 34, w - 40, 22});
  cardNumLabel_->setFont(Font::systemFont(15));
  cardNumLabel_->setTextColor(Color::rgb(254, 132, 16));
  cardNumLabel_->setTextAlignment(TextAlignment::Center);
  infoContainer_->addSubview(cinemaNameLabel_);
  infoContainer_->addSubview(cardNumLabel_);
  menuPanel_->addSubview(infoContainer_);
  tableContainer_ = std::make_shared<View>(Rect{0, kInfoHeight, w, 0});
  tableContainer_->setAutoresizingMask(AutoresizingFlexibleHeight);
  memberCardModuleListTableView_ = std::make_shared<TableView>(tableContainer_->bounds());
  memberCardModuleListTableView_->setAutoresizingMask(AutoresizingFlexibleWidth |
                                                      AutoresizingFlexibleHeight);
  // Rows are 100 tall and the table does not scroll. configureView sizes the container at 100
  // points per row and lets the outer scroll view do the scrolling, so this height and that
  // constant must agree.
  memberCardModuleListTableView_->setRowHeight(100);
  memberCardModuleListTableView_->setScrollEnabled(false);
  memberCardModuleListTableView_->setBackgroundColor(Color::clear());
  memberCardModuleListTableView_->registerCell("cell_member_module_list", [w](const std::string&
                                                                                  id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    // Two buttons per row, tagged 240 and 241 and found again by tag when a cell is configured.
    // For a width of 320 they are 145 wide at x 10 and x 165, leaving 10-point margins and a
    // 10-point gap.
    for (int i = 0; i < 2; ++i) {
      auto b = std::make_shared<VTBindableButton>(Rect{10 + i * (w / 2 - 5), 5, w / 2 - 15, 90});
      b->setTag(240 + i);
      b->setBackgroundColor(Color::rgb(40, 43, 52));
      b->layer().cornerRadius = 6;
      b->setTitleColor(Color::white());
      b->titleLabel()->setFont(Font::systemFont(14));
      cell->contentView()->addSubview(b);
    }
    return cell;
  });
  tableContainer_->addSubview(memberCardModuleListTableView_);
  menuPanel_->addSubview(tableContainer_);
  scroll_->addSubview(menuPanel_);
}

void VTMemberCardManagementViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡中心");
  std::weak_ptr<VTMemberCardManagementViewController> weak =
      as<VTMemberCardManagementViewController>();
  // The weak capture keeps the notification centre's block from holding the controller alive.
  NotificationCenter::defaultCenter().addObserver(this, kInfoChange, [weak](const Notification&) {
    if (auto self = weak.lock()) self->reloadMemberCardInfo();
  });

  unbindButton_ = std::make_shared<Button>(Rect{0, 0, 60, 30});
  unbindButton_->setTitle("解绑");
  unbindButton_->titleLabel()->setFont(Font::systemFont(14));
  unbindButton_->setTitleShadowColor(Color::white());
  unbindButton_->titleLabel()->setShadowOffset({1, 0});
  unbindButton_->setBackgroundImage(Image::named("user_logou_button_normal"));
  unbindButton_->setBackgroundImage(Image::named("user_logout_button_highlighted"),
                                    ControlStateHighlighted);
  unbindButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->unbindMemberCard();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(unbindButton_));

  // Read once here, so selectedCardRelationDic and memberCardDetail must be set by key before the
  // view loads; a later reload of the detail does not rewrite these labels.
  cinemaNameLabel_->setText(childText(selectedCardRelationDic_, "cinemaName"));
  cardNumLabel_->setText(childText(memberCardDetail_, "cardFacadeCd"));

  // Both codes start hidden, so the first onQrEncodeClick fades the QR code in and places the
  // marker.
  qrEncodeImageView_->setAlpha(0);
  barCodePanel_->setAlpha(0);
  qrEncodeButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>& c) {
        if (auto self = weak.lock()) self->onQrEncodeClick(std::static_pointer_cast<Button>(c));
      },
      ControlEventTouchUpInside);
  barCodeButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>& c) {
        if (auto self = weak.lock()) self->onBarCodeClick(std::static_pointer_cast<Button>(c));
      },
      ControlEventTouchUpInside);
  onQrEncodeClick(qrEncodeButton_);
  configureMemberCardModuleListTableView();
}

void VTMemberCardManagementViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView("VTMemberCardManagementViewController");
}

void VTMemberCardManagementViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  const std::string number = cardNumLabel_->text();
  // The codes are drawn here from the number shown in the label. The bar code matches the 280 by
  // 180 image view, and the QR side is the view's width truncated to whole points.
  barCodeImageView_->setImage(kits::BarcodeWriter::code128(number, {280, 180}));
  const double side = static_cast<int>(qrEncodeImageView_->frame().size.width);
  qrEncodeImageView_->setImage(kits::BarcodeWriter::qrCode(number, side));
  // Needs the module table built in viewDidLoad, since it sizes the panels from the table's row
  // count.
  configureView();
}

void VTMemberCardManagementViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTMemberCardManagementViewController");
}

void VTMemberCardManagementViewController::configureMemberCardModuleListTableView() {
  // The list is cleared and refilled in place because the adapter and both blocks below share this
  // same vector; rebuilding must not replace it.
  modules_->clear();
  for (const auto& m : kModules) {
    // A module with a permission is listed only when the configuration value at that permission
    // plus .text.#content is Y. With no configuration, only the three modules without a permission
    // remain.
    if (m.permission) {
      auto allowed =
          cinemaConfig_
              ? cinemaConfig_->valueForKeyPath(std::string(m.permission) + ".text.#content").text()
              : std::nullopt;
      if (allowed != "Y") continue;
    }
    modules_->push_back(m.title);
  }
  std::weak_ptr<VTMemberCardManagementViewController> weak =
      as<VTMemberCardManagementViewController>();
  auto adapter = PXTableViewArrayBasedAdapter<std::string>::make(
      memberCardModuleListTableView_, modules_, "cell_member_module_list");
  auto modules = modules_;
  // Two modules to a row, rounding up: 5 modules give 5/2 + 5%2 = 3 rows.
  adapter->setVTNumberOfRowsInSection([modules](auto&, TableView&, int) {
    return static_cast<int>(modules->size() / 2 + modules->size() % 2);
  });
  adapter->setVTCellForRowAtIndexPath([weak, modules](auto& a, TableView&, const IndexPath& ip) {
    auto cell = a.reusableCell();
    auto self = weak.lock();
    for (int i = 0; i < 2; ++i) {
      auto button =
          std::dynamic_pointer_cast<VTBindableButton>(cell->contentView()->viewWithTag(240 + i));
      // If the controller is gone, the buttons are left as the cell had them.
      if (!button || !self) continue;
      const size_t index = 2 * ip.row + i;
      // The index runs past the end only for the right button of the last row when the count is
      // odd. That button is blanked, disabled and made clear, so the row shows one module.
      if (index >= modules->size()) {
        button->setTitle("");
        button->setImage(nullptr);
        button->setEnabled(false);
        button->setBackgroundColor(Color::clear());
        continue;
      }
      const std::string title = (*modules)[index];
      // A reused cell may hold a blanked button; these lines undo that state.
      button->setEnabled(true);
      button->setBackgroundColor(Color::rgb(40, 43, 52));
      button->setTitle(title);
      if (auto m = moduleNamed(title)) button->setImage(Image::named(m->image));
      // The icon above its title, both centred. The title is laid beside the icon before it moves
      // under it: the content is widened by the icon, so a long title may take the button's
      // whole width instead of what the icon leaves of it.
      const double titleWidth = textmeasure::singleLine(title, button->titleLabel()->font()).width;
      const double iconWidth = button->currentImage() ? button->currentImage()->size().width : 0;
      button->setContentEdgeInsets(EdgeInsets{0, -iconWidth / 2, 0, -iconWidth / 2});
      button->setImageEdgeInsets(EdgeInsets{-14, titleWidth / 2, 0, 0});
      button->setTitleEdgeInsets(EdgeInsets{28, 0, 0, iconWidth / 2});
      // The click carries the title, not the index, and the module is looked up by that title at
      // tap time.
      button->setBinding(VTEmbeddedClickBlock([weak, title](const std::shared_ptr<Control>&) {
                           if (auto s = weak.lock())
                             s->transitionToViewControllerWithModuleName(title);
                         }),
                         kBindingKeyEmbeddedClick);
      // Removes this controller's earlier touch-up target from a reused button before adding the
      // embedded click target, so repeated configuration does not stack targets.
      button->removeTarget(self.get(), ControlEventTouchUpInside);
      self->addEmbeddedClickTarget(button);
    }
    return cell;
  });
  adapter->apply();
}

void VTMemberCardManagementViewController::configureView() {
  // a is the code panel height and b the info strip height. With 3 rows the menu panel is 64 + 300
  // + 10 = 374 tall and the content height is max(250 + 374, visible height) + 10, so the content
  // is always at least 10 taller than what is visible.
  const double a = codeContainer_->frame().size.height;
  const double b = infoContainer_->frame().size.height;
  const int rows = memberCardModuleListTableView_->numberOfRowsInSection(0);
  auto f = menuPanel_->frame();
  f.size.height = b + 100.0 * rows + 10;
  menuPanel_->setFrame(f);
  auto t = tableContainer_->frame();
  t.size.height = 100.0 * rows;
  tableContainer_->setFrame(t);
  scroll_->setContentSize(
      {f.size.width, std::max(a + f.size.height, scroll_->bounds().size.height) + 10});
}

void VTMemberCardManagementViewController::transitionToViewControllerWithModuleName(
    const std::string& name) {
  const Module* m = moduleNamed(name);
  // Unknown titles are ignored.
  if (!m) return;
  // The top-up module opens only when the first card type in the cinema configuration has
  // paymentMethod ALI; any other value stops with an alert.
  if (name == "会员卡充值") {
    auto first =
        cinemaConfig_ ? cinemaConfig_->valueForKeyPath("membercardTypes[0]").element() : nullptr;
    auto type = first ? first->valueForKeyPath("membercardType").element() : nullptr;
    if (VTMemberCard::attribute(type, "paymentMethod") != "ALI") {
      VTAlertView::showVTAlertViewWithTitleButton("提示", "抱歉，该卡不能充值", "确定", nullptr);
      return;
    }
  }
  performSegueWithIdentifier(m->segue);
}

void VTMemberCardManagementViewController::prepareForSegue(StoryboardSegue& segue, const Value&) {
  auto& d = segue.destination;
  const std::string& id = segue.identifier;
  // Every destination gets the card relation.
  d->setValueForKey("selectedCardRelationDic", Value::object(selectedCardRelationDic_));
  if (id == "push_member_card_password_modify") {
    // Every later request of this centre carries the changed password.
    std::weak_ptr<VTMemberCardManagementViewController> weak =
        as<VTMemberCardManagementViewController>();
    if (auto change = std::dynamic_pointer_cast<VTMemberCardPasswordModifyViewController>(d))
      change->setPasswordChangedHandler([weak](const std::string& fresh) {
        if (auto self = weak.lock()) self->cardPass_ = fresh;
      });
    return;
  }
  // Every other destination gets the current password, which a password change may have replaced,
  // and the card detail; only the top-up screen also gets the cinema configuration.
  d->setValueForKey("cardPass", Value(cardPass_));
  d->setValueForKey("memberCardDetail", Value::object(memberCardDetail_));
  if (id == "push_member_card_balance_replenish")
    d->setValueForKey("cinemaConfig", Value::object(cinemaConfig_));
}

void VTMemberCardManagementViewController::onQrEncodeClick(const std::shared_ptr<Button>& sender) {
  switchCode(sender, true);
}

void VTMemberCardManagementViewController::onBarCodeClick(const std::shared_ptr<Button>& sender) {
  switchCode(sender, false);
}

void VTMemberCardManagementViewController::switchCode(const std::shared_ptr<Button>& tapped,
                                                      bool qr) {
  // The tapped tab is disabled so it shows orange and ignores further taps; the other tab is
  // enabled and highlighted, which shows grey.
  auto other = tapped == qrEncodeButton_ ? barCodeButton_ : qrEncodeButton_;
  tapped->setEnabled(false);
  tapped->setHighlighted(false);
  other->setEnabled(true);
  other->setHighlighted(true);
  // Over 0.4 seconds the marker slides to the tapped tab's x while the two codes cross-fade, so
  // only one is opaque at a time.
  View::animate(0.4, [&] {
    auto f = codeSelectedImageView_->frame();
    f.origin.x = tapped->frame().origin.x;
    codeSelectedImageView_->setFrame(f);
    qrEncodeImageView_->setAlpha(qr ? 1 : 0);
    barCodePanel_->setAlpha(qr ? 0 : 1);
  });
}

void VTMemberCardManagementViewController::unbindMemberCard() {
  // Read when the button is tapped, before the confirmation; when it is set, the password is sent
  // along.
  const bool beta = VTEnterpriseConfigHelper::sharedInstance().unbindInterfacebeta();
  // The strong capture keeps the controller alive until the request answers, even if it is popped
  // meanwhile.
  auto self = as<VTMemberCardManagementViewController>();
  VTAlertView::showVTAlertViewWithTitleCancelSure(
      "提示", "是否确定解绑此会员卡?", nullptr, [self, beta] {
        // The account whose link goes: the service removes the card from that account only.
        VTParameters parameters{
            {"phoneUserName", VTUser::sharedUser()->userName().value_or("")},
            {"cinemaLinkId", childText(self->selectedCardRelationDic_, "cinemaLinkId")},
            {"cardFacadeCd", childText(self->selectedCardRelationDic_, "cardFacadeCd")}};
        if (beta) parameters["cardPass"] = self->cardPass_;
        // Back and unbind stay off while the request runs, so it cannot be sent twice or left by
        // going back; both come back on with any answer.
        self->showLoadingWithText("正在解绑...");
        self->hideBackButton();
        self->unbindButton_->setEnabled(false);
        VTMemberCardService::phoneUserCardUnrelationWithParameters(
            parameters, [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
              self->hideLoadingText();
              self->showBackButton();
              self->unbindButton_->setEnabled(true);
              // Retrying starts again from the confirmation alert.
              auto retry = [self] { self->unbindMemberCard(); };
              if (error) {
                VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
              } else if (VTMemberCard::resultOf(doc) != "0") {
                VTAlertView::showVTAlertViewWithTitle("提示", VTMemberCard::messageOf(doc), nullptr,
                                                      retry);
              } else {
                // The screen pops and the card-change notification goes out only after the
                // customer dismisses the success alert.
                VTAlertView::showVTAlertViewWithTitleButton("提示", "解绑成功", "返回", [self] {
                  if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
                  NotificationCenter::defaultCenter().post(kCardChange);
                });
              }
            });
      });
}

// Fetches the card again with the same cinema link, card number and current password. On an error,
// a result other than 0 or a reply without a card element, the old detail stays and nothing is
// shown.
void VTMemberCardManagementViewController::reloadMemberCardInfo() {
  auto self = as<VTMemberCardManagementViewController>();
  VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
      childText(selectedCardRelationDic_, "cinemaLinkId"),
      childText(selectedCardRelationDic_, "cardFacadeCd"), cardPass_,
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (error || VTMemberCard::resultOf(doc) != "0") return;
        if (auto card = doc->valueForKeyPath("card").element()) self->memberCardDetail_ = card;
      });
}
