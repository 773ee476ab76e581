/*
 * Runs the member-card application screen, from choosing a region, cinema and card type through
 * the wallet payment to binding the new card. Each picker feeds the next: a new region clears the
 * cinema and card type, a new cinema reloads the cinema config and empties the card type, and a
 * chosen type loads the costs that enable the confirm button. Confirming checks the form and the
 * total, warns of an earlier opening kept for this account, and asks for a wallet order. The
 * opening is kept on the device before the wallet gets the order, and it stays kept while the
 * payment service is polled, until the card is bound or the payment is known to have failed. A
 * paid result sends the message, binds the card and moves to the result screen.
 */
#include "src/membercard/VTMemberCardApplyViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/kits/standins/Analytics.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;
using VTMemberCard::attribute;

namespace {

// Height shared by the picker rows, the form rows and the confirm button.
constexpr double kRow = 44;
// Given with cinemaConfig_ to VTGlobal::allowSendingMessage both in confirmOpening and in
// opening(), so the message alert and the kept opening are decided the same way.
constexpr int kCardOpeningMessageType = 5;
// Rounds of the poller (each of its own three queries) before the customer is asked.
constexpr int kPollRounds = 3;
// Screen title, also used as the title of the error text shown after a failed card type or cost
// load.
constexpr const char* kApplyTitle = "会员卡申请";
// Shown when applyMemberCard cannot keep the opening, in which case the wallet is never called.
constexpr const char* kCannotKeep =
    "现在无法在本机申请会员卡：支付记录无法保存，未扣款。请稍后重试。";

// Builds an unlaid text field. Layout and the row caption come later from VTAccountForm::makeRow.
std::shared_ptr<TextField> field(const std::string& placeholder, bool secure = false) {
  auto f = std::make_shared<TextField>();
  f->setPlaceholder(placeholder);
  f->setSecureTextEntry(secure);
  return f;
}

// Reads the text content under a key path, for example path "card.cardFacadeCd" reads
// "card.cardFacadeCd.text.#content". A null document or a missing node both give "".
std::string textOfPath(const std::shared_ptr<VTXMLDocument>& doc, const std::string& path) {
  return doc ? doc->valueForKeyPath(path + ".text.#content").text().value_or("") : "";
}

}  // namespace

VTMemberCardApplyViewController::VTMemberCardApplyViewController() = default;

// Drops any observer still registered, such as the payment result observer added in
// applyMemberCard, so no notification reaches a destroyed controller.
VTMemberCardApplyViewController::~VTMemberCardApplyViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Cost panel label by index. The indexes are those of VTMemberCardApplyCostPanel.
std::shared_ptr<Label> VTMemberCardApplyViewController::costLabel(int index) const {
  return costPanel_->label(index);
}

// Lays the screen out top to bottom inside the scroll view. The pickers sit at y 10, 62 and 114,
// each with its list container 44 points below its row. Then come the cost panel at 166 to 262,
// five form rows from 272 in steps of 52, and the confirm button.
void VTMemberCardApplyViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::rgb(24, 26, 33));
  // Below the navigation bar, which lies over the top of the view.
  scroll_ = std::make_shared<ScrollView>(
      Rect{0, 64, root->bounds().size.width, root->bounds().size.height - 64});
  scroll_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(scroll_);
  setScrollView(scroll_);

  location_ = std::make_unique<VTMemberCardDropDown>(Rect{20, 10, 280, kRow}, "选择地区",
                                                     Rect{20, 54, 280, 308}, "cell_location_list");
  cinema_ = std::make_unique<VTMemberCardDropDown>(Rect{20, 62, 280, kRow}, "选择影院",
                                                   Rect{20, 106, 280, 264}, "cell_cinema_list");
  cardType_ = std::make_unique<VTMemberCardDropDown>(
      Rect{20, 114, 280, kRow}, "会员卡类型", Rect{20, 158, 280, 220}, "cell_card_type_list");
  // Only the rows are added here. The list containers are added after the dismiss control so that
  // they lie above it.
  for (auto* list : {location_.get(), cinema_.get(), cardType_.get()})
    scroll_->addSubview(list->row);

  // The cost panel and, in its place while the costs load, the loading view.
  costPanel_ = std::make_unique<VTMemberCardApplyCostPanel>(Rect{20, 166, 280, 96});
  // The panel and its loading view share a frame; the panel switches between them.
  scroll_->addSubview(costPanel_->view);
  scroll_->addSubview(costPanel_->loadingView);

  memberCardPasswordTextField_ = field("6位数字", true);
  memberCardRepeatPasswordTextField_ = field("再次输入密码", true);
  idCardTextField_ = field("15位或18位身份证号");
  cardUserNameTextField_ = field("持卡人姓名");
  mobileTextField_ = field("持卡人手机号码");
  memberCardPasswordTextField_->setKeyboardType(KeyboardType::NumberPad);
  memberCardRepeatPasswordTextField_->setKeyboardType(KeyboardType::NumberPad);
  mobileTextField_->setKeyboardType(KeyboardType::PhonePad);
  const std::pair<const char*, std::shared_ptr<TextField>> rows[] = {
      {"卡密码", memberCardPasswordTextField_},
      {"确认密码", memberCardRepeatPasswordTextField_},
      {"身份证", idCardTextField_},
      {"持卡人", cardUserNameTextField_},
      {"手机号码", mobileTextField_}};
  // Trace: the rows land at 272, 324, 376, 428 and 480, which leaves y at 532 after the loop, so
  // the button goes at 538.
  double y = 272;
  for (const auto& [caption, f] : rows) {
    scroll_->addSubview(
        VTAccountForm::makeRow({20, y, 280, kRow}, caption, f, f->isSecureTextEntry()));
    y += 52;
  }
  confirmButton_ = VTAccountForm::makeButton({20, y + 6, 280, kRow}, "确认申请");
  scroll_->addSubview(confirmButton_);

  // A clear, hidden layer the size of the root view. It sits above the rows and below the list
  // containers, so while a list is open a tap outside it lands here and closes the list.
  dismissViewControl_ = std::make_shared<Control>(root->bounds());
  dismissViewControl_->setBackgroundColor(Color::clear());
  dismissViewControl_->setHidden(true);
  scroll_->addSubview(dismissViewControl_);
  for (auto* list : {location_.get(), cinema_.get(), cardType_.get()})
    scroll_->addSubview(list->container);

  // Targets hold only a weak reference, so the controls never keep their controller alive. An
  // action fired after the controller has gone does nothing.
  std::weak_ptr<VTMemberCardApplyViewController> weak = as<VTMemberCardApplyViewController>();
  auto wire = [this, weak](const std::shared_ptr<Control>& c,
                           void (VTMemberCardApplyViewController::*action)()) {
    c->addTarget(
        this,
        [weak, action](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
  };
  wire(location_->button(), &VTMemberCardApplyViewController::onShowLocationListClick);
  wire(cinema_->button(), &VTMemberCardApplyViewController::onShowCinemaListClick);
  wire(cardType_->button(), &VTMemberCardApplyViewController::onShowCardTypeListClick);
  wire(dismissViewControl_, &VTMemberCardApplyViewController::onDismissDataListViewClick);
  wire(costPanel_->retryButton, &VTMemberCardApplyViewController::onRegetCostDataClick);
  wire(confirmButton_, &VTMemberCardApplyViewController::onConfirmClick);
}

// Links the five fields for keyboard navigation and makes the controller their delegate. It sets
// the picker tables, the starting region and the enabled states.
void VTMemberCardApplyViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle(kApplyTitle);
  std::vector<ViewPtr> fields{memberCardPasswordTextField_, memberCardRepeatPasswordTextField_,
                              idCardTextField_, cardUserNameTextField_, mobileTextField_};
  auto controls = KeyboardControls::withFields(fields);
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  for (const auto& f : fields) std::static_pointer_cast<TextField>(f)->setDelegate(delegate);
  // The content is 132 points taller than the scroll view, so the lower rows can be scrolled above
  // the keyboard.
  scroll_->setContentSize({scroll_->bounds().size.width, scroll_->bounds().size.height + 44 + 88});

  // The region starts as the current city with no request made. Setting last equal to current
  // means that picking the same name later keeps the cinema and card type.
  currentSelectedLocation_ = VTGlobal::currentCity();
  lastSelectedLocation_ = currentSelectedLocation_;
  location_->label()->setText(currentSelectedLocation_.value_or(""));
  // Reset here only, so each visit of this screen sends at most one message (see sendMessage).
  sendingMsgTimes_ = 0;
  // The card type stays disabled until loadCinemaConfig finds the opening permission, and confirm
  // stays disabled until costs load.
  cardType_->button()->setEnabled(false);
  confirmButton_->setEnabled(false);
  // Base frame of the dismiss layer. openList grows a copy of it by the scroll offset each time a
  // list opens.
  dismissFrame_ = dismissViewControl_->frame();

  std::weak_ptr<VTMemberCardApplyViewController> weak = as<VTMemberCardApplyViewController>();
  // Binds one picker's table to its shared element list. Loads replace the vector's contents in
  // place through the pointer, so after reloadData the adapter sees the new rows. Each cell's
  // label is the view tagged 240 and shows the element's nameKey attribute. A tap calls the given
  // select method with the row.
  auto adapt = [weak](VTMemberCardDropDown& list, const std::shared_ptr<VTXMLElementList>& items,
                      const char* reuse, const char* nameKey,
                      void (VTMemberCardApplyViewController::*select)(size_t)) {
    auto adapter = PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(list.table, items, reuse);
    adapter->setVTNumberOfRowsInSection(
        [items](auto&, TableView&, int) { return static_cast<int>(items->size()); });
    std::string key = nameKey;
    adapter->setVTCellForRowAtIndexPath([key](auto& a, TableView&, const IndexPath& ip) {
      auto cell = a.reusableCell();
      if (auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)))
        label->setText(attribute((*a.content())[ip.row], key));
      return cell;
    });
    adapter->setVTDidSelectRowAtIndexPath([weak, select](auto&, TableView&, const IndexPath& ip) {
      if (auto self = weak.lock()) ((*self).*select)(ip.row);
    });
    adapter->apply();
  };
  adapt(*location_, locations_, "cell_location_list", "name",
        &VTMemberCardApplyViewController::didSelectLocation);
  adapt(*cinema_, cinemas_, "cell_cinema_list", "name",
        &VTMemberCardApplyViewController::didSelectCinema);
  adapt(*cardType_, grades_, "cell_card_type_list", "gradeDesc",
        &VTMemberCardApplyViewController::didSelectCardType);
  // Each list remembers its laid-out frame after the tables are set, for its open and close
  // animations.
  for (auto* list : {location_.get(), cinema_.get(), cardType_.get()}) list->rememberFrame();

  // When the enterprise config fixes a city, the region cannot be changed: its button is disabled
  // and its arrow hidden.
  auto appCity = VTEnterpriseConfigHelper::sharedInstance().appCity();
  const bool fixed = appCity && VTMemberCard::filled(*appCity);
  location_->button()->setEnabled(!fixed);
  location_->arrow()->setHidden(fixed);
}

void VTMemberCardApplyViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  // Page logging runs from viewWillAppear to viewWillDisappear, so it covers each appearance.
  kits::Analytics::shared().beginLogPageView("VTMemberCardApplyViewController");
  // Registered again on every appearance; viewDidDisappear removes this controller's observers.
  registerForKeyboardNotifications();
}

void VTMemberCardApplyViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTMemberCardApplyViewController");
}

void VTMemberCardApplyViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTMemberCardApplyViewController::textFieldDidBeginEditing(TextField& f) {
  VTBaseViewController::textFieldDidBeginEditing(f);
  // Styles the row of the field being edited as active. textFieldDidEndEditing returns it to
  // normal.
  VTAccountForm::styleRow(f, true);
}

void VTMemberCardApplyViewController::textFieldDidEndEditing(TextField& f) {
  VTAccountForm::styleRow(f, false);
}

// ---- lists ----------------------------------------------------------------------------------

void VTMemberCardApplyViewController::hideListView() {
  for (auto* list : {location_.get(), cinema_.get(), cardType_.get()})
    list->hideNow(*dismissViewControl_);
}

// 1, 2 and 3 select the region, cinema and card type lists. Any other value does nothing.
void VTMemberCardApplyViewController::hideDataListView(int which) {
  VTMemberCardDropDown* lists[] = {location_.get(), cinema_.get(), cardType_.get()};
  if (which >= 1 && which <= 3) lists[which - 1]->hideNow(*dismissViewControl_);
}

// An expansionStatus of 0 marks an open list, as the click handlers close a list in that state.
// Returns the first open list that is not the given one, or null.
VTMemberCardDropDown* VTMemberCardApplyViewController::openListOtherThan(
    const VTMemberCardDropDown& list) {
  for (auto* other : {location_.get(), cinema_.get(), cardType_.get()})
    if (other != &list && other->expansionStatus == 0) return other;
  return nullptr;
}

// Only one list is open at a time: any other open list is closed first. The dismiss layer's height
// grows by the vertical scroll offset so it still covers the visible area. For example, an offset
// of 100 makes it 100 points taller than the root view.
void VTMemberCardApplyViewController::openList(VTMemberCardDropDown& list, size_t entries) {
  if (auto other = openListOtherThan(list)) other->hideNow(*dismissViewControl_);
  auto f = dismissFrame_;
  f.size.height += scroll_->contentOffset().y;
  dismissViewControl_->setFrame(f);
  // A tap on another picker's row is that picker's while this list is open.
  VTAccountForm::layPickers(*dismissViewControl_, {location_->row, cinema_->row, cardType_->row},
                            {list.container});
  // The list's height comes from calculateHeightWithData with the entry count.
  list.open(calculateHeightWithData(entries), *dismissViewControl_, false);
  // Scrolling stays off while a list is open. closeList turns it back on.
  scroll_->setScrollEnabled(false);
}

// Every way a list closes by a tap or a selection comes here, so scrolling is always restored with
// it.
void VTMemberCardApplyViewController::closeList(VTMemberCardDropDown& list) {
  list.close(*dismissViewControl_);
  scroll_->setScrollEnabled(true);
}

// Only this picker ends text editing before acting. An open list closes. A list that has loaded,
// with loadStatus not 3 and a document held, opens. Otherwise, as before the first load or after a
// failed or empty one, it loads.
void VTMemberCardApplyViewController::onShowLocationListClick() {
  view()->endEditing(true);
  if (location_->expansionStatus == 0)
    closeList(*location_);
  else if (location_->loadStatus != 3 && locationListDic_)
    openList(*location_, locations_->size());
  else
    loadLocation();
}

// Same three-way choice as the region picker. loadCinema does nothing while no region is chosen.
void VTMemberCardApplyViewController::onShowCinemaListClick() {
  if (cinema_->expansionStatus == 0)
    closeList(*cinema_);
  else if (cinema_->loadStatus != 3 && cinemaListDic_)
    openList(*cinema_, cinemas_->size());
  else
    loadCinema();
}

// Same three-way choice. This button is enabled only after loadCinemaConfig finds the opening
// permission.
void VTMemberCardApplyViewController::onShowCardTypeListClick() {
  if (cardType_->expansionStatus == 0)
    closeList(*cardType_);
  else if (cardType_->loadStatus != 3 && cardTypeListDic_)
    openList(*cardType_, grades_->size());
  else
    loadMemberCardGradeList();
}

// Sends the tap to whichever list's container is showing, and the toggle closes it. When neither
// the region nor the cinema container is visible, the card type list is the one assumed open.
void VTMemberCardApplyViewController::onDismissDataListViewClick() {
  if (!location_->container->isHidden())
    onShowLocationListClick();
  else if (!cinema_->container->isHidden())
    onShowCinemaListClick();
  else
    onShowCardTypeListClick();
}

// Drops everything that depends on the region: both lower lists, their documents and selections,
// and the cost detail. It clears the cost panel and disables confirm. The cinema button itself
// stays enabled.
void VTMemberCardApplyViewController::clearBelowRegion() {
  cinemaListDic_.reset();
  cinemas_->clear();
  cardTypeListDic_.reset();
  grades_->clear();
  currentSelectedCinema_.reset();
  lastSelectedCinema_.reset();
  currentSelectedCardType_.reset();
  lastSelectedCardType_.reset();
  usePolicyDetail_.reset();
  cinema_->label()->setText("");
  cardType_->label()->setText("");
  cardType_->button()->setEnabled(false);
  setupMemberCardApplyCostViewClear(true);
}

// The reply holds a strong reference, so the controller lives until the reply arrives. A failure
// or a null document clears the region and everything below it, and leaves loadStatus 3 so the
// next tap loads again.
void VTMemberCardApplyViewController::loadLocation() {
  location_->setLoading(true);
  location_->loadStatus = 1;
  auto self = as<VTMemberCardApplyViewController>();
  VTCinemaService::qryLocationWithCache(
      false, [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto& list = *self->location_;
        list.setLoading(false);
        if (error || !doc) {
          list.loadStatus = 3;
          list.label()->setText("点击重试!");
          self->locationListDic_.reset();
          self->locations_->clear();
          self->currentSelectedLocation_.reset();
          self->lastSelectedLocation_.reset();
          self->clearBelowRegion();
          return;
        }
        list.loadStatus = 2;
        // Keeps showing the region already chosen. Loading never changes the selection.
        list.label()->setText(self->currentSelectedLocation_.value_or(""));
        self->locationListDic_ = doc;
        *self->locations_ = VTMemberCard::elements(doc, "locations.location[]");
        list.table->reloadData();
        // An empty list is marked failed, so a tap reloads instead of opening an empty list.
        if (self->locations_->empty()) {
          list.label()->setText("暂无地区，点击重试！");
          list.loadStatus = 3;
        } else if (self->cinema_->expansionStatus == 1 && self->cardType_->expansionStatus == 1) {
          self->openList(list, self->locations_->size());
        }
      });
}

// Cinemas are searched by region name with key "L". With no region chosen, nothing is requested
// and the row stays as it is.
void VTMemberCardApplyViewController::loadCinema() {
  if (!currentSelectedLocation_ || currentSelectedLocation_->empty()) return;
  cinema_->setLoading(true);
  cinema_->loadStatus = 1;
  auto self = as<VTMemberCardApplyViewController>();
  VTCinemaService::qrySearchSimpleCinemaWithSearchKey(
      "L", *currentSelectedLocation_,
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto& list = *self->cinema_;
        list.setLoading(false);
        if (error || !doc) {
          list.loadStatus = 3;
          self->clearBelowRegion();
          // After the clearing, which empties this row too: the row asks to be tapped again.
          list.label()->setText("点击重试!");
          return;
        }
        list.loadStatus = 2;
        // Shows the chosen cinema's name, which is "" when none is chosen.
        list.label()->setText(attribute(self->currentSelectedCinema_, "name"));
        self->cinemaListDic_ = doc;
        *self->cinemas_ = VTMemberCard::elements(doc, "cinemas.cinema[]");
        list.table->reloadData();
        if (self->cinemas_->empty()) {
          list.label()->setText("暂无影院，点击重试！");
          list.loadStatus = 3;
        } else if (self->location_->expansionStatus == 1 && self->cardType_->expansionStatus == 1) {
          self->openList(list, self->cinemas_->size());
        }
      });
}

// The grade list is for the chosen cinema, sent as its id and linkId attributes. On failure, the
// card type and costs are dropped, and the service error or the document's message is shown.
void VTMemberCardApplyViewController::loadMemberCardGradeList() {
  cardType_->setLoading(true);
  cardType_->loadStatus = 1;
  auto self = as<VTMemberCardApplyViewController>();
  VTMemberCardService::qryCreateMemberGradeListWithParameters(
      {{"cinemaId", attribute(currentSelectedCinema_, "id")},
       {"cinemaLinkId", attribute(currentSelectedCinema_, "linkId")}},
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto& list = *self->cardType_;
        list.setLoading(false);
        if (error || VTMemberCard::resultOf(doc) != "0") {
          list.loadStatus = 3;
          list.label()->setText("点击重试!");
          self->cardTypeListDic_.reset();
          self->grades_->clear();
          self->lastSelectedCardType_.reset();
          self->usePolicyDetail_.reset();
          self->setupMemberCardApplyCostViewClear(true);
          self->showTitleText(kApplyTitle,
                              error ? error->description : VTMemberCard::messageOf(doc));
          return;
        }
        list.loadStatus = 2;
        // Shows the last chosen type's description again, or "" if none.
        list.label()->setText(attribute(self->lastSelectedCardType_, "gradeDesc"));
        self->cardTypeListDic_ = doc;
        *self->grades_ = VTMemberCard::elements(doc, "cardGrades.cardGrade[]");
        list.table->reloadData();
        if (self->grades_->empty()) {
          list.label()->setText("暂无卡类型，点击重试！");
          list.loadStatus = 3;
        } else if (self->location_->expansionStatus == 1 && self->cinema_->expansionStatus == 1) {
          self->openList(list, self->grades_->size());
        }
      });
}

// Rows out of range are ignored. The lower pickers are cleared only when the name differs from the
// last one. For example, going from A to B clears them, while choosing A again keeps the cinema
// and type.
void VTMemberCardApplyViewController::didSelectLocation(size_t row) {
  if (row >= locations_->size()) return;
  currentSelectedLocation_ = attribute((*locations_)[row], "name");
  if (currentSelectedLocation_ != lastSelectedLocation_) clearBelowRegion();
  lastSelectedLocation_ = currentSelectedLocation_;
  location_->label()->setText(*currentSelectedLocation_);
  closeList(*location_);
}

// A cinema counts as changed when its name differs from the last one or there was no last one. A
// change resets the card type and costs, then reloads the cinema config, which decides whether the
// card type can be chosen.
void VTMemberCardApplyViewController::didSelectCinema(size_t row) {
  if (row >= cinemas_->size()) return;
  currentSelectedCinema_ = (*cinemas_)[row];
  const bool changed =
      attribute(currentSelectedCinema_, "name") != attribute(lastSelectedCinema_, "name") ||
      !lastSelectedCinema_;
  lastSelectedCinema_ = currentSelectedCinema_;
  cinema_->label()->setText(attribute(currentSelectedCinema_, "name"));
  closeList(*cinema_);
  if (changed) {
    cardTypeListDic_.reset();
    grades_->clear();
    currentSelectedCardType_.reset();
    lastSelectedCardType_.reset();
    usePolicyDetail_.reset();
    cardType_->label()->setText("");
    setupMemberCardApplyCostViewClear(true);
    loadCinemaConfig();
  }
}

// Costs are reloaded only when the type's description differs from the last one, or on the first
// choice. Picking the same type again keeps the cost panel as it is.
void VTMemberCardApplyViewController::didSelectCardType(size_t row) {
  if (row >= grades_->size()) return;
  currentSelectedCardType_ = (*grades_)[row];
  const bool changed = !lastSelectedCardType_ || attribute(currentSelectedCardType_, "gradeDesc") !=
                                                     attribute(lastSelectedCardType_, "gradeDesc");
  lastSelectedCardType_ = currentSelectedCardType_;
  cardType_->label()->setText(attribute(currentSelectedCardType_, "gradeDesc"));
  closeList(*cardType_);
  if (changed) loadUsePolicyDetail();
}

// Shows a screen-wide loading view. An error or a result other than "0" gives an alert whose retry
// calls this method again. On success, the card type button is enabled only when
// memberCardPermission.create reads "Y"; otherwise its row shows that opening is not supported.
void VTMemberCardApplyViewController::loadCinemaConfig() {
  showLoadingWithText(std::nullopt);
  auto self = as<VTMemberCardApplyViewController>();
  VTCinemaService::qryCinemaConfigWithCinemaId(
      attribute(currentSelectedCinema_, "id"), attribute(currentSelectedCinema_, "linkId"),
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        auto retry = [self] { self->loadCinemaConfig(); };
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
        } else if (VTMemberCard::resultOf(doc) != "0") {
          VTAlertView::showVTAlertViewWithTitle("提示", VTMemberCard::messageOf(doc), nullptr,
                                                retry);
        } else {
          self->cinemaConfig_ = doc;
          const bool allowed = textOfPath(doc, "memberCardPermission.create") == "Y";
          self->cardType_->button()->setEnabled(allowed);
          self->cardType_->label()->setText(allowed ? "" : "暂不支持开卡业务!");
        }
      });
}

// Target of the cost panel's retry button, which loadUsePolicyDetail shows after a failed load.
void VTMemberCardApplyViewController::onRegetCostDataClick() { loadUsePolicyDetail(); }

// Costs depend on the cinema and on the type's usePolicyId. Only a reply without error and with
// result "0" is kept. Any other reply shows the retry button, clears the costs and disables
// confirm.
void VTMemberCardApplyViewController::loadUsePolicyDetail() {
  costPanel_->showLoading();
  auto self = as<VTMemberCardApplyViewController>();
  VTMemberCardService::qryUsePolicyDetailWithParameters(
      {{"cinemaId", attribute(currentSelectedCinema_, "id")},
       {"cinemaLinkId", attribute(currentSelectedCinema_, "linkId")},
       {"usePolicyId", attribute(currentSelectedCardType_, "usePolicyId")}},
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (!error && VTMemberCard::resultOf(doc) == "0") {
          self->usePolicyDetail_ = doc;
          self->setupMemberCardApplyCostViewClear(false);
          return;
        }
        self->costPanel_->showRetry();
        self->setupMemberCardApplyCostViewClear(true);
        self->showTitleText(kApplyTitle, error ? error->description : VTMemberCard::messageOf(doc));
      });
}

// The cost panel and the confirm button always change together. Clearing disables confirm, and
// showing costs enables it.
void VTMemberCardApplyViewController::setupMemberCardApplyCostViewClear(bool clear) {
  if (clear)
    costPanel_->clear();
  else
    costPanel_->show(openingCosts());
  confirmButton_->setEnabled(!clear);
}

// One source for the panel, the total and the balance parameter, built from the cost detail and
// the chosen type at the time of the call.
VTMemberCardOpeningCosts VTMemberCardApplyViewController::openingCosts() const {
  return {usePolicyDetail_, currentSelectedCardType_};
}

// ---- the form -------------------------------------------------------------------------------

bool VTMemberCardApplyViewController::checkData() {
  view()->endEditing(true);
  const std::string password = memberCardPasswordTextField_->text();
  const std::string mobile = mobileTextField_->text();
  const char* message = nullptr;
  if (!VTString::validateMemberCardPassword(password))
    message = "密码不能为空，且必须为6位不相同和不连续的数字！";
  else if (memberCardRepeatPasswordTextField_->text() != password)
    message = "密码与确认密码不相同！";
  else if (!VTString::validateIDCard(idCardTextField_->text()))
    message = "身份证不能为空，且必须为15位或18位!";
  else if (!VTString::validateStringEqualToValid(cardUserNameTextField_->text()))
    message = "持卡人姓名不能为空!";
  else if (!VTString::validateStringEqualToValid(mobile))
    message = "手机号码不能为空!";
  else if (!VTString::validateMobileNumber(mobile))
    message = "手机号码格式不正确!";
  if (!message) return true;
  VTAlertView::showVTAlertViewWithTitle("提示", message, nullptr, nullptr);
  return false;
}

// With no amount, the refusal text is shown and nothing is returned. onConfirmClick and
// applyMemberCard both call it, so the total is checked again just before the order is made.
std::optional<VTMoney> VTMemberCardApplyViewController::openingTotal() const {
  const auto total = openingCosts().total();
  if (!total.amount) VTAlertView::showVTAlertViewWithTitle("提示", total.refusal, nullptr, nullptr);
  return total.amount;
}

// Openings kept for the signed-in account, or for "" when there is no user name, are looked at
// before another payment. Only the first one is described.
void VTMemberCardApplyViewController::onConfirmClick() {
  if (!checkData() || !openingTotal()) return;
  auto self = as<VTMemberCardApplyViewController>();
  // An earlier opening of the account whose payment may have gone is told of before another is
  // paid; the card centre finishes it.
  const auto pending = VTMemberCardOpening::kept(VTUser::sharedUser()->userName().value_or(""));
  if (!pending.empty()) {
    const auto& earlier = pending.front();
    std::string what = attribute(earlier.cinema, "name");
    // Joins the cinema and type with a comma only when both are present. For example, a cinema ""
    // and a type "X" give "X", so the label reads 上次开卡（X）, and it has no brackets when both are
    // empty.
    if (!earlier.gradeDesc.empty()) what += (what.empty() ? "" : "，") + earlier.gradeDesc;
    const std::string which = "上次开卡" + (what.empty() ? "" : "（" + what + "）");
    // Its card made and its number known, only the binding is left.
    const std::string message =
        earlier.cardNum.empty()
            ? which + "的支付结果尚未确认，可能已扣款，可到会员卡中心查看。继续申请将重新支付。"
            : which + "已开卡成功，卡号：" + earlier.cardNum +
                  "，但尚未绑定，可到会员卡中心绑定。继续申请将重新支付。";
    // "返回" does nothing. "继续申请" goes on to the message check and the payment.
    VTAlertView::showVTAlertViewWithTitleBackCustom("提示", message, "返回", nullptr, "继续申请",
                                                    [self] { self->confirmOpening(); });
    return;
  }
  confirmOpening();
}

// When the cinema allows the opening message, the customer first confirms that the mobile number
// is the cardholder's. Otherwise the payment starts directly.
void VTMemberCardApplyViewController::confirmOpening() {
  auto self = as<VTMemberCardApplyViewController>();
  if (VTGlobal::allowSendingMessage(cinemaConfig_, kCardOpeningMessageType)) {
    VTAlertView::showVTAlertViewWithTitleCancelSure(
        "提示",
        "在开卡成功后，将有短信发送到您所填写的号码的手机上，请确保填写号码是持卡人手机号码，"
        "确认无误后，请点击“是”！",
        nullptr, [self] { self->applyMemberCard(); });
  } else {
    applyMemberCard();
  }
}

// ---- payment, confirmation and binding --------------------------------------------------------

void VTMemberCardApplyViewController::applyMemberCard() {
  // The total is worked out again here, since the costs could change behind the alerts shown since
  // confirming.
  const std::optional<VTMoney> held = openingTotal();
  if (!held) return;
  const VTMoney total = *held;
  const auto& grade = currentSelectedCardType_;
  const std::string subject =
      "申请" + attribute(currentSelectedCinema_, "name") + "的" + attribute(grade, "gradeDesc");
  auto& bundle = Bundle::main();
  // The app's display name and short version from the main bundle go into the order description.
  const std::string app = bundle.infoValue("CFBundleDisplayName").asString() + " V" +
                          bundle.infoValue("CFBundleShortVersionString").asString();
  const std::string description =
      subject + "，总共需付款¥" + total.decimalText() + "元。（来自IOS版的" + app + "）";
  VTParameters parameters{
      {"cinemaId", attribute(currentSelectedCinema_, "id")},
      {"cinemaLinkId", attribute(currentSelectedCinema_, "linkId")},
      {"cardPass", memberCardPasswordTextField_->text()},
      {"gradeId", attribute(grade, "gradeId")},
      {"cardUserId", cardUserNameTextField_->text()},
      {"balance", openingCosts().balance()},
      {"idCard", idCardTextField_->text()},
      {"address", ""},
      {"mobilePhone", mobileTextField_->text()},
      {"birthdate", VTDate::formatDate(dates::now())},
      {"mailAddress", ""},
      {"phone", ""},
      {"randKey", VTString::getRandKey()},
      {"paymentType", "ALI"},
      {"paymentNo", ""},
      {"aliOrderNo", ""},
      {"reason", ""},
      {"balanceTimes", attribute(grade, "gradeType") == "C" ? attribute(grade, "consumeTm") : "0"},
      {"token", ""}};
  showLoadingWithText("正在创建订单...");
  // The back button is hidden while the order is made and shown again in the reply, so the screen
  // cannot be left mid-request.
  hideBackButton();
  auto self = as<VTMemberCardApplyViewController>();
  VTMemberCardService::requestAlipayPaymentWithParameters(
      parameters, VTOperationsTypeMemberCardCreateV2, kVTAlipayTypeIntegration, subject,
      description, total, [self](auto data, OptError error) {
        self->hideLoadingText();
        self->showBackButton();
        if (error) {
          // A missing key was told by the service's own alert.
          if (!VTMemberCardService::isMissingParameter(*error))
            VTAlertView::showVTAlertViewWithError(*error, nullptr,
                                                  [self] { self->applyMemberCard(); });
          return;
        }
        // A failed result, or a reply without order detail or external order info, ends here with
        // the reply's message, or "" when there is no reply.
        if (!data || data->Result() != "0" || !data->Detail() ||
            !data->Detail()->ExternalOrderInfo()) {
          VTAlertView::showVTAlertViewWithTitleButton(
              "提示", data ? data->Message().value_or("") : "", "返回", nullptr);
          return;
        }
        // The id identifies this payment to the service queries and to the kept opening. It is 0
        // when the order info has none.
        self->paymentId_ = data->Detail()->ExternalOrderInfo()->Id_().value_or(0);
        // The wallet may take the money while this application is ended: the opening is kept
        // before the wallet has its order, or the order never goes.
        VTMemberCardOpening paying = self->opening();
        paying.awaitsWallet = true;
        // If the opening cannot be kept, any partial record for this payment is ended and the
        // wallet is never called, so no money moves for an opening the device cannot track.
        if (!VTMemberCardOpening::keep(paying)) {
          VTMemberCardOpening::end(paying.account, paying.paymentId);
          log("WARN", "card opening not kept on the device: not handed to the wallet");
          VTAlertView::showVTAlertViewWithTitleButton("提示", kCannotKeep, "返回", nullptr);
          return;
        }
        self->showLoadingWithText("正在支付...");
        self->hideBackButton();
        std::weak_ptr<VTMemberCardApplyViewController> weak = self;
        // Added only once the order exists. alipayResult removes it first, so each payment is
        // answered at most once. The weak capture lets the screen go while the wallet is open.
        NotificationCenter::defaultCenter().addObserver(
            self.get(), AlipayTools::kPaymentResultNotification, [weak](const Notification& n) {
              if (auto s = weak.lock()) s->alipayResult(n);
            });
        auto& prefs = Preferences::standard();
        // Written and flushed before the wallet call, so the flag is stored whichever way the app
        // comes back from the wallet.
        prefs.setObject("alipaystatus", Value("alipaystatus_payment"));
        prefs.synchronize();
        AlipayTools::alipaySignStr(data->Detail()->RequestString().value_or(""));
      });
}

// An "alipayResult" entry that is not a dictionary gives no result, which alipayPaymentWithResult
// treats as a failure.
void VTMemberCardApplyViewController::alipayResult(const Notification& notification) {
  NotificationCenter::defaultCenter().removeObserver(this, AlipayTools::kPaymentResultNotification);
  std::optional<VTAlipayPayReslut> result;
  const Value& entry = notification.object["alipayResult"];
  if (entry.isDict()) result = VTAlipayPayReslut::initWithString(entry.asDict());
  alipayPaymentWithResult(result);
}

void VTMemberCardApplyViewController::alipayPaymentWithResult(
    const std::optional<VTAlipayPayReslut>& result) {
  hideLoadingText();
  showBackButton();
  // A paid or unknown result goes to the payment service to confirm; the card is never made from
  // the wallet's word alone.
  if (result && (result->isPaid() || result->isUnknown())) {
    confirmPaid();
    return;
  }
  // Cancelled or failed: the opening stays kept until the payment service says nothing was paid.
  std::optional<std::string> failure;
  // A missing result reads 支付失败, a cancel gives no message, and other results show their memo or
  // 未知错误!.
  if (!result)
    failure = "支付失败";
  else if (!result->isCancelled())
    failure = result->memo.value_or("未知错误!");
  settleUnpaid(failure);
}

// Keeps the opening again, as one the wallet has answered, and starts a fresh count of polling
// rounds.
void VTMemberCardApplyViewController::confirmPaid() {
  // A result the wallet could not settle is confirmed by the payment service. The money may have
  // gone: the opening stays kept until its card is bound or the payment is known to have failed,
  // whatever becomes of this screen or the application meanwhile; now as one the wallet answered.
  VTMemberCardOpening::keep(opening());
  pollRounds_ = 0;
  queryPayment();
}

// The payment service decides whether an unpaid-looking payment took money. The id is taken now. A
// Paid answer goes on to confirmation only if no other payment has started meanwhile.
void VTMemberCardApplyViewController::settleUnpaid(const std::optional<std::string>& failure) {
  showLoadingWithText("正在查询订单...");
  hideBackButton();
  auto self = as<VTMemberCardApplyViewController>();
  const int64_t id = paymentId_;
  VTMemberCardOpening::askWhetherPaid(id, [self, id, failure](VTMemberCardOpening::Payment paid) {
    self->hideLoadingText();
    self->showBackButton();
    if (paid == VTMemberCardOpening::Payment::Paid && id == self->paymentId_) {
      self->confirmPaid();
      return;
    }
    // Not paid: nothing to finish or tell. Not known: kept, for the card list or the next
    // confirmation to tell of.
    if (paid == VTMemberCardOpening::Payment::NotPaid)
      VTMemberCardOpening::end(self->opening().account, id);
    // The failure text is shown after the answer, whatever the answer, unless the payment was
    // cancelled.
    if (failure) VTAlertView::showVTAlertViewWithTitleButton("提示", *failure, "返回", nullptr);
  });
}

// Polls the payment service. A paid reply sends the message and binds the card number read from
// card.cardFacadeCd. Still-pending replies query again until pollRounds_ reaches kPollRounds: from
// 0 the counter goes 1, 2 and 3, so three queries run before the alert. "继续查询" resets the counter
// for three more.
void VTMemberCardApplyViewController::queryPayment() {
  showLoadingWithText("正在查询订单...");
  hideBackButton();
  auto self = as<VTMemberCardApplyViewController>();
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      paymentId_, VTPaymentQueryControlCreateMemberCard,
      [self](bool paid, bool ask, bool pending, bool refund, std::shared_ptr<VTXMLDocument> doc,
             VTAlipayReply reply) {
        self->hideLoadingText();
        self->showBackButton();
        std::weak_ptr<VTMemberCardApplyViewController> weak = self;
        // Restarts polling with a fresh round count, and only if the screen still exists.
        auto again = [weak] {
          if (auto s = weak.lock()) {
            s->pollRounds_ = 0;
            s->queryPayment();
          }
        };
        // The opening stays kept: this account's card list finishes it on its next visit.
        auto later = [weak] {
          auto s = weak.lock();
          if (s && s->navigationController())
            s->navigationController()->popViewControllerAnimated(true);
        };
        // Checked before every other flag, so a paid reply binds whatever the other flags say.
        if (paid) {
          const std::string card = textOfPath(doc, "card.cardFacadeCd");
          self->sendMessage(card);
          self->bindMemberCardWithCardNum(card);
        } else if (ask && pending && ++self->pollRounds_ < kPollRounds) {
          self->queryPayment();
        } else if (ask && pending) {
          // Still pending after as many rounds as the poller makes queries: the customer decides.
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示",
              refund ? "开卡失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！"
                     : "开卡状态正在查询，请继续查询或稍后到会员卡中心查询！",
              "稍后查询", later, "继续查询", again);
        } else if (reply.error) {
          VTAlertView::showVTAlertViewWithTitleBackCustom("提示", reply.error->description,
                                                          "稍后查询", later, "重试", again);
        } else if (ask && reply.data) {
          // The service may go on refusing: the customer is not held at this alert.
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", reply.data->Message().value_or(""), "稍后查询", later, "重试", again);
        } else if (VTMemberCardOpening::endsWithoutCard(paid, ask, refund)) {
          // Failed or refunded: the poller has told the customer; no card will come.
          VTMemberCardOpening::end(self->opening().account, self->paymentId_);
        }
      });
}

// A snapshot of the payment id, account, cinema, type description, cardholder name, mobile number,
// message permission and password at call time. Each call builds a new one from the fields as they
// are then.
VTMemberCardOpening VTMemberCardApplyViewController::opening() const {
  return {paymentId_,
          VTUser::sharedUser()->userName().value_or(""),
          currentSelectedCinema_,
          attribute(currentSelectedCardType_, "gradeDesc"),
          cardUserNameTextField_->text(),
          mobileTextField_->text(),
          VTGlobal::allowSendingMessage(cinemaConfig_, kCardOpeningMessageType),
          memberCardPasswordTextField_->text(),
          {}};  // the card's number comes with the payment
}

// The gate lets the message go only once per visit: the first call turns sendingMsgTimes_ from 0
// to 1 and allows it, and later calls are refused.
void VTMemberCardApplyViewController::sendMessage(const std::string& cardNum) {
  auto self = as<VTMemberCardApplyViewController>();
  opening().sendMessage(cardNum, [self] {
    if (self->sendingMsgTimes_ != 0) return false;
    self->sendingMsgTimes_ = 1;
    return true;
  });
}

// The snapshot is captured by value, so the result screen gets the parameters of the opening that
// was bound. The segue runs whether or not binding succeeded, with the outcome passed as bound.
void VTMemberCardApplyViewController::bindMemberCardWithCardNum(const std::string& cardNum) {
  showLoadingWithText("正在绑定...");
  hideBackButton();
  auto self = as<VTMemberCardApplyViewController>();
  const VTMemberCardOpening card = opening();
  card.bind(cardNum, [self, card, cardNum](bool bound) {
    self->hideLoadingText();
    self->showBackButton();
    self->performSegue("push_member_card_apply_result", card.resultParameters(cardNum, bound));
  });
}
