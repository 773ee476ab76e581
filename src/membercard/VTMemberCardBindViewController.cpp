/*
 * A member-card binding screen built in code: a scroll view holds a region picker, a cinema
 * picker, card number and password rows, an optional identity block sharing a container with the
 * confirm button, and a tips panel. viewDidLoad sets the starting state from the shared enterprise
 * configuration and the current city. Each picker loads its list through VTCinemaService on a tap,
 * then opens or closes it, and a transparent control behind the lists catches taps outside them. A
 * picker's loadStatus is 0 before any load, 1 while loading, 2 when loaded and 3 after a failure
 * or an empty answer, so the next tap loads again; expansionStatus is 0 while a list is open and 1
 * while it is closed. onConfirmClick validates with checkData and then calls the card service.
 * Error 51709 turns on the identity block, and a success posts kVTNotificationMemberCardChange.
 */
#include "src/membercard/VTMemberCardBindViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/standins/Analytics.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTGlobalTools.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;
using VTMemberCard::attribute;
using VTMemberCard::filled;

namespace {

// kRow is the height of each picker row, form row and the search bar; kIdentityHeight covers rows
// at y 0, 52 and 104, each 44 high, so 104 + 44 = 148.
constexpr double kRow = 44;
constexpr double kIdentityHeight = 148;  // three rows of the identity block

// This reads the configuration on every call, so checkData, onConfirmClick and the layout each see
// the current setting.
bool allInOne() { return VTEnterpriseConfigHelper::sharedInstance().MBCAllInOneOn(); }

// Only ASCII A–Z are folded, so "BEI" becomes "bei". Bytes of multibyte UTF-8 characters are all
// 0x80 or above and pass through unchanged.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Turns the configuration's backslash-n and backslash-t pairs into line breaks and tabs.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The i + 1 check keeps a trailing lone backslash from reading past the end. A backslash
    // followed by any other character is copied as is, so the text `a\nb` becomes "a", a line
    // break, then "b".
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't')) {
      out.push_back(text[i + 1] == 'n' ? '\n' : '\t');
      // This skips the escape letter that was just consumed.
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::shared_ptr<TextField> field(const std::string& placeholder) {
  auto f = std::make_shared<TextField>();
  f->setPlaceholder(placeholder);
  return f;
}

}  // namespace

// Both values are exposed as key-value properties so a caller can preset a cinema before the view
// loads, as setValueForKey does. A null Value clears the id to nullopt, which checkData treats as
// no cinema chosen.
VTMemberCardBindViewController::VTMemberCardBindViewController() {
  defineProperty(
      "currentCinemaId",
      [this](const Value& v) {
        currentCinemaId_ = v.isNull() ? std::nullopt : std::optional<std::string>(v.asString());
      },
      [this] { return currentCinemaId_ ? Value(*currentCinemaId_) : Value(); });
  defineProperty(
      "currentCinemaName", [this](const Value& v) { currentCinemaName_ = v.asString(); },
      [this] { return Value(currentCinemaName_); });
}

VTMemberCardBindViewController::~VTMemberCardBindViewController() {
  // Drops every observer registered with this controller as the key, including the keyboard
  // registration made in viewWillAppear.
  NotificationCenter::defaultCenter().removeObserver(this);
}

// The whole view tree is built here, and viewDidLoad relies on every member created below already
// existing.
void VTMemberCardBindViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::rgb(24, 26, 33));
  // Below the navigation bar, which lies over the top of the view.
  scroll_ = std::make_shared<ScrollView>(
      Rect{0, 64, root->bounds().size.width, root->bounds().size.height - 64});
  scroll_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(scroll_);
  setScrollView(scroll_);

  // The region row sits at y 20 and its list opens just below it at 20 + 44 = 64. The cinema row
  // sits at 72, which leaves an 8-point gap, and its list opens at 72 + 44 = 116.
  location_ = std::make_unique<VTMemberCardDropDown>(Rect{20, 20, 280, kRow}, "选择地区",
                                                     Rect{20, 64, 280, 308}, "cell_location_list");
  cinema_ = std::make_unique<VTMemberCardDropDown>(Rect{20, 72, 280, kRow}, "选择影院",
                                                   Rect{20, 116, 280, 264}, "cell_cinema_list");
  searchBar_ = std::make_shared<SearchBar>(Rect{0, 0, 280, kRow});
  searchBar_->setPlaceholder("输入地区名称或拼音");
  location_->container->addSubview(searchBar_);
  // The table starts under the search bar, so it is 308 − 44 = 264 high, the same height as the
  // cinema list.
  location_->table->setFrame({0, kRow, 280, 308 - kRow});
  scroll_->addSubview(location_->row);
  scroll_->addSubview(cinema_->row);

  memberCardNumTextField_ = field("请输入会员卡号");
  memberCardNumTextField_->setKeyboardType(KeyboardType::NumberPad);
  numberRow_ = VTAccountForm::makeRow({20, 124, 280, kRow}, "会员卡号", memberCardNumTextField_);
  // The operator's hint becomes this field's placeholder: the field runs to the row's edge so
  // that the hint shows whole.
  const Rect numberFrame = memberCardNumTextField_->frame();
  memberCardNumTextField_->setFrame(
      {numberFrame.minX(), 0, numberRow_->bounds().width() - numberFrame.minX(), kRow});
  memberCardPasswordTextField_ = field("请输入会员卡密码");
  passwordRow_ =
      VTAccountForm::makeRow({20, 176, 280, kRow}, "密码", memberCardPasswordTextField_, true);
  scroll_->addSubview(numberRow_);
  scroll_->addSubview(passwordRow_);

  // The identity block sits on top of its container; the confirm button follows it.
  multiInfoContainer_ = std::make_shared<View>(Rect{0, 228, 320, kIdentityHeight + 64});
  // The container is 148 + 64 = 212 high. The identity block fills 0–148, and the button sits at
  // 158 and ends at 202.
  multiInfoInputView_ = std::make_shared<View>(Rect{0, 0, 320, kIdentityHeight});
  cardUserIdTextField_ = field("持卡人姓名（选填）");
  cardMobileNumTextField_ = field("手机号码（选填）");
  cardMobileNumTextField_->setKeyboardType(KeyboardType::PhonePad);
  cardIdCardTextField_ = field("身份证号码（选填）");
  multiInfoInputView_->addSubview(
      VTAccountForm::makeRow({20, 0, 280, kRow}, "姓名", cardUserIdTextField_));
  multiInfoInputView_->addSubview(
      VTAccountForm::makeRow({20, 52, 280, kRow}, "手机号码", cardMobileNumTextField_));
  multiInfoInputView_->addSubview(
      VTAccountForm::makeRow({20, 104, 280, kRow}, "身份证", cardIdCardTextField_));
  multiInfoContainer_->addSubview(multiInfoInputView_);
  confirmButton_ = VTAccountForm::makeButton({20, kIdentityHeight + 10, 280, kRow}, "绑定");
  // A flexible top margin keeps the button's distance from the container's bottom. When
  // viewDidLoad shrinks the container by 148, the button moves from y 158 to y 10;
  // bindMemberCardWithMoreInfo later moves it back down.
  confirmButton_->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  multiInfoContainer_->addSubview(confirmButton_);
  scroll_->addSubview(multiInfoContainer_);

  // This y is only a starting value; showBindCardTips places the panel 10 below the container and
  // sets its height.
  bindCardTipsView_ = std::make_shared<View>(Rect{20, 450, 280, 300});
  bindCardTipsView_->setBackgroundColor(Color::rgb(40, 43, 52));
  bindCardTipsView_->layer().cornerRadius = 4;
  bindingCardTipsTextView_ = std::make_shared<TextView>(Rect{0, 0, 280, 300});
  bindingCardTipsTextView_->setAutoresizingMask(AutoresizingFlexibleHeight);
  bindingCardTipsTextView_->setEditable(false);
  bindingCardTipsTextView_->setBackgroundColor(Color::clear());
  bindingCardTipsTextView_->setTextColor(Color::rgb(200, 200, 200));
  bindingCardTipsTextView_->setFont(Font::systemFont(13));
  bindCardTipsView_->addSubview(bindingCardTipsTextView_);
  scroll_->addSubview(bindCardTipsView_);

  // The catch-all control is 2000 high so it covers the scrolled content. It is added after the
  // rows and before both list containers, so the lists stack above it in subview order.
  dismissViewControl_ = std::make_shared<Control>(Rect{0, 0, 320, 2000});
  dismissViewControl_->setBackgroundColor(Color::clear());
  dismissViewControl_->setHidden(true);
  scroll_->addSubview(dismissViewControl_);
  // The cinema container is added last, so it lies above the region container by default. openList
  // brings the region list forward when it opens.
  scroll_->addSubview(location_->container);
  scroll_->addSubview(cinema_->container);

  // Targets capture a weak pointer, so the controls do not keep the controller alive and an action
  // runs only while the controller exists.
  std::weak_ptr<VTMemberCardBindViewController> weak = as<VTMemberCardBindViewController>();
  auto wire = [this, weak](const std::shared_ptr<Control>& c,
                           void (VTMemberCardBindViewController::*action)()) {
    c->addTarget(
        this,
        [weak, action](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
  };
  wire(location_->button(), &VTMemberCardBindViewController::onShowLocationListClick);
  wire(cinema_->button(), &VTMemberCardBindViewController::onShowCinemaListClick);
  wire(dismissViewControl_, &VTMemberCardBindViewController::onDismissDataListViewClick);
  wire(confirmButton_, &VTMemberCardBindViewController::onConfirmClick);
}

// The keyboard's next and previous controls cycle through two fields, or through five once the
// identity block is visible. Callers rebuild them whenever that block appears.
void VTMemberCardBindViewController::setFields(bool five) {
  std::vector<ViewPtr> fields{memberCardNumTextField_, memberCardPasswordTextField_};
  if (five) {
    fields.push_back(cardUserIdTextField_);
    fields.push_back(cardMobileNumTextField_);
    fields.push_back(cardIdCardTextField_);
  }
  auto controls = KeyboardControls::withFields(fields);
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
}

void VTMemberCardBindViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡绑定");
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  for (auto& f : {memberCardNumTextField_, memberCardPasswordTextField_, cardUserIdTextField_,
                  cardMobileNumTextField_, cardIdCardTextField_})
    f->setDelegate(delegate);
  searchBar_->setDelegate(
      std::static_pointer_cast<SearchBarDelegate>(as<VTMemberCardBindViewController>()));

  // The last region starts equal to the current city, so choosing that same city again keeps any
  // preset cinema.
  currentSelectedLocation_ = VTGlobal::currentCity();
  lastSelectedLocation_ = currentSelectedLocation_;
  location_->label()->setText(currentSelectedLocation_.value_or(""));
  // Both lists start unloaded and closed, so the first tap on either picker goes to its load path.
  location_->loadStatus = cinema_->loadStatus = 0;
  location_->expansionStatus = cinema_->expansionStatus = 1;

  // The adapters are configured before rememberFrame, and hideListView needs the remembered
  // frames.
  configureLocationListTableView();
  configureCinemaListTableView();
  location_->rememberFrame();
  cinema_->rememberFrame();

  // The all-in-one layout runs first because it moves multiInfoContainer_, which both branches
  // below then resize or keep.
  showViewForAllInOneCard();
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  if (VTEnterpriseConfigHelper::isYes(config.memberCardBindingOption())) {
    // With the binding option on, the identity block shows from the start, and the content gains
    // 44 points of height.
    scroll_->setContentSize({scroll_->bounds().size.width, scroll_->bounds().size.height + 44});
    multiInfoInputView_->setHidden(false);
    setFields(true);
    isBindMemberCardWithMoreInfo_ = true;
  } else {
    multiInfoInputView_->setHidden(true);
    // Without the option, the container drops the block's 148 points, and the confirm button rides
    // up with its flexible top margin.
    auto f = multiInfoContainer_->frame();
    f.size.height -= multiInfoInputView_->frame().size.height;
    multiInfoContainer_->setFrame(f);
    setFields(false);
    isBindMemberCardWithMoreInfo_ = false;
  }
  bindCardTipsView_->setHidden(true);
  isShowBindCardTipsView_ = false;
  hideListView();
  auto appCity = config.appCity();
  // A filled app city fixes the region: its button is disabled and its arrow is hidden, so the
  // region list can never be opened.
  const bool fixed = appCity && filled(*appCity);
  location_->button()->setEnabled(!fixed);
  location_->arrow()->setHidden(fixed);
  configCinemaName();
  isShowHint_ = config.showHintForFirstBindCard();
  // With the hint on, the tips show at load, using any cinema id preset through the property.
  if (isShowHint_) showBindCardTips();
}

namespace {

// A list row shows its entry's name.
std::shared_ptr<TableViewCell> nameCell(const std::shared_ptr<TableViewCell>& cell,
                                        const VTXMLElementPtr& entry) {
  // The name goes into the label tagged 240 in the cell's content view. A cell without that label
  // is returned unchanged.
  if (auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)))
    label->setText(attribute(entry, "name"));
  return cell;
}

}  // namespace

// Both lists share this setup. The array pointer is captured, so later replacements of its
// contents show after reloadData. `answer` names the member holding the server document, and
// `chosen` receives the tapped row index.
void VTMemberCardBindViewController::configureNameList(
    VTMemberCardDropDown& list, std::shared_ptr<VTXMLElementList> array, const char* reuseId,
    std::shared_ptr<VTXMLDocument> VTMemberCardBindViewController::*answer,
    void (VTMemberCardBindViewController::*chosen)(size_t)) {
  std::weak_ptr<VTMemberCardBindViewController> weak = as<VTMemberCardBindViewController>();
  auto names = PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(list.table, array, reuseId);
  // No rows before its answer is in.
  names->setVTNumberOfRowsInSection([weak, array, answer](auto&, TableView&, int) {
    auto self = weak.lock();
    // The row count stays 0 while the answer member is null or the controller is gone, even if the
    // array still holds entries.
    return self && (*self).*answer ? static_cast<int>(array->size()) : 0;
  });
  names->setVTCellForRowAtIndexPath([](auto& a, TableView&, const IndexPath& ip) {
    return nameCell(a.reusableCell(), (*a.content())[ip.row]);
  });
  names->setVTDidSelectRowAtIndexPath([weak, chosen](auto&, TableView&, const IndexPath& ip) {
    if (auto self = weak.lock()) ((*self).*chosen)(static_cast<size_t>(ip.row));
  });
  names->apply();
}

void VTMemberCardBindViewController::configureLocationListTableView() {
  configureNameList(*location_, locationArray_, "cell_location_list",
                    &VTMemberCardBindViewController::locationListDic_,
                    &VTMemberCardBindViewController::didSelectLocation);
}

void VTMemberCardBindViewController::configureCinemaListTableView() {
  configureNameList(*cinema_, cinemaArray_, "cell_cinema_list",
                    &VTMemberCardBindViewController::cinemaListDic_,
                    &VTMemberCardBindViewController::didSelectCinema);
}

void VTMemberCardBindViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  // Registration is repeated on each appearance because viewDidDisappear removes every observer of
  // this controller.
  registerForKeyboardNotifications();
  kits::Analytics::shared().beginLogPageView("VTMemberCardBindViewController");
}

void VTMemberCardBindViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTMemberCardBindViewController");
}

void VTMemberCardBindViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTMemberCardBindViewController::textFieldDidBeginEditing(TextField& f) {
  VTBaseViewController::textFieldDidBeginEditing(f);
  VTAccountForm::styleRow(f, true);
}

void VTMemberCardBindViewController::textFieldDidEndEditing(TextField& f) {
  VTAccountForm::styleRow(f, false);
}

// ---- lists ----------------------------------------------------------------------------------

void VTMemberCardBindViewController::hideListView() {
  // Each container is collapsed to zero height at the frame remembered in viewDidLoad, so this
  // must run after rememberFrame.
  for (auto* list : {location_.get(), cinema_.get()}) {
    auto f = list->originalFrame;
    f.size.height = 0;
    list->container->setFrame(f);
  }
}

void VTMemberCardBindViewController::hideDataListView(int which) {
  (which == 1 ? location_ : cinema_)->hideNow(*dismissViewControl_);
}

VTXMLElementList VTMemberCardBindViewController::allLocations() const {
  // This always reads the full region list from the stored answer, ignoring any search filter
  // applied to locationArray_.
  return VTMemberCard::elements(locationListDic_, "locations.location[]");
}

void VTMemberCardBindViewController::openList(VTMemberCardDropDown& list, double height,
                                              bool bringToFront) {
  // Only one list stays open at a time: an open other list (status 0) is hidden at once before
  // this one opens.
  auto& other = &list == location_.get() ? *cinema_ : *location_;
  if (other.expansionStatus == 0) other.hideNow(*dismissViewControl_);
  // A tap on the other picker's row is that picker's while this list is open.
  VTAccountForm::layPickers(*dismissViewControl_, {location_->row, cinema_->row},
                            {cinema_->container});
  list.open(height, *dismissViewControl_, bringToFront);
}

void VTMemberCardBindViewController::onShowLocationListClick() {
  // Editing ends first so the keyboard does not cover the region list.
  if (auto active = keyboardControls() ? keyboardControls()->activeField() : nullptr)
    active->endEditing(true);
  view()->endEditing(true);
  // An open list closes. A loaded list that has not failed opens with its rows' height plus kRow
  // for the search bar. Anything else, whether never loaded or status 3, triggers a new load.
  if (location_->expansionStatus == 0) {
    location_->close(*dismissViewControl_);
  } else if (locationListDic_ && location_->loadStatus != 3) {
    openList(*location_, calculateHeightWithData(allLocations().size()) + kRow, true);
  } else {
    loadLocation();
  }
}

void VTMemberCardBindViewController::onShowCinemaListClick() {
  // This follows the same three cases as the region picker, but the height has no search-bar row
  // and editing is not ended.
  if (cinema_->expansionStatus == 0) {
    cinema_->close(*dismissViewControl_);
  } else if (cinemaListDic_ && cinema_->loadStatus != 3) {
    openList(*cinema_, calculateHeightWithData(cinemaArray_->size()), false);
  } else {
    loadCinema();
  }
}

void VTMemberCardBindViewController::onDismissDataListViewClick() {
  // A tap outside goes to the cinema handler when the region container is hidden, and to the
  // region handler otherwise.
  if (location_->container->isHidden())
    onShowCinemaListClick();
  else
    onShowLocationListClick();
}

void VTMemberCardBindViewController::loadLocation() {
  location_->setLoading(true);
  // Status 1 marks the request in flight. The callback keeps a strong pointer, so the controller
  // lives until the answer arrives.
  location_->loadStatus = 1;
  auto self = as<VTMemberCardBindViewController>();
  VTCinemaService::qryLocationWithCache(
      false, [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto& list = *self->location_;
        list.setLoading(false);
        // A failure forgets the region, the cinema and both stored answers, and shows retry text.
        // Status 3 makes the next tap load again.
        if (error || !doc) {
          list.loadStatus = 3;
          self->locationListDic_.reset();
          self->cinemaListDic_.reset();
          self->cinemaArray_->clear();
          self->currentSelectedLocation_.reset();
          self->currentCinemaId_.reset();
          self->lastSelectedLocation_.reset();
          self->currentCinemaName_.clear();
          list.label()->setText("点击重试!");
          self->cinema_->label()->setText("");
          return;
        }
        list.loadStatus = 2;
        list.label()->setText(self->currentSelectedLocation_.value_or(""));
        self->locationListDic_ = doc;
        *self->locationArray_ = self->allLocations();
        list.table->reloadData();
        // An empty answer also counts as a failure (status 3). A filled answer opens the list only
        // while the cinema list is closed.
        if (self->locationArray_->empty()) {
          list.loadStatus = 3;
          list.label()->setText("暂无地区，点击重试！");
        } else if (self->cinema_->expansionStatus == 1) {
          self->openList(list, calculateHeightWithData(self->locationArray_->size()) + kRow, true);
        }
      });
}

void VTMemberCardBindViewController::loadCinema() {
  // Without a chosen region no request is sent, and the status is left unchanged.
  if (!currentSelectedLocation_ || currentSelectedLocation_->empty()) return;
  cinema_->setLoading(true);
  cinema_->loadStatus = 1;
  auto self = as<VTMemberCardBindViewController>();
  VTCinemaService::qrySearchSimpleCinemaWithSearchKey(
      "L", *currentSelectedLocation_,
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto& list = *self->cinema_;
        list.setLoading(false);
        if (error || !doc) {
          list.loadStatus = 3;
          self->cinemaListDic_.reset();
          self->cinemaArray_->clear();
          self->currentCinemaId_.reset();
          self->currentCinemaName_.clear();
          list.label()->setText("点击重试!");
          return;
        }
        list.loadStatus = 2;
        list.label()->setText(self->currentCinemaName_);
        self->cinemaListDic_ = doc;
        *self->cinemaArray_ = VTMemberCard::elements(doc, "cinemas.cinema[]");
        list.table->reloadData();
        // An empty answer gets status 3 and retry text. Otherwise the list opens only while the
        // region list is closed.
        if (self->cinemaArray_->empty()) {
          list.label()->setText("暂无影院，点击重试！");
          list.loadStatus = 3;
        } else if (self->location_->expansionStatus == 1) {
          self->openList(list, calculateHeightWithData(self->cinemaArray_->size()), false);
        }
      });
}

// A region matches when its name contains the raw text, or its pinyin contains the lowercased
// text. So "BEI" and "bei" give the same rows, while "BJ" matches nothing because it is not a
// contiguous run of that pinyin.
VTXMLElementList VTMemberCardBindViewController::screenArray(const std::string& text) const {
  VTXMLElementList out;
  const std::string needle = lower(text);
  for (const auto& e : allLocations()) {
    const std::string name = attribute(e, "name");
    if (name.find(text) != std::string::npos ||
        VTAccountForm::pinyin(name).find(needle) != std::string::npos)
      out.push_back(e);
  }
  return out;
}

void VTMemberCardBindViewController::textDidChange(SearchBar&, const std::string& searchText) {
  *locationArray_ = searchText.empty() ? allLocations() : screenArray(searchText);
  location_->table->reloadData();
}

void VTMemberCardBindViewController::didSelectLocation(size_t row) {
  // Out-of-range rows are ignored.
  if (row >= locationArray_->size()) return;
  currentSelectedLocation_ = attribute((*locationArray_)[row], "name");
  // A region different from the last one clears the cinema and its stored list, so loadCinema
  // queries the new region on the next tap.
  if (currentSelectedLocation_ != lastSelectedLocation_) {
    cinemaListDic_.reset();
    cinemaArray_->clear();
    currentCinemaId_.reset();
    currentCinemaName_.clear();
    cinema_->label()->setText("");
  }
  lastSelectedLocation_ = currentSelectedLocation_;
  location_->label()->setText(*currentSelectedLocation_);
  // The list is open when a row is tapped, so this toggle closes it.
  onShowLocationListClick();
}

void VTMemberCardBindViewController::didSelectCinema(size_t row) {
  if (row >= cinemaArray_->size()) return;
  currentCinemaName_ = attribute((*cinemaArray_)[row], "name");
  // The cinema's linkId becomes the id that checkData requires and onConfirmClick sends as
  // cinemaLinkId.
  currentCinemaId_ = attribute((*cinemaArray_)[row], "linkId");
  cinema_->label()->setText(currentCinemaName_);
  onShowCinemaListClick();
  // When the hint was shown at load, choosing a cinema does not refresh the tips, so they keep
  // their load-time text.
  if (!isShowHint_) showBindCardTips();
}

// ---- layout variants and tips ---------------------------------------------------------------

void VTMemberCardBindViewController::showViewForAllInOneCard() {
  // The pickers' rows are hidden and everything below moves up. The number row goes from 124 to
  // 20, the password row from 176 to 72 − 1 = 71, and the container from 228 to 124, the number
  // row's old y.
  if (!allInOne()) return;
  location_->row->setHidden(true);
  cinema_->row->setHidden(true);
  const double numberY = numberRow_->frame().origin.y;
  auto n = numberRow_->frame();
  n.origin.y = location_->row->frame().origin.y;
  numberRow_->setFrame(n);
  auto p = passwordRow_->frame();
  p.origin.y = cinema_->row->frame().origin.y - 1;
  passwordRow_->setFrame(p);
  auto m = multiInfoContainer_->frame();
  m.origin.y = numberY;
  multiInfoContainer_->setFrame(m);
}

void VTMemberCardBindViewController::bindMemberCardWithMoreInfo() {
  auto content = scroll_->contentSize();
  // A zero content height falls back to the scroll view's bounds height before 64 is added.
  const double base = content.height == 0 ? scroll_->bounds().size.height : content.height;
  scroll_->setContentSize({scroll_->bounds().size.width, base + 64});
  multiInfoInputView_->setHidden(false);
  auto f = multiInfoContainer_->frame();
  // The container regains the block's 148 points, the reverse of the shrink in viewDidLoad. Its
  // call site runs this only while the block is off.
  f.size.height += multiInfoInputView_->frame().size.height;
  multiInfoContainer_->setFrame(f);
  setFields(true);
  isBindMemberCardWithMoreInfo_ = true;
  // Visible tips move below the grown container so the two do not overlap.
  if (!bindCardTipsView_->isHidden()) {
    auto t = bindCardTipsView_->frame();
    t.origin.y = multiInfoContainer_->frame().maxY() + 10;
    bindCardTipsView_->setFrame(t);
  }
}

void VTMemberCardBindViewController::showBindCardTips() {
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  std::string tip;
  for (const auto& e : config.bindMemberCardTipCinema().value_or(VTXMLElementList{}))
    if (currentCinemaId_ && attribute(e, "name") == *currentCinemaId_) tip = e->stringValue();
  // Without a cinema-specific tip, the feature tip is used, and the tip may stay empty if neither
  // is filled.
  if (!filled(tip)) {
    auto feature = config.bindMemberCardTipFeature();
    if (feature && filled(*feature)) tip = *feature;
  }
  tip = unescape(tip);
  bindingCardTipsTextView_->setText(tip);
  bindCardTipsView_->setHidden(false);
  auto f = bindCardTipsView_->frame();
  f.origin.y = multiInfoContainer_->frame().maxY() + 10;
  // The panel is at least 300 high and grows to fit a longer text.
  f.size.height =
      std::max(300.0, VTGlobalTools::textViewHeightForTextView(*bindingCardTipsTextView_));
  bindCardTipsView_->setFrame(f);
  // The content height grows only on the first showing, so repeated calls do not keep lengthening
  // the scroll area.
  if (!isShowBindCardTipsView_) {
    auto content = scroll_->contentSize();
    const double base = content.height == 0 ? scroll_->bounds().size.height : content.height;
    scroll_->setContentSize({scroll_->bounds().size.width, base + f.size.height + 20});
    isShowBindCardTipsView_ = true;
  }
  // The number field's placeholder is replaced by the configured hint, or by an empty string when
  // none is set.
  memberCardNumTextField_->setPlaceholder(config.MemberCardBindHint().value_or(""));
}

void VTMemberCardBindViewController::configCinemaName() {
  // This shows a cinema name preset through the property before the first load.
  if (!currentCinemaName_.empty()) cinema_->label()->setText(currentCinemaName_);
}

// ---- binding --------------------------------------------------------------------------------

bool VTMemberCardBindViewController::checkData() {
  // Checks run in order and only the first failing one shows its alert. A cinema is required
  // unless all-in-one is on. With the identity block on, at least two of the three identity fields
  // must be filled; a mobile number alone gives 1 < 2 and fails.
  view()->endEditing(true);
  const char* message = nullptr;
  if (!filled(memberCardNumTextField_->text()))
    message = "会员卡号不能为空！";
  else if (!filled(memberCardPasswordTextField_->text()))
    message = "会员卡密码不能为空！";
  else if (!allInOne() && !currentCinemaId_)
    message = "请先选择影院！";
  else if (isBindMemberCardWithMoreInfo_ && int(filled(cardUserIdTextField_->text())) +
                                                    int(filled(cardMobileNumTextField_->text())) +
                                                    int(filled(cardIdCardTextField_->text())) <
                                                2)
    message = "选填项至少填写两项！";
  if (!message) return true;
  VTAlertView::showVTAlertViewWithTitle("提示", message, nullptr, nullptr);
  return false;
}

void VTMemberCardBindViewController::onConfirmClick() {
  if (!checkData()) return;
  // Without the identity block, bindKey and bindValue are sent as empty strings.
  std::string bindKey, bindValue;
  if (isBindMemberCardWithMoreInfo_) {
    const std::string name = cardUserIdTextField_->text(), mobile = cardMobileNumTextField_->text(),
                      idCard = cardIdCardTextField_->text();
    // checkData guarantees two filled identity fields, so the final branch is reached only with
    // both mobile and ID card filled; for example, name and mobile give "N;M" and "name;mobile".
    if (filled(name) && filled(mobile)) {
      bindKey = "N;M";
      bindValue = name + ";" + mobile;
    } else if (filled(name) && filled(idCard)) {
      bindKey = "N;I";
      bindValue = name + ";" + idCard;
    } else {
      bindKey = "M;I";
      bindValue = mobile + ";" + idCard;
    }
  }
  // All-in-one cards are sent with the link id "113" instead of a chosen cinema.
  VTParameters parameters{{"phoneUserName", VTUser::sharedUser()->userName().value_or("")},
                          {"cinemaLinkId", allInOne() ? "113" : currentCinemaId_.value_or("")},
                          {"cardFacadeCd", memberCardNumTextField_->text()},
                          {"cardPass", memberCardPasswordTextField_->text()},
                          {"bindKey", bindKey},
                          {"bindValue", bindValue}};
  // The back button stays hidden while the request runs, and the callback restores it on every
  // outcome.
  showLoadingWithText("正在绑定...");
  hideBackButton();
  auto self = as<VTMemberCardBindViewController>();
  VTMemberCardService::phoneUserCardRelationConditionalWithParameters(
      parameters, [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        self->showBackButton();
        auto retry = [self] { self->onConfirmClick(); };
        // Error 51709 opens an alert whose confirm action switches on the identity block. The user
        // must then fill two fields and tap confirm again.
        if (error && error->code == 51709) {
          VTAlertView::showVTAlertViewWithTitleCancelSure(
              "提示", "密码过于简单，为保障账户安全，需要通过填写更多信息进行绑定！", nullptr,
              [self] {
                if (!self->isBindMemberCardWithMoreInfo_) self->bindMemberCardWithMoreInfo();
              });
        } else if (error) {
          // Other errors, and answers whose result is not "0", are given a retry that re-runs
          // onConfirmClick, which validates again first.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
        } else if (VTMemberCard::resultOf(doc) != "0") {
          VTAlertView::showVTAlertViewWithTitle("提示", VTMemberCard::messageOf(doc), nullptr,
                                                retry);
        } else {
          // The change notification is posted before the success alert, whose button pops this
          // screen.
          NotificationCenter::defaultCenter().post("kVTNotificationMemberCardChange");
          VTAlertView::showVTAlertViewWithTitle(
              "提示", "会员卡绑定成功!",
              [self] {
                if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
              },
              nullptr);
        }
      });
}
