/*
 * Member-card sign-in screen: two pickers choose a region and then a cinema in it, whose linkId
 * the card number and password are checked against through authenticateWithType. Each picker keeps
 * a load status (0 not loaded, 1 loading, 2 loaded, 3 failed or empty so the next tap retries) and
 * an expansion status (0 open, 1 closed). Tapping a picker row loads its list when needed, then
 * animates its drop-down panel from height 0. A clear control behind the open panels closes them
 * when tapped. With the enterprise all-in-one option on, the pickers are hidden and a fixed linkId
 * is sent. A successful sign-in fills the shared user and stores the card data, which the next
 * viewDidLoad restores.
 */
#include "src/account/VTUserLoginByMemberCardViewController.h"

#include <cmath>

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Alert.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountNeighbours.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {

// One height is shared by the picker rows, the list rows and the search bar, and openPanel sizes
// panels in multiples of it.
constexpr double kRowHeight = 44;
constexpr double kPanelAnimation = 0.3;

bool allInOne() { return VTEnterpriseConfigHelper::sharedInstance().MBCAllInOneOn(); }

// Only ASCII letters are lowered; other bytes, such as the UTF-8 bytes of Chinese text, pass
// unchanged.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Each list cell carries a tag 240 name label, which the fill lambda in viewDidLoad looks up, and
// a highlight image for the selected row.
std::shared_ptr<TableView> panelTable(const Rect& frame, const std::string& reuseId) {
  auto table = std::make_shared<TableView>(frame);
  table->setRowHeight(kRowHeight);
  table->setBackgroundColor(Color::white());
  table->registerCell(reuseId, [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto label = std::make_shared<Label>(Rect{12, 0, 250, kRowHeight});
    label->setTag(240);
    label->setFont(Font::systemFont(15));
    label->setTextColor(Color::rgb(60, 60, 60));
    cell->contentView()->addSubview(label);
    auto selected =
        std::make_shared<ImageView>(Image::named("user_login_member_card_selected_background"));
    selected->setFrame(cell->contentView()->bounds());
    selected->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    cell->setSelectedBackgroundView(selected);
    return cell;
  });
  return table;
}

}  // namespace

// The "onIsLogin" key lets a key-value setter supply the callback; a value that is not the
// expected function type clears it.
VTUserLoginByMemberCardViewController::VTUserLoginByMemberCardViewController() {
  defineProperty("onIsLogin", [this](const Value& v) {
    auto f = v.asObject<std::function<void(bool)>>();
    onIsLogin = f ? *f : std::function<void(bool)>();
  });
}

VTUserLoginByMemberCardViewController::~VTUserLoginByMemberCardViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Builds one picker row. Tag 163 is the value label, 162 the hidden spinner and 160 the arrow that
// turns while the panel is open. A button over the whole row is returned through the
// out-parameter.
std::shared_ptr<View> VTUserLoginByMemberCardViewController::makePicker(
    const Rect& frame, const std::string& title, std::shared_ptr<Button>& button) {
  auto row = std::make_shared<View>(frame);
  row->setBackgroundColor(Color::white());
  row->layer().cornerRadius = 4;
  auto caption = std::make_shared<Label>(Rect{8, 0, 70, frame.size.height});
  caption->setText(title);
  caption->setFont(Font::systemFont(15));
  caption->setTextColor(VTAccountForm::idleTextColor());
  row->addSubview(caption);
  // The value label leaves 36 points for the arrow; a 280-wide row gives it 164 points.
  auto value = std::make_shared<Label>(Rect{80, 0, frame.size.width - 116, frame.size.height});
  value->setTag(163);
  value->setFont(Font::systemFont(15));
  value->setTextColor(Color::rgb(50, 50, 50));
  row->addSubview(value);
  auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  spinner->setFrame({80, (frame.size.height - 20) / 2, 20, 20});
  spinner->setTag(162);
  spinner->setHidden(true);
  row->addSubview(spinner);
  auto arrow =
      std::make_shared<Label>(Rect{frame.size.width - 30, (frame.size.height - 20) / 2, 20, 20});
  arrow->setTag(160);
  arrow->setText("▶");
  arrow->setTextAlignment(TextAlignment::Center);
  arrow->setTextColor(Color::rgb(254, 132, 16));
  arrow->setFont(Font::systemFont(12));
  row->addSubview(arrow);
  button = std::make_shared<Button>(row->bounds());
  row->addSubview(button);
  return row;
}

// Both getters depend on makePicker's tag 163 value label.
std::shared_ptr<Label> VTUserLoginByMemberCardViewController::locationLabel() const {
  return std::dynamic_pointer_cast<Label>(locationSelectionView_->viewWithTag(163));
}
std::shared_ptr<Label> VTUserLoginByMemberCardViewController::cinemaLabel() const {
  return std::dynamic_pointer_cast<Label>(cinemaSelectionView_->viewWithTag(163));
}

void VTUserLoginByMemberCardViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  locationSelectionView_ =
      makePicker({20, 80, 280, kRowHeight}, "选择地区", locationSelectedButton_);
  cinemaSelectionView_ = makePicker({20, 132, 280, kRowHeight}, "选择影院", cinemaSelectedButton_);
  root->addSubview(locationSelectionView_);
  root->addSubview(cinemaSelectionView_);
  memberCardNumTextField_ = std::make_shared<TextField>();
  memberCardNumTextField_->setPlaceholder("请输入会员卡号");
  memberCardNumTextField_->setKeyboardType(KeyboardType::NumberPad);
  numberRow_ =
      VTAccountForm::makeRow({20, 184, 280, kRowHeight}, "会员卡号", memberCardNumTextField_);
  root->addSubview(numberRow_);
  memberCardPasswordTextField_ = std::make_shared<TextField>();
  memberCardPasswordTextField_->setPlaceholder("请输入会员卡密码");
  passwordRow_ = VTAccountForm::makeRow({20, 236, 280, kRowHeight}, "密码",
                                        memberCardPasswordTextField_, true);
  root->addSubview(passwordRow_);
  confirmContainer_ = std::make_shared<View>(Rect{0, 290, 320, 150});
  confirmButton_ = VTAccountForm::makeButton({20, 16, 280, 44}, "登录");
  confirmContainer_->addSubview(confirmButton_);
  root->addSubview(confirmContainer_);

  // Covers the whole view and is added before the panels so they sit above it; it is shown only
  // while a panel is open.
  dismissViewControl_ = std::make_shared<Control>(root->bounds());
  dismissViewControl_->setBackgroundColor(Color::clear());
  dismissViewControl_->setHidden(true);
  root->addSubview(dismissViewControl_);

  // These frames are the fully open sizes; viewDidLoad records them and then collapses the panels
  // to height 0.
  locationListView_ = std::make_shared<View>(Rect{20, 124, 280, 308});
  locationListView_->setClipsToBounds(true);
  locationListView_->setHidden(true);
  searchBar_ = std::make_shared<SearchBar>(Rect{0, 0, 280, kRowHeight});
  searchBar_->setPlaceholder("输入地区名称或拼音");
  locationListView_->addSubview(searchBar_);
  // The list sits under the search bar: 308 - 44 = 264 points tall.
  locationListTableView_ = panelTable({0, kRowHeight, 280, 308 - kRowHeight}, "cell_location_list");
  locationListView_->addSubview(locationListTableView_);
  root->addSubview(locationListView_);
  cinemaListView_ = std::make_shared<View>(Rect{20, 176, 280, 264});
  cinemaListView_->setClipsToBounds(true);
  cinemaListView_->setHidden(true);
  cinemaListTableView_ = panelTable({0, 0, 280, 264}, "cell_cinema_list");
  cinemaListView_->addSubview(cinemaListTableView_);
  root->addSubview(cinemaListView_);
  // A tap on a picker row is that picker's, also while the other's list is open (the region row
  // opens its list over an open cinema list).
  VTAccountForm::layPickers(*dismissViewControl_, {locationSelectionView_, cinemaSelectionView_},
                            {locationListView_, cinemaListView_});

  std::weak_ptr<VTUserLoginByMemberCardViewController> weak =
      as<VTUserLoginByMemberCardViewController>();
  // Each control's touch-up calls the given member action through the weak pointer, so the
  // controls do not keep the screen alive.
  auto wire = [this, weak](const std::shared_ptr<Control>& c,
                           void (VTUserLoginByMemberCardViewController::*action)()) {
    c->addTarget(
        this,
        [weak, action](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
  };
  wire(locationSelectedButton_, &VTUserLoginByMemberCardViewController::onChangeLocationClick);
  wire(cinemaSelectedButton_, &VTUserLoginByMemberCardViewController::onChangeCinemaClick);
  wire(dismissViewControl_, &VTUserLoginByMemberCardViewController::onDismissViewClick);
  wire(confirmButton_, &VTUserLoginByMemberCardViewController::onConfirmClick);
}

void VTUserLoginByMemberCardViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  auto controls =
      KeyboardControls::withFields({memberCardNumTextField_, memberCardPasswordTextField_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  memberCardNumTextField_->setDelegate(delegate);
  memberCardPasswordTextField_->setDelegate(delegate);
  searchBar_->setDelegate(
      std::static_pointer_cast<SearchBarDelegate>(as<VTUserLoginByMemberCardViewController>()));
  setTitle("会员卡登录");
  // Both panels start closed (1) and both lists not loaded (0).
  locationExpansionStatus_ = cinemaExpansionStatus_ = 1;
  locationLoadStatus_ = cinemaLoadStatus_ = 0;
  locationListDic_.reset();
  cinemaListDic_.reset();

  // Restores the last successful card sign-in: region, cinema name and linkId, and card number,
  // but no password. selectedCinema_ stays empty; the linkId alone passes checkData.
  if (auto last = VTUser::sharedUser()->lastLoginMBCData()) {
    Value data(*last);
    selectedCinemaLinkId_ = data["Login_MBC_Data_Cinema_LinkId"].asString();
    selectedLocation_ = data["Login_MBC_Data_Location"].asString();
    locationLabel()->setText(*selectedLocation_);
    cinemaLabel()->setText(data["Login_MBC_Data_Cinema_Name"].asString());
    memberCardNumTextField_->setText(data["Login_MBC_Data_MBC_Num"].asString());
  } else {
    // With no stored sign-in, the region defaults to the current city and no cinema is chosen.
    selectedLocation_ = VTGlobal::currentCity();
    locationLabel()->setText(selectedLocation_.value_or(""));
  }

  std::weak_ptr<VTUserLoginByMemberCardViewController> weak =
      as<VTUserLoginByMemberCardViewController>();
  auto fill = [](const std::shared_ptr<TableViewCell>& cell, const VTXMLElementPtr& e) {
    if (auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)))
      label->setText(e->attributeForName("name").value_or(""));
    return cell;
  };
  auto locations = PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(
      locationListTableView_, locationArray_, "cell_location_list");
  auto locationArray = locationArray_;
  // The row count is 0 until a region document has loaded, whatever the array holds.
  locations->setVTNumberOfRowsInSection([weak, locationArray](auto&, TableView&, int) {
    auto self = weak.lock();
    return self && self->locationListDic_ ? static_cast<int>(locationArray->size()) : 0;
  });
  locations->setVTCellForRowAtIndexPath([fill](auto& a, TableView&, const IndexPath& ip) {
    return fill(a.reusableCell(), (*a.content())[ip.row]);
  });
  locations->setVTDidSelectRowAtIndexPath([weak](auto&, TableView&, const IndexPath& ip) {
    if (auto self = weak.lock()) self->didSelectLocation(ip.row);
  });
  locations->apply();
  auto cinemas = PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(
      cinemaListTableView_, cinemaArray_, "cell_cinema_list");
  auto cinemaArray = cinemaArray_;
  // Likewise the cinema list shows no rows until a cinema document is held.
  cinemas->setVTNumberOfRowsInSection([weak, cinemaArray](auto&, TableView&, int) {
    auto self = weak.lock();
    return self && self->cinemaListDic_ ? static_cast<int>(cinemaArray->size()) : 0;
  });
  cinemas->setVTCellForRowAtIndexPath([fill](auto& a, TableView&, const IndexPath& ip) {
    return fill(a.reusableCell(), (*a.content())[ip.row]);
  });
  cinemas->setVTDidSelectRowAtIndexPath([weak](auto&, TableView&, const IndexPath& ip) {
    if (auto self = weak.lock()) self->didSelectCinema(ip.row);
  });
  cinemas->apply();

  // The open sizes are saved before collapsing; openPanel caps each panel's height at them.
  locationListOriginalFrame_ = locationListView_->frame();
  cinemaListOriginalFrame_ = cinemaListView_->frame();
  for (auto& panel : {locationListView_, cinemaListView_}) {
    auto f = panel->frame();
    f.size.height = 0;
    panel->setFrame(f);
  }
  // All-in-one hides both pickers and moves the number and password rows into their slots, at y 80
  // and 131, and the confirm area shrinks by 90 points.
  if (allInOne()) {
    locationSelectionView_->setHidden(true);
    cinemaSelectionView_->setHidden(true);
    auto n = numberRow_->frame();
    n.origin.y = locationSelectionView_->frame().origin.y;
    numberRow_->setFrame(n);
    auto p = passwordRow_->frame();
    p.origin.y = cinemaSelectionView_->frame().origin.y - 1;
    passwordRow_->setFrame(p);
    auto c = confirmContainer_->frame();
    c.size.height -= 90;
    confirmContainer_->setFrame(c);
  }
  // A valid enterprise app city fixes the region: its picker button is disabled and its arrow
  // hidden.
  auto appCity = VTEnterpriseConfigHelper::sharedInstance().appCity();
  if (appCity && VTString::validateStringEqualToValid(*appCity)) {
    locationSelectedButton_->setEnabled(false);
    locationSelectionView_->viewWithTag(160)->setHidden(true);
  }
}

void VTUserLoginByMemberCardViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  VTAccountHost::setMenuHiddenFor(*this, true, true);
  kits::Analytics::shared().beginLogPageView("VTUserLoginByMemberCardViewController");
}

void VTUserLoginByMemberCardViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  keyboardControls()->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  // Keyboard notifications are registered on each appearance and removed in viewDidDisappear and
  // the destructor.
  registerForKeyboardNotifications();
}

void VTUserLoginByMemberCardViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTUserLoginByMemberCardViewController");
}

void VTUserLoginByMemberCardViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTUserLoginByMemberCardViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  VTAccountForm::styleRow(field, true);
}

void VTUserLoginByMemberCardViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

// ---- pickers ----------------------------------------------------------------------------------

void VTUserLoginByMemberCardViewController::closePanel(bool location) {
  // The status is set to closed before animating. The completion hides the panel only if it is
  // still closed, since openPanel may have reopened it meanwhile.
  auto panel = location ? locationListView_ : cinemaListView_;
  auto row = location ? locationSelectionView_ : cinemaSelectionView_;
  (location ? locationExpansionStatus_ : cinemaExpansionStatus_) = 1;
  std::weak_ptr<View> weakPanel = panel;
  View::animate(
      kPanelAnimation,
      [&] {
        auto f = panel->frame();
        f.size.height = 0;
        panel->setFrame(f);
        dismissViewControl_->setHidden(true);
        row->viewWithTag(160)->setTransform(AffineTransform::identity());
      },
      [weakPanel, this, location](bool) {
        // Opened again meanwhile: it stays.
        if (auto p = weakPanel.lock();
            p && (location ? locationExpansionStatus_ : cinemaExpansionStatus_) == 1)
          p->setHidden(true);
      });
}

void VTUserLoginByMemberCardViewController::openPanel(bool location) {
  // Only one panel is open at a time: opening one closes the other first.
  if (location && cinemaListView_->isHidden() == false) closePanel(false);
  if (!location && locationListView_->isHidden() == false) closePanel(true);
  auto panel = location ? locationListView_ : cinemaListView_;
  auto row = location ? locationSelectionView_ : cinemaSelectionView_;
  (location ? locationExpansionStatus_ : cinemaExpansionStatus_) = 0;
  const Rect full = location ? locationListOriginalFrame_ : cinemaListOriginalFrame_;
  // Regions need one row per region plus one for the search bar, cinemas one row each; e.g. 3
  // regions give 4 × 44 = 176, while 10 give 484, capped at 308. The region count is taken from
  // the full document, not the filtered list.
  double rows = location
                    ? (locationListDic_ ? locationListDic_->valueForKeyPath("locations.location[]")
                                              .asList()
                                              .value_or(VTXMLElementList{})
                                              .size()
                                        : 0) *
                              kRowHeight +
                          kRowHeight
                    : cinemaArray_->size() * kRowHeight;
  View::animate(kPanelAnimation, [&] {
    panel->setHidden(false);
    auto f = panel->frame();
    f.size.height = std::min(full.size.height, rows);
    panel->setFrame(f);
    dismissViewControl_->setHidden(false);
    // The arrow turns a quarter turn while the panel is open, and closePanel turns it back.
    row->viewWithTag(160)->setTransform(AffineTransform::rotation(M_PI / 2));
  });
}

// While loading, the spinner replaces the value label and the row's button is disabled, so taps
// are ignored.
void VTUserLoginByMemberCardViewController::setPickerLoading(bool location, bool loading) {
  auto row = location ? locationSelectionView_ : cinemaSelectionView_;
  auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(row->viewWithTag(162));
  row->viewWithTag(163)->setHidden(loading);
  spinner->setHidden(!loading);
  if (loading)
    spinner->startAnimating();
  else
    spinner->stopAnimating();
  (location ? locationSelectedButton_ : cinemaSelectedButton_)->setEnabled(!loading);
}

// Ignored while regions load. A tap on the open panel closes it; with no list, or after a failure,
// it reloads, which opens the panel on success; otherwise it opens the panel.
void VTUserLoginByMemberCardViewController::onChangeLocationClick() {
  if (locationLoadStatus_ == 1) return;
  view()->endEditing(true);
  if (locationExpansionStatus_ == 0) {
    closePanel(true);
    return;
  }
  if (!locationListDic_ || locationLoadStatus_ == 3) {
    loadLocations();
    return;
  }
  openPanel(true);
}

void VTUserLoginByMemberCardViewController::onChangeCinemaClick() {
  // The cinema picker also waits while the region list is loading, because the cinema query uses
  // the chosen region.
  if (locationLoadStatus_ == 1 || cinemaLoadStatus_ == 1) return;
  view()->endEditing(true);
  if (cinemaExpansionStatus_ == 0) {
    closePanel(false);
    return;
  }
  if (!cinemaListDic_ || cinemaLoadStatus_ == 3) {
    loadCinemas();
    return;
  }
  openPanel(false);
}

void VTUserLoginByMemberCardViewController::onDismissViewClick() {
  if (cinemaListView_->isHidden() == false) closePanel(false);
  if (locationListView_->isHidden() == false) closePanel(true);
}

// On failure the chosen region is cleared, so loadCinemas refuses to run until a region is picked
// again, and the label becomes a retry prompt.
void VTUserLoginByMemberCardViewController::loadLocations() {
  setPickerLoading(true, true);
  locationLoadStatus_ = 1;
  std::weak_ptr<VTUserLoginByMemberCardViewController> weak =
      as<VTUserLoginByMemberCardViewController>();
  VTAccountNeighbours::qryLocation(
      [weak](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->setPickerLoading(true, false);
        if (error || !doc) {
          self->locationLoadStatus_ = 3;
          self->selectedLocation_.reset();
          self->locationListDic_.reset();
          self->locationLabel()->setText("点击重试！");
          return;
        }
        self->locationLoadStatus_ = 2;
        self->locationListDic_ = doc;
        *self->locationArray_ =
            doc->valueForKeyPath("locations.location[]").asList().value_or(VTXMLElementList{});
        self->locationListTableView_->reloadData();
        // An empty region list is treated as failed (3), so the next tap reloads instead of
        // opening an empty panel.
        if (!self->locationArray_->empty()) {
          self->openPanel(true);
        } else {
          self->locationLabel()->setText("暂无地区，点击重试！");
          self->locationLoadStatus_ = 3;
        }
      });
}

void VTUserLoginByMemberCardViewController::loadCinemas() {
  // A region is required, and no load starts while either list is loading.
  if (!selectedLocation_ || selectedLocation_->empty() || locationLoadStatus_ == 1 ||
      cinemaLoadStatus_ == 1)
    return;
  setPickerLoading(false, true);
  cinemaLoadStatus_ = 1;
  std::weak_ptr<VTUserLoginByMemberCardViewController> weak =
      as<VTUserLoginByMemberCardViewController>();
  VTAccountNeighbours::qrySearchSimpleCinema(
      "L", *selectedLocation_, [weak](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        // A reply is dropped unless the cinema status is still 0 or 1, so a reply that arrives
        // after the status became 2 or 3 changes nothing.
        if (!self || (self->cinemaLoadStatus_ != 0 && self->cinemaLoadStatus_ != 1)) return;
        self->setPickerLoading(false, false);
        if (error || !doc) {
          self->cinemaLoadStatus_ = 3;
          self->cinemaListDic_.reset();
          self->cinemaArray_->clear();
          self->selectedCinema_.reset();
          self->cinemaLabel()->setText("点击重试!");
          return;
        }
        self->cinemaLoadStatus_ = 2;
        self->cinemaListDic_ = doc;
        *self->cinemaArray_ =
            doc->valueForKeyPath("cinemas.cinema[]").asList().value_or(VTXMLElementList{});
        self->cinemaListTableView_->reloadData();
        // As with regions, an empty cinema list is marked failed so the next tap retries.
        if (!self->cinemaArray_->empty()) {
          self->openPanel(false);
        } else {
          self->cinemaLabel()->setText("暂无影院，点击重试！");
          self->cinemaLoadStatus_ = 3;
        }
      });
}

void VTUserLoginByMemberCardViewController::didSelectLocation(size_t row) {
  if (row >= locationArray_->size()) return;
  std::string name = (*locationArray_)[row]->attributeForName("name").value_or("");
  selectedLocation_ = name;
  // The label still shows the previous region, so picking the same region again keeps the chosen
  // cinema.
  if (name != locationLabel()->text()) {
    cinemaLabel()->setText("");
    cinemaListDic_.reset();
    cinemaArray_->clear();
    cinemaLoadStatus_ = 0;
    // The chosen cinema belongs to the old location: it is forgotten with it.
    selectedCinema_.reset();
    selectedCinemaLinkId_.reset();
  }
  locationLabel()->setText(name);
  closePanel(true);
}

void VTUserLoginByMemberCardViewController::didSelectCinema(size_t row) {
  if (row >= cinemaArray_->size()) return;
  selectedCinema_ = (*cinemaArray_)[row];
  // This linkId is what sign-in sends; it may be absent if the element has no such attribute.
  selectedCinemaLinkId_ = selectedCinema_->attributeForName("linkId");
  cinemaLabel()->setText(selectedCinema_->attributeForName("name").value_or(""));
  closePanel(false);
}

void VTUserLoginByMemberCardViewController::textDidChange(SearchBar&,
                                                          const std::string& searchText) {
  // Filtering always starts from the full region document, so narrowing and widening the query
  // both work.
  auto all = locationListDic_ ? locationListDic_->valueForKeyPath("locations.location[]")
                                    .asList()
                                    .value_or(VTXMLElementList{})
                              : VTXMLElementList{};
  // Empty text restores the full list. Otherwise a region is kept if its name contains the text as
  // typed, or its VTAccountForm::pinyin form contains the text lowercased.
  if (searchText.empty()) {
    *locationArray_ = all;
  } else {
    const std::string needle = lower(searchText);
    locationArray_->clear();
    for (const auto& location : all) {
      std::string name = location->attributeForName("name").value_or("");
      if (name.find(searchText) != std::string::npos ||
          VTAccountForm::pinyin(name).find(needle) != std::string::npos)
        locationArray_->push_back(location);
    }
  }
  locationListTableView_->reloadData();
}

// ---- signing in -------------------------------------------------------------------------------

bool VTUserLoginByMemberCardViewController::checkData() {
  // Ending editing first commits the fields' text before it is checked.
  view()->endEditing(true);
  const char* message = nullptr;
  // Checked in order: card number, password, then the cinema. The cinema check is skipped under
  // all-in-one; otherwise the linkId must pass validateStringEqualToValid.
  if (memberCardNumTextField_->text().empty())
    message = "请填写会员卡号";
  else if (memberCardPasswordTextField_->text().empty())
    message = "请填写会员卡密码";
  else if (allInOne())
    return true;
  else if (selectedCinemaLinkId_ && VTString::validateStringEqualToValid(*selectedCinemaLinkId_))
    return true;
  else
    message = "请先选择影院";
  Alert::make("提示", message, "确认")->show();
  return false;
}

void VTUserLoginByMemberCardViewController::onConfirmClick() {
  if (!checkData()) return;
  // All-in-one sends the fixed linkId "113" in place of a chosen cinema.
  std::string linkId = allInOne() ? "113" : selectedCinemaLinkId_.value_or("");
  showLoadingWithText("正在登录...");
  // The back button stays hidden while the request runs and returns in the reply.
  hideBackButton();
  std::weak_ptr<VTUserLoginByMemberCardViewController> weak =
      as<VTUserLoginByMemberCardViewController>();
  std::string number = memberCardNumTextField_->text();
  VTUserService::authenticateWithType(
      CredentialType_MEMBERCARD, number, memberCardPasswordTextField_->text(), linkId,
      [weak, linkId, number](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        if (error) {
          Alert::make("错误", error->description, "确认")->show();
        } else if (data->Result() == "0" && data->Detail()) {
          auto user = VTUser::sharedUser();
          user->setUserName(data->Detail()->Identifier());
          user->setUserAuthId(data->Detail()->AuthId());
          user->setLogined(true);
          user->setCurrentLoginAuthenticateType(VTAuthenticateTypeMemberCard);
          // Clears the stored outside-authentication info kept under the Alipay type.
          user->setCurrentAuthenticateUserInfo(std::nullopt, VTAuthenticateTypeAlipay);
          // Stores the region, the cinema label's text, the linkId sent (the fixed one under
          // all-in-one) and the card number for viewDidLoad to restore.
          user->setLastLoginMBCData(
              ValueDict{{"Login_MBC_Data_Location", self->selectedLocation_.value_or("")},
                        {"Login_MBC_Data_Cinema_Name", self->cinemaLabel()->text()},
                        {"Login_MBC_Data_Cinema_LinkId", linkId},
                        {"Login_MBC_Data_MBC_Num", number}});
          // A caller's onIsLogin callback takes the place of the segue.
          if (auto handler = self->onIsLogin)
            handler(true);
          else
            self->performSegueWithIdentifier("push_login_after_member_card");
        } else {
          Alert::make("错误", data->Message().value_or(""), "确认")->show();
        }
      });
}

void VTUserLoginByMemberCardViewController::prepareForSegue(StoryboardSegue& segue,
                                                            const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // After a card sign-in, the next screen allows logout and shows the menu, but does not allow
  // going back.
  if (segue.identifier == "push_login_after_member_card") {
    segue.destination->setValueForKey("isAllowLogout", Value(true));
    segue.destination->setValueForKey("isShowMenu", Value(true));
    segue.destination->setValueForKey("isAllowGoBack", Value(false));
  }
}
