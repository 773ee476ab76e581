/*
 * Runs the user centre. It shows the account name and its linked phone number, a two-column grid
 * of menu buttons, the bind or unbind phone and change-password buttons, and an optional log-out
 * button. `loadView` builds every control at fixed positions, and `viewDidLoad` fills the grid and
 * starts the linked-credential query. The query result is shared with other screens through
 * `VTUser`: the query writes the linked phone and a record of linked accounts, and the
 * "associate_info" notification rewrites them. Four flags, set by key before the view loads,
 * decide which parts appear.
 */
#include "src/account/VTUserManagementViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextMeasure.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/account/VTAccountNeighbours.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {

// Notification whose `userInfo` goes to `setMobileNum`; an entry named "MobileNum" binds that
// number, and a missing or null one unbinds.
constexpr const char* kAssociateInfo = "associate_info";
// Height of one grid row; each button inside is inset 6 above and below, leaving it 84 tall.
constexpr double kCellHeight = 96;

// Dark fill with a 1-pt orange outline; `setupPasswordModifyButton` removes both from the bind
// button after a member-card sign-in.
std::shared_ptr<Button> headerButton(const Rect& frame, const std::string& title) {
  auto b = std::make_shared<Button>(frame);
  b->setTitle(title);
  b->setTitleColor(Color::white());
  b->titleLabel()->setFont(Font::systemFont(14));
  b->setBackgroundColor(Color::rgb(60, 64, 74));
  b->layer().cornerRadius = 4;
  b->layer().borderWidth = 1;
  b->layer().borderColor = Color::rgb(254, 132, 16);
  return b;
}

std::shared_ptr<Label> caption(const Rect& frame, const std::string& text) {
  auto l = std::make_shared<Label>(frame);
  l->setText(text);
  l->setTextColor(Color::rgb(160, 160, 160));
  l->setFont(Font::systemFont(15));
  return l;
}

}  // namespace

// Exposes the four flags by key so a segue or storyboard can set them. `isAllowLogout` and
// `hideFavoriteCinema` are read only in `viewDidLoad`; the other two are read in `viewDidAppear`.
VTUserManagementViewController::VTUserManagementViewController() {
  defineProperty(
      "isAllowLogout", [this](const Value& v) { isAllowLogout_ = v.asBool(); },
      [this] { return Value(isAllowLogout_); });
  defineProperty(
      "isShowMenu", [this](const Value& v) { isShowMenu_ = v.asBool(); },
      [this] { return Value(isShowMenu_); });
  defineProperty(
      "isAllowGoBack", [this](const Value& v) { isAllowGoBack_ = v.asBool(); },
      [this] { return Value(isAllowGoBack_); });
  defineProperty(
      "hideFavoriteCinema", [this](const Value& v) { hideFavoriteCinema_ = v.asBool(); },
      [this] { return Value(hideFavoriteCinema_); });
}

// The loop keeps the last centre in the stack, which is the one nearest the top. Example: with
// [root, centre, orders, detail], it pops to centre; with no centre, it pops to root.
void VTUserManagementViewController::popBackTo(NavigationController& nav) {
  ViewControllerPtr centre;
  for (const auto& vc : nav.viewControllers())
    if (std::dynamic_pointer_cast<VTUserManagementViewController>(vc)) centre = vc;
  if (centre)
    nav.popToViewController(centre.get(), true);
  else
    nav.popToRootViewControllerAnimated(true);
}

// Drops the "associate_info" observer added in `viewDidLoad`.
VTUserManagementViewController::~VTUserManagementViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// The phone row at y 112 holds the number label, the spinner and the retry button;
// `queryAssociatedCredentials` shows one of them at a time.
void VTUserManagementViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  root->addSubview(caption({20, 80, 60, 26}, "账号"));
  userNameLabel_ = std::make_shared<Label>(Rect{80, 80, 220, 26});
  userNameLabel_->setTextColor(Color::white());
  userNameLabel_->setFont(Font::boldSystemFont(16));
  root->addSubview(userNameLabel_);
  root->addSubview(caption({20, 112, 60, 26}, "手机"));
  userPhoneNumLabel_ = std::make_shared<Label>(Rect{80, 112, 140, 26});
  userPhoneNumLabel_->setTextColor(Color::white());
  userPhoneNumLabel_->setFont(Font::systemFont(16));
  root->addSubview(userPhoneNumLabel_);
  phoneNumIndicator_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::White);
  phoneNumIndicator_->setFrame({84, 115, 20, 20});
  phoneNumIndicator_->setHidden(true);
  root->addSubview(phoneNumIndicator_);
  regetPhoneNumButton_ = std::make_shared<Button>(Rect{80, 110, 120, 30});
  regetPhoneNumButton_->setTitle("获取失败，点击重试");
  regetPhoneNumButton_->setTitleColor(Color::rgb(254, 132, 16));
  regetPhoneNumButton_->titleLabel()->setFont(Font::systemFont(13));
  regetPhoneNumButton_->setHidden(true);
  root->addSubview(regetPhoneNumButton_);
  bindMobileNumButton_ = headerButton({20, 152, 130, 36}, "绑定手机");
  root->addSubview(bindMobileNumButton_);
  passwordModifyButton_ = headerButton({170, 152, 130, 36}, "修改密码");
  root->addSubview(passwordModifyButton_);

  // Each action holds a weak pointer, so the buttons do not keep the screen alive; a tap after the
  // screen is gone does nothing.
  std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
  auto wire = [this, weak](const std::shared_ptr<Button>& b,
                           void (VTUserManagementViewController::*action)()) {
    b->addTarget(
        this,
        [weak, action](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
  };
  wire(regetPhoneNumButton_, &VTUserManagementViewController::onRegetPhoneNumClick);
  wire(bindMobileNumButton_, &VTUserManagementViewController::onBindMobileNumClick);
  wire(passwordModifyButton_, &VTUserManagementViewController::onResetPasswordClick);

  // The grid starts at y 204, below the header buttons that end at 188, and stretches to fill the
  // rest.
  table_ = std::make_shared<TableView>(Rect{0, 204, 320, root->bounds().size.height - 204});
  table_->setBackgroundColor(Color::clear());
  table_->setRowHeight(kCellHeight);
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table_->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  // Each cell holds two buttons tagged 240 and 241, at x 12 and 164 and 144 wide; `cellForRow`
  // finds them by these tags.
  table_->registerCell("cell_user_module", [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, id);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    for (int i = 0; i < 2; ++i) {
      auto b = std::make_shared<VTBindableButton>(Rect{12 + i * 152.0, 6, 144, kCellHeight - 12});
      b->setTag(240 + i);
      b->setBackgroundColor(Color::rgb(44, 48, 58));
      b->layer().cornerRadius = 6;
      b->setTitleColor(Color::white());
      b->titleLabel()->setFont(Font::systemFont(14));
      cell->contentView()->addSubview(b);
    }
    return cell;
  });
  root->addSubview(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
}

void VTUserManagementViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("用户中心");
  std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
  // The log-out button is added only if `isAllowLogout` was set before the view loaded.
  if (isAllowLogout_) {
    auto logout = std::make_shared<Button>(Rect{0, 0, 60, 30});
    logout->setTitle("注销");
    logout->titleLabel()->setFont(Font::systemFont(14));
    logout->setTitleShadowColor(Color::white());
    logout->titleLabel()->setShadowOffset({1, 0});
    logout->setBackgroundImage(Image::named("user_logou_button_normal"));
    logout->setBackgroundImage(Image::named("user_logout_button_highlighted"),
                               ControlStateHighlighted);
    logout->addTarget(
        this,
        [weak](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) self->userLogout();
        },
        ControlEventTouchUpInside);
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(logout));
  }
  // Rebuilt on each load in a fixed order, with favourite cinemas first unless hidden: 4 keys, or
  // 3.
  menus_->clear();
  if (!hideFavoriteCinema_) menus_->push_back("VTUserMenuFavorite");
  for (const char* key : {"VTUserMenuOrder", "VTUserMenuMBC", "VTUserMenuAuth"})
    menus_->push_back(key);
  menuTitles_ = {{"VTUserMenuFavorite", "常去影院"},
                 {"VTUserMenuOrder", "我的订单"},
                 {"VTUserMenuMBC", "会员中心"},
                 {"VTUserMenuAuth", "第三方管理"}};
  menuIcons_ = {{"VTUserMenuFavorite", "user_module_0"},
                {"VTUserMenuOrder", "user_module_1"},
                {"VTUserMenuMBC", "user_module_2"},
                {"VTUserMenuAuth", "user_module_3"}};
  auto adapter =
      PXTableViewArrayBasedAdapter<std::string>::make(table_, menus_, "cell_user_module");
  // Captures the shared list, so the row count follows it. Rows are ceil(n/2): 4 keys give 2 full
  // rows, and 3 keys give 2 rows with the last slot empty.
  auto menus = menus_;
  adapter->setVTNumberOfRowsInSection(
      [menus](auto&, TableView&, int) { return static_cast<int>(menus->size() + 1) / 2; });
  // If the screen is already gone, an empty cell is returned instead.
  adapter->setVTCellForRowAtIndexPath(
      [weak](auto&, TableView& t, const IndexPath& ip) -> std::shared_ptr<TableViewCell> {
        auto self = weak.lock();
        return self ? self->cellForRow(t, ip) : std::make_shared<TableViewCell>();
      });
  adapter->apply();
  adapter_ = adapter;

  userNameLabel_->setText(VTUser::sharedUser()->userName().value_or(""));
  // Starts the credential query before the buttons are set up; the query later sets the bind
  // button's title.
  queryAssociatedCredentials();
  setupPasswordModifyButton();
  NotificationCenter::defaultCenter().addObserver(this, kAssociateInfo,
                                                  [weak](const Notification& n) {
                                                    if (auto self = weak.lock())
                                                      self->setMobileNum(n.userInfo);
                                                  });
}

// Row r shows menu entries 2r and 2r+1. Example: with favourites hidden, row 1 gets
// "VTUserMenuAuth" at index 2 and a blank slot for index 3.
std::shared_ptr<TableViewCell> VTUserManagementViewController::cellForRow(TableView& table,
                                                                          const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell_user_module");
  const int n = static_cast<int>(menus_->size());
  for (int i = 0; i < 2; ++i) {
    auto button =
        std::dynamic_pointer_cast<VTBindableButton>(cell->contentView()->viewWithTag(240 + i));
    int index = 2 * ip.row + i;
    // Cells are reused, so old targets are removed before new ones are attached.
    button->removeTarget(this);
    if (index < n) {
      std::string key = (*menus_)[index];
      button->setEnabled(true);
      button->setTitle(menuTitles_[key]);
      auto icon = Image::named(menuIcons_[key]);
      button->setImage(icon);
      // The icon centred above the title.
      double titleWidth =
          textmeasure::singleLine(menuTitles_[key], button->titleLabel()->font()).width;
      double iconWidth = icon ? icon->size().width : 0;
      // Shifts the icon right by half the title width and the title left by half the icon width,
      // with the title 26 lower. This stacks the icon over the title, both centred.
      button->setImageEdgeInsets({0, titleWidth / 2, 14, 0});
      button->setTitleEdgeInsets({26, 0, 0, iconWidth / 2});
      button->setAccessibilityIdentifier("user.menu." + key);
      std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
      button->setBinding(VTEmbeddedClickBlock([weak, key](const std::shared_ptr<Control>&) {
                           if (auto self = weak.lock()) self->onMenuClick(key);
                         }),
                         kBindingKeyEmbeddedClick);
      addEmbeddedClickTarget(button);
    } else {
      button->setTitle(std::string());
      button->setImage(nullptr);
      button->setEnabled(false);
      button->removeBinding(kBindingKeyEmbeddedClick);
    }
  }
  return cell;
}

void VTUserManagementViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView("VTUserManagementViewController");
}

void VTUserManagementViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // The section menu is hidden unless `isShowMenu` is set, and the back button is hidden unless
  // `isAllowGoBack` is set.
  VTAccountHost::setMenuHiddenFor(*this, !isShowMenu_, true);
  if (!isAllowGoBack_) hideBackButton();
}

void VTUserManagementViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTUserManagementViewController");
}

void VTUserManagementViewController::onMenuClick(const std::string& key) {
  if (key == "VTUserMenuFavorite") {
    performSegue("push_favorite_cinema", {});
  } else if (key == "VTUserMenuOrder") {
    performSegue("push_orders", {});
  } else if (key == "VTUserMenuMBC") {
    openMemberCards();
  } else if (key == "VTUserMenuAuth") {
    // The record exists only after a successful credential query. The query clears it when it
    // starts, so during a fetch the user gets the alert offering to fetch again.
    if (VTUser::sharedUser()->credentialAuthenticateUserType()) {
      performSegue("push_credential", {});
      return;
    }
    std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
    VTAlertView::showVTAlertViewWithTitleBackCustom(
        "提示", "暂未获取用户第三方绑定数据，请先获取！", "返回", nullptr, "获取", [weak] {
          if (auto self = weak.lock()) self->queryAssociatedCredentials();
        });
  }
}

// Shows loading and disables the right bar button until the answer arrives. The result is accepted
// when there is no error or error code 51650, together with a `result` attribute of "0" or
// "51650". The whole document is then handed to the member-card storyboard's first screen.
void VTUserManagementViewController::openMemberCards() {
  showLoadingWithText("正在加载...");
  auto right = navigationItem().rightBarButtonItem();
  if (right) right->setEnabled(false);
  std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
  VTAccountNeighbours::memberCardRelationListWithUserName(
      VTUser::sharedUser()->userName(),
      [weak](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (auto r = self->navigationItem().rightBarButtonItem()) r->setEnabled(true);
        auto root = doc ? doc->rootElement() : nullptr;
        auto result = root ? root->attributeForName("result") : std::nullopt;
        if ((!error || error->code == 51650) && (result == "0" || result == "51650")) {
          auto board = Storyboard::storyboardWithName("VTMemberCardStoryboard");
          auto list = board ? board->instantiateInitialViewController() : nullptr;
          if (list && self->navigationController()) {
            list->setValueForKey("memberCardListResult", Value::object(doc));
            self->navigationController()->pushViewController(list, true);
          }
          return;
        }
        // Also reached with no error when the result is not accepted; the alert then has an empty
        // message.
        Alert::make("提示", error ? error->description : "", "确定")->show();
      });
}

// Resets the phone row to the spinner and clears the shared record. On a failure, or a result
// other than "0", it empties the label and offers the retry button. Otherwise the label reads "暂无"
// unless a phone credential replaces it.
void VTUserManagementViewController::queryAssociatedCredentials() {
  regetPhoneNumButton_->setHidden(true);
  userPhoneNumLabel_->setText("");
  phoneNumIndicator_->setHidden(false);
  phoneNumIndicator_->startAnimating();
  auto user = VTUser::sharedUser();
  user->setCredentialAuthenticateUserType(std::nullopt);
  std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
  VTUserService::queryAssociatedCredentialsWithType(
      CredentialType_AUTH_ID, user->userAuthId(), std::nullopt,
      [weak](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->phoneNumIndicator_->stopAnimating();
        self->phoneNumIndicator_->setHidden(true);
        self->userPhoneNumLabel_->setText("暂无");
        if (error || !data || data->Result() != "0") {
          self->userPhoneNumLabel_->setText("");
          self->regetPhoneNumButton_->setHidden(false);
          return;
        }
        ValueDict record;
        auto user = VTUser::sharedUser();
        if (data->Detail()) {
          for (const auto& info : data->Detail()->AssociatedCredentialInfo()) {
            if (!info) continue;
            std::optional<std::string> display;
            if (info->AdditionInfo())
              for (const auto& kv : info->AdditionInfo()->KeyValueOfstringstring())
                if (kv && kv->Key() == "DisplayName") display = kv->Value().value_or("");
            std::string name;
            // A phone credential updates the label, the button and the stored number even without
            // a display name.
            switch (info->Type()) {
              case CredentialType_PHONE:
                self->userPhoneNumLabel_->setText(info->Identifier().value_or(""));
                self->bindMobileNumButton_->setTitle("解绑手机");
                user->setUserMobileNum(info->Identifier());
                name = "手机";
                break;
              case CredentialType_OAUTH_SINA:
                name = "新浪微博";
                break;
              case CredentialType_OAUTH_TENCENT:
                name = "腾讯账号";
                break;
              case CredentialType_OAUTH_ALIPAY:
                name = "支付宝";
                break;
              default:
                break;
            }
            // An account enters the record, keyed by its Chinese name, only when its type is one
            // of the four listed and it has a display name.
            if (!name.empty() && display) record[name] = *display;
          }
        }
        user->setCredentialAuthenticateUserType(record);
      });
}

// Called from the notification and, with an empty dict, after an unbind. It keeps the label, the
// button title, the stored number and the record's "手机" entry in step. The record is written back
// only if one already exists.
void VTUserManagementViewController::setMobileNum(const ValueDict& userInfo) {
  auto user = VTUser::sharedUser();
  auto record = user->credentialAuthenticateUserType();
  auto it = userInfo.find("MobileNum");
  if (it != userInfo.end() && !it->second.isNull()) {
    std::string number = it->second.asString();
    userPhoneNumLabel_->setText(number);
    bindMobileNumButton_->setTitle("解绑手机");
    user->setUserMobileNum(number);
    if (record) (*record)["手机"] = number;
  } else {
    userPhoneNumLabel_->setText("暂无");
    bindMobileNumButton_->setTitle("绑定手机");
    user->setUserMobileNum(std::nullopt);
    if (record) record->erase("手机");
  }
  if (record) user->setCredentialAuthenticateUserType(record);
}

void VTUserManagementViewController::setupPasswordModifyButton() {
  // A card account has no password to change, so its bind button becomes a picture-only button and
  // moves into the password button's place at x 170.
  if (VTUser::sharedUser()->currentLoginAuthenticateType() == VTAuthenticateTypeMemberCard) {
    passwordModifyButton_->setHidden(true);
    bindMobileNumButton_->setBackgroundImage(
        Image::named("user_management_bind_mobile_button_normal"));
    bindMobileNumButton_->setBackgroundImage(
        Image::named("user_management_bind_mobile_button_highlighted"), ControlStateHighlighted);
    // The picture is the button: no grey box or outline of the header buttons around it.
    bindMobileNumButton_->setBackgroundColor(Color::clear());
    bindMobileNumButton_->layer().borderWidth = 0;
    auto f = bindMobileNumButton_->frame();
    f.origin.x = passwordModifyButton_->frame().origin.x;
    bindMobileNumButton_->setFrame(f);
  } else {
    passwordModifyButton_->setHidden(false);
  }
}

void VTUserManagementViewController::onResetPasswordClick() {
  performSegue("push_user_reset_password", {});
}

void VTUserManagementViewController::onBindMobileNumClick() {
  // The title set by `setMobileNum` or the credential query decides the action: "解绑手机" means a
  // phone is linked, so the tap unbinds.
  if (bindMobileNumButton_->titleForState(ControlStateNormal) != "解绑手机") {
    performSegue("push_bind_mobile_num", {});
    return;
  }
  auto alert = Alert::make("提示", "是否确定解绑手机号码？", "否", {"是"});
  // The handler on button 1 ("是") checks this tag and the alert's lifetime before unbinding.
  alert->setTag(1001);
  std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
  std::weak_ptr<Alert> weakAlert = alert;
  alert->setHandler(1, [weak, weakAlert] {
    auto a = weakAlert.lock();
    if (auto self = weak.lock(); self && a && a->tag() == 1001) self->unbindMobileNum();
  });
  alert->show();
}

void VTUserManagementViewController::unbindMobileNum() {
  showLoadingWithText("正在解绑...");
  std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
  VTUserService::requestUnbindPhoneWithType(
      CredentialType_AUTH_ID, VTUserService::userCredential(VTUser::sharedUser()->userAuthId()),
      CredentialType_PHONE, [weak](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        // On success, `setMobileNum({})` clears the number everywhere; a refusal shows the
        // server's message.
        if (error)
          Alert::make("提示", error->description, "确定")->show();
        else if (data->Result() == "0")
          self->setMobileNum({});
        else
          Alert::make("提示", data->Message().value_or(""), "确定")->show();
      });
}

// Only after the user confirms: signs out the shared user, then returns to the root of the stack.
void VTUserManagementViewController::userLogout() {
  std::weak_ptr<VTUserManagementViewController> weak = as<VTUserManagementViewController>();
  VTAlertView::showVTAlertViewWithTitleBackCustom("提示", "是否确定注销", "取消", nullptr, "注销",
                                                  [weak] {
                                                    auto self = weak.lock();
                                                    if (!self) return;
                                                    VTUser::sharedUser()->logout();
                                                    if (auto nav = self->navigationController())
                                                      nav->popToRootViewControllerAnimated(true);
                                                  });
}
