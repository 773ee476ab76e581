/*
 * Shows three fixed rows, mobile, QQ and Sina Weibo, each marked linked or not. A row is linked
 * when its type name is a key of `credentialTypeListDic_`, which is copied from the shared user's
 * stored record. Tapping an unlinked row starts a bind, and tapping a linked row asks for
 * confirmation and then unbinds. A mobile bind goes through the bind-mobile segue and comes back
 * through a callback. A social bind asks the sharing kit for the user's details and then
 * associates them through the user service. Every change is written both to
 * `credentialTypeListDic_` and to the user's stored record, and is followed by a table reload.
 */
#include "src/account/VTCredentialManagerViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/ui/Alert.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {

// The row order: both the cell builder and the tap handler turn a row index into a kind through
// this array.
constexpr int32_t kRowKinds[] = {VTAuthenticateTypeMobile, VTAuthenticateTypeQQ,
                                 VTAuthenticateTypeSinaWeibo};

const char* iconOf(int32_t kind) {
  switch (kind) {
    case VTAuthenticateTypeMobile:
      return "user_credential_mobile_icon";
    case VTAuthenticateTypeQQ:
      return "user_credential_qq_icon";
    // Sina Weibo falls to the default case, and so would any other kind.
    default:
      return "user_credential_sina_weibo_icon";
  }
}

// The sharing-kit platform of a social row: QQ zone for the Tencent row, as the sign-in screen,
// the unlink and start-up use it.
int platformOf(int32_t kind) {
  return kind == VTAuthenticateTypeQQ ? kits::kShareTypeQQSpace : kits::kShareTypeSinaWeibo;
}

// Subviews are found later by tag: 240 is the icon, 241 the name, 242 the account and 243 the
// action label. The account label exists only in linked cells, which is why linked and unlinked
// cells use separate reuse identifiers.
std::shared_ptr<TableViewCell> makeCell(const std::string& id, bool linked) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  auto icon = std::make_shared<ImageView>(Rect{16, 12, 36, 36});
  icon->setTag(240);
  cell->contentView()->addSubview(icon);
  // A linked cell's name sits at the top to leave room for the account line; an unlinked cell's
  // name fills the whole 60-point row and is centred vertically.
  auto name = std::make_shared<Label>(Rect{62, linked ? 8.0 : 0.0, 140, linked ? 24.0 : 60.0});
  name->setTag(241);
  name->setTextColor(Color::white());
  name->setFont(Font::systemFont(16));
  cell->contentView()->addSubview(name);
  if (linked) {
    auto account = std::make_shared<Label>(Rect{62, 32, 150, 20});
    account->setTag(242);
    account->setTextColor(Color::rgb(170, 170, 170));
    account->setFont(Font::systemFont(13));
    cell->contentView()->addSubview(account);
  }
  auto action = std::make_shared<Label>(Rect{212, 15, 92, 30});
  action->setTag(243);
  action->setTextAlignment(TextAlignment::Center);
  action->setFont(Font::systemFont(14));
  action->setTextColor(linked ? Color::rgb(200, 200, 200) : Color::white());
  action->setBackgroundColor(linked ? Color::rgb(70, 74, 84) : Color::rgb(254, 132, 16));
  action->layer().cornerRadius = 4;
  cell->contentView()->addSubview(action);
  return cell;
}

}  // namespace

int32_t VTCredentialManagerViewController::wireType(int32_t kind) {
  static const int32_t table[] = {5, 0, 6, 7, 0, 0, 3};
  // Kinds 1 to 7 index the table at kind − 1, so kind 1 reads the first entry. Any kind outside
  // that range, and any kind whose entry is 0, gives 0.
  return kind >= 1 && kind <= 7 ? table[kind - 1] : 0;
}

bool VTCredentialManagerViewController::isLinked(int32_t kind) const {
  // Linked means only that the type's name is present as a key; the stored value is shown as the
  // account.
  return credentialTypeListDic_.count(VTUser::getAuthenticateTypeString(kind)) > 0;
}

void VTCredentialManagerViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  // The table starts 64 points down and stretches with the view.
  table_ = std::make_shared<TableView>(Rect{0, 64, 320, view()->bounds().size.height - 64});
  table_->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  table_->setBackgroundColor(Color::clear());
  table_->setRowHeight(60);
  table_->registerCell("cell_credential_with_account",
                       [](const std::string& id) { return makeCell(id, true); });
  table_->registerCell("cell_credential_without_account",
                       [](const std::string& id) { return makeCell(id, false); });
  view()->addSubview(table_);
}

void VTCredentialManagerViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("第三方管理");
  // The row list is rebuilt from `kRowKinds` on every load, so it always holds exactly three names
  // in that order.
  credentialTypeListArray_->clear();
  for (int32_t kind : kRowKinds)
    credentialTypeListArray_->push_back(VTUser::getAuthenticateTypeString(kind));
  credentialTypeListDic_ =
      VTUser::sharedUser()->credentialAuthenticateUserType().value_or(ValueDict{});
  // The adapter's closures hold the screen only weakly, so the table does not keep its own
  // controller alive. If the screen is gone, the cell closure returns a blank cell.
  std::weak_ptr<VTCredentialManagerViewController> weak = as<VTCredentialManagerViewController>();
  auto adapter = PXTableViewArrayBasedAdapter<std::string>::make(table_, credentialTypeListArray_,
                                                                 "cell_credential_with_account");
  adapter->setVTCellForRowAtIndexPath(
      [weak](auto&, TableView& t, const IndexPath& ip) -> std::shared_ptr<TableViewCell> {
        auto self = weak.lock();
        return self ? self->cellForRow(t, ip) : std::make_shared<TableViewCell>();
      });
  adapter->setVTDidSelectRowAtIndexPath([weak](auto&, TableView& t, const IndexPath& ip) {
    // The row is deselected before anything else, so it never stays highlighted, even when the tap
    // does nothing.
    t.deselectRowAtIndexPath(ip, true);
    auto self = weak.lock();
    if (!self || ip.row >= 3) return;
    int32_t kind = kRowKinds[ip.row];
    // The tap flips the row's state: an unlinked row starts a bind and a linked row starts an
    // unbind.
    self->associateAuthenticateType(!self->isLinked(kind), kind);
  });
  adapter->apply();
}

std::shared_ptr<TableViewCell> VTCredentialManagerViewController::cellForRow(TableView& table,
                                                                             const IndexPath& ip) {
  int32_t kind = kRowKinds[ip.row];
  const std::string name = VTUser::getAuthenticateTypeString(kind);
  bool linked = isLinked(kind);
  // The identifier follows the linked state so that the dequeued cell has the account label
  // exactly when it is needed.
  auto cell = table.dequeueReusableCellWithIdentifier(linked ? "cell_credential_with_account"
                                                             : "cell_credential_without_account");
  auto content = cell->contentView();
  std::dynamic_pointer_cast<ImageView>(content->viewWithTag(240))
      ->setImage(Image::named(iconOf(kind)));
  std::dynamic_pointer_cast<Label>(content->viewWithTag(241))->setText(name);
  std::dynamic_pointer_cast<Label>(content->viewWithTag(243))
      ->setText(linked ? "解除绑定" : "立即绑定");
  if (linked)
    std::dynamic_pointer_cast<Label>(content->viewWithTag(242))
        ->setText(credentialTypeListDic_[name].asString());
  return cell;
}

void VTCredentialManagerViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  // The menu is hidden as the screen appears, and nothing here shows it again.
  VTAccountHost::setMenuHiddenFor(*this, true, true);
  kits::Analytics::shared().beginLogPageView("VTCredentialManagerViewController");
}

void VTCredentialManagerViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTCredentialManagerViewController");
}

void VTCredentialManagerViewController::associateAuthenticateType(bool associate, int32_t kind) {
  // An unbind happens only after the user confirms; "取消" does nothing.
  if (!associate) {
    std::weak_ptr<VTCredentialManagerViewController> weak = as<VTCredentialManagerViewController>();
    VTAlertView::showVTAlertViewWithTitleBackCustom(
        "提示", "是否解除" + VTUser::getAuthenticateTypeString(kind) + "绑定？", "取消", nullptr,
        "确认", [weak, kind] {
          if (auto self = weak.lock()) self->dissociateWithAuthenticateType(kind);
        });
    return;
  }
  // Mobile goes to its own binding screen, and the other kinds go through the sharing kit.
  if (kind == VTAuthenticateTypeMobile)
    performSegue("push_credential_bind_mobile", {});
  else
    associateByShareType(kind);
}

void VTCredentialManagerViewController::prepareForSegue(StoryboardSegue& segue,
                                                        const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // Only the bind-mobile segue carries a callback; every other segue gets nothing from here.
  if (segue.identifier != "push_credential_bind_mobile") return;
  std::weak_ptr<VTCredentialManagerViewController> weak = as<VTCredentialManagerViewController>();
  std::function<void(const std::string&)> done = [weak](const std::string& number) {
    if (auto self = weak.lock())
      self->saveAuthenticateInfoWithContent(number, VTAuthenticateTypeMobile);
  };
  // The boxed callback is handed to the destination under "onBindMobileSuccess". When it receives
  // a number, the number is saved as the mobile credential, provided this screen still exists.
  segue.destination->setValueForKey(
      "onBindMobileSuccess",
      Value::object(std::make_shared<std::function<void(const std::string&)>>(done)));
}

void VTCredentialManagerViewController::associateByShareType(int32_t kind) {
  int platform = platformOf(kind);
  auto& kit = kits::ShareKit::shared();
  // Any authorization the kit already holds for the platform is cleared before it is asked for the
  // user's details.
  kit.cancelAuthorize(platform);
  std::weak_ptr<VTCredentialManagerViewController> weak = as<VTCredentialManagerViewController>();
  kit.getUserInfo(platform, [weak, kind, platform](bool ok, std::optional<kits::SocialUser> user,
                                                   std::optional<Error> error) {
    auto self = weak.lock();
    if (!self) return;
    if (ok && user) {
      auto credential = kits::ShareKit::shared().credential(platform);
      // The kit's token is used as the password, or an empty string when the kit has no
      // credential. The first try never forces the bind.
      self->userAssociateAuthenticateWithType(kind, user->uid, credential ? credential->token : "",
                                              user->nickname, false);
      return;
    }
    // A not-granted error ends the bind without an alert. Any other error shows its description,
    // and a failure with no error shows "授权失败".
    if (!error || error->code != kits::kShareErrorNotGranted)
      Alert::make("提示", error ? error->description : "授权失败", "知道了")->show();
  });
}

void VTCredentialManagerViewController::userAssociateAuthenticateWithType(
    int32_t kind, const std::string& newIdentifier, const std::string& newPassword,
    const std::string& accountName, bool forceBinding) {
  showLoadingWithText("正在绑定...");
  // The back button stays hidden until the service answers, so the user cannot leave while a bind
  // is in flight.
  hideBackButton();
  std::weak_ptr<VTCredentialManagerViewController> weak = as<VTCredentialManagerViewController>();
  // The retry repeats the same bind with the same identifier, password and name; only the force
  // flag can change.
  auto again = [weak, kind, newIdentifier, newPassword, accountName](bool force) {
    if (auto s = weak.lock())
      s->userAssociateAuthenticateWithType(kind, newIdentifier, newPassword, accountName, force);
  };
  VTUserService::associateWithRawType(
      CredentialType_AUTH_ID, VTUser::sharedUser()->userAuthId(), std::nullopt, wireType(kind),
      newIdentifier, newPassword, XsBoolean(forceBinding),
      VTUserService::additionInfo("DisplayName", accountName),
      [weak, kind, newIdentifier, newPassword, accountName, forceBinding, again](auto, auto data,
                                                                                 OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr,
                                                [again, forceBinding] { again(forceBinding); });
        } else if (data->Result() == "0") {
          VTUser::sharedUser()->setCurrentAuthenticateUserInfo(
              ValueDict{{"uid", newIdentifier}, {"access_token", newPassword}}, kind);
          self->saveAuthenticateInfoWithContent(accountName, kind);
        } else if (data->Result() == "301") {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", data->Message().value_or("") + "是否继续绑定？", "否", nullptr, "是",
              [again] { again(true); });
        } else {
          VTAlertView::showVTAlertViewWithTitle("错误", data->Message().value_or(""), nullptr,
                                                [again, forceBinding] { again(forceBinding); });
        }
      });
}

void VTCredentialManagerViewController::saveAuthenticateInfoWithContent(const std::string& content,
                                                                        int32_t kind) {
  const std::string name = VTUser::getAuthenticateTypeString(kind);
  // The screen's own map and the user's stored record are both updated, so the row and the next
  // load agree.
  credentialTypeListDic_[name] = content;
  auto record = VTUser::sharedUser()->credentialAuthenticateUserType().value_or(ValueDict{});
  record[name] = content;
  VTUser::sharedUser()->setCredentialAuthenticateUserType(record);
  table_->reloadData();
}

// Removes the type from both the screen's map and the stored record, so the row shows as unlinked
// at once and on the next load.
void VTCredentialManagerViewController::deleteCredentialForType(int32_t kind) {
  const std::string name = VTUser::getAuthenticateTypeString(kind);
  credentialTypeListDic_.erase(name);
  auto record = VTUser::sharedUser()->credentialAuthenticateUserType().value_or(ValueDict{});
  record.erase(name);
  VTUser::sharedUser()->setCredentialAuthenticateUserType(record);
  table_->reloadData();
}

void VTCredentialManagerViewController::dissociateWithAuthenticateType(int32_t kind) {
  showLoadingWithText("正在解绑...");
  hideBackButton();
  std::weak_ptr<VTCredentialManagerViewController> weak = as<VTCredentialManagerViewController>();
  auto again = [weak, kind] {
    if (auto s = weak.lock()) s->dissociateWithAuthenticateType(kind);
  };
  VTUserService::requestUnbindAccountWithType(
      CredentialType_AUTH_ID, VTUserService::userCredential(VTUser::sharedUser()->userAuthId()),
      wireType(kind), [weak, kind, again](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        // A transport error and a result other than "0" both offer the same retry, which repeats
        // the whole unbind.
        if (error)
          VTAlertView::showVTAlertViewWithError(*error, nullptr, again);
        else if (data->Result() != "0")
          VTAlertView::showVTAlertViewWithTitle("提示", data->Message().value_or(""), nullptr,
                                                again);
        else
          self->dissociateSuccessWithAuthenticateType(kind);
      });
}

void VTCredentialManagerViewController::dissociateSuccessWithAuthenticateType(int32_t kind) {
  // For the social kinds, the current login info is cleared and the kit's authorization for the
  // matching platform is cancelled.
  if (kind == VTAuthenticateTypeSinaWeibo || kind == VTAuthenticateTypeQQ) {
    VTUser::sharedUser()->setCurrentAuthenticateUserInfo(std::nullopt, kind);
    kits::ShareKit::shared().cancelAuthorize(platformOf(kind));
  } else if (kind == VTAuthenticateTypeMobile) {
    // Unbinding mobile posts "associate_info" for anything listening for it.
    NotificationCenter::defaultCenter().post("associate_info");
  }
  // The local record is deleted for every kind, after the kind-specific steps above.
  deleteCredentialForType(kind);
}
