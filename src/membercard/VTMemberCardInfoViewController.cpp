/*
 * Shows a member card's details as a table of 26 rows and lets the holder edit eight of them.
 * viewDidLoad copies the eight editable values into original_ and modify_, then binds the table to
 * cellFor. cellFor picks one of four registered cell kinds from modifyStatus_ and from whether the
 * row's key is editable. The bar button toggles between view mode (0) and edit mode (1); edit rows
 * write back into modify_ through the sex buttons and fieldKeys_. Saving compares modify_ with
 * original_, fetches a token and sends the change; on success it reloads the card, which resets
 * both dictionaries.
 */
#include "src/membercard/VTMemberCardInfoViewController.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextMeasure.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTStringUtility.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;

namespace {

// Maps a key's raw code to its display text and is built once, on the first call. showValue uses
// it, so a key listed here shows "" for any code missing from its table: state "R" shows "报失", but
// an unknown state code shows an empty value.
const std::map<std::string, std::map<std::string, std::string>>& valueTables() {
  static const std::map<std::string, std::map<std::string, std::string>> tables = {
      {"avaiFlg", {{"Y", "有效"}, {"N", "无效"}}},
      {"type", {{"C", "充值型"}, {"B", "非充值型"}}},
      {"state",
       {{"N", "正常"}, {"R", "报失"}, {"G", "换卡"}, {"C", "消卡"}, {"T", "过期"}, {"U", "用完"}}},
      {"isCountPayCard", {{"Y", "是"}, {"N", "否"}}}};
  return tables;
}

// The row title comes from the configured member card info map; when that map is absent or lacks
// the key, the raw key is shown as the title.
std::string labelFor(const std::string& key) {
  const auto& list = VTConfigHelper::getMemberCardInfo();
  if (!list) return key;
  auto it = list->find(key);
  return it == list->end() ? key : it->second.asString();
}

const Color kValueColor = Color::rgb(60, 60, 60);

// Tag 240 marks the title so cellFor can find it in every cell kind after dequeuing.
std::shared_ptr<Label> rowTitleLabel(double width) {
  auto l = std::make_shared<Label>(Rect{10, 0, width, 44});
  l->setTag(240);
  l->setFont(Font::systemFont(14));
  l->setTextColor(Color::rgb(141, 141, 141));
  return l;
}

}  // namespace

// Row order of the table: row n shows key n, so cellFor indexes this list directly with the row
// number.
const std::vector<std::string>& VTMemberCardInfoViewController::setmemberCardInfoKey() {
  static const std::vector<std::string> keys = {
      "cardFacadeCd",   "userId",        "idCard",
      "address",        "mobilePhone",   "birthdate",
      "mailAddress",    "phone",         "sex",
      "registerDt",     "cardName",      "avaiFlg",
      "balance",        "type",          "cumulationMarking",
      "tradeMarking",   "addmoneyTm",    "invalidationDate",
      "firstDate",      "lastDate",      "consumeUpgradeTime",
      "saleDate",       "state",         "gradeDesc",
      "isCountPayCard", "availyableTime"};
  return keys;
}

// The holder fields that become editable in edit mode, and the only keys checkModifyContent
// compares.
const std::vector<std::string>& VTMemberCardInfoViewController::modifyKey() {
  static const std::vector<std::string> keys = {
      "userId", "idCard", "address", "mobilePhone", "birthdate", "mailAddress", "phone", "sex"};
  return keys;
}

void VTMemberCardInfoViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(238, 238, 238));
  const Rect b = view()->bounds();
  // The table starts 64 points down and fills the rest of the view; every row is 44 points high.
  table_ = std::make_shared<TableView>(Rect{0, 64, b.size.width, b.size.height - 64});
  table_->setRowHeight(44);
  table_->setAllowsSelection(false);
  view()->addSubview(table_);
  const double w = b.size.width;
  // View-mode cell: the value label sits inside a horizontal scroll area (tag 241), so a value
  // wider than the area can be scrolled instead of cut.
  table_->registerCell("cell_member_card_address", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->contentView()->addSubview(rowTitleLabel(90));
    auto area = std::make_shared<ScrollView>(Rect{105, 0, w - 115, 44});
    area->setTag(241);
    area->setShowsHorizontalScrollIndicator(false);
    auto value = std::make_shared<Label>(Rect{0, 0, w - 115, 44});
    value->setTag(240);
    value->setFont(Font::systemFont(14));
    value->setTextColor(kValueColor);
    value->setTextAlignment(TextAlignment::Right);
    area->addSubview(value);
    cell->contentView()->addSubview(area);
    return cell;
  });
  // Read-only cell used in edit mode for rows that are not editable; its value label is tag 241,
  // placed directly on the content view.
  table_->registerCell("cell_member_card_info", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->contentView()->addSubview(rowTitleLabel(90));
    auto value = std::make_shared<Label>(Rect{105, 0, w - 115, 44});
    value->setTag(241);
    value->setFont(Font::systemFont(14));
    value->setTextColor(Color::rgb(141, 141, 141));
    value->setTextAlignment(TextAlignment::Right);
    cell->contentView()->addSubview(value);
    return cell;
  });
  table_->registerCell("cell_member_card_modify_text_field", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->contentView()->addSubview(rowTitleLabel(90));
    auto field = std::make_shared<TextField>(Rect{105, 7, w - 115, 30});
    field->setTag(241);
    field->setFont(Font::systemFont(14));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    cell->contentView()->addSubview(field);
    return cell;
  });
  // Two sex buttons tagged 241 (男) and 242 (女), 60 points apart; with a width of 320 they sit at x
  // 190 and 250.
  table_->registerCell("cell_member_card_modify_sex", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->contentView()->addSubview(rowTitleLabel(90));
    int tag = 241;
    for (const char* title : {"男", "女"}) {
      auto b = std::make_shared<VTBindableButton>(Rect{w - 130 + (tag - 241) * 60, 7, 50, 30});
      b->setTag(tag++);
      b->setTitle(title);
      b->setTitleColor(Color::rgb(141, 141, 141));
      b->setTitleColor(Color::white(), ControlStateSelected);
      b->setBackgroundColor(Color::rgb(225, 225, 225));
      b->layer().cornerRadius = 4;
      cell->contentView()->addSubview(b);
    }
    return cell;
  });
}

void VTMemberCardInfoViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Twenty-six rows run past the bottom: the indicator shows that the list goes on.
  table_->flashScrollIndicators();
}

void VTMemberCardInfoViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡详情");
  modifyStatus_ = 0;
  modifyButton_ = VTMakeQueryBarButton("修改");
  // Weak capture: the button is held by the controller, so a strong capture of the controller
  // would keep both alive.
  std::weak_ptr<VTMemberCardInfoViewController> weak = as<VTMemberCardInfoViewController>();
  modifyButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->modifyMenberCardInfo();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(modifyButton_));
  // Must run before the table is bound, so that edit rows find their starting values in modify_.
  initMemberCardModifyInfoDic();
  configureMemberCardInfoTableView();
}

void VTMemberCardInfoViewController::initMemberCardModifyInfoDic() {
  for (const auto& key : modifyKey()) {
    std::string v = cardText(key);
    // Sex is kept as "M"/"F" in both dictionaries, the form the sex buttons and the request use; a
    // value other than 男 or 女 is kept unchanged.
    if (key == "sex") v = v == "男" ? "M" : v == "女" ? "F" : v;
    original_[key] = v;
    modify_[key] = v;
  }
}

std::string VTMemberCardInfoViewController::showValue(const std::string& key) const {
  const std::string v = cardText(key);
  // The balance text is parsed as a number (0 if it does not parse) and formatted by
  // calDisplayDiscount against the card details; it never goes through valueTables.
  if (key == "balance")
    return VTGlobal::calDisplayDiscount(std::strtod(v.c_str(), nullptr), memberCardDetail_);
  auto t = valueTables().find(key);
  if (t == valueTables().end()) return v;
  auto it = t->second.find(v);
  return it == t->second.end() ? "" : it->second;
}

void VTMemberCardInfoViewController::configureMemberCardInfoTableView() {
  auto keys = std::make_shared<std::vector<std::string>>(setmemberCardInfoKey());
  auto adapter =
      PXTableViewArrayBasedAdapter<std::string>::make(table_, keys, "cell_member_card_info");
  auto self = as<VTMemberCardInfoViewController>();
  std::weak_ptr<VTMemberCardInfoViewController> weak = self;
  adapter->setVTCellForRowAtIndexPath([weak](auto&, TableView& table, const IndexPath& ip) {
    auto s = weak.lock();
    return s ? s->cellFor(table, ip.row) : nullptr;
  });
  adapter->applyAndReload();
}

// Builds the cell for a row. In view mode every row gets the scrolling cell. In edit mode, sex
// gets the button pair, the other seven editable keys a text field, and the rest the read-only
// cell. The title is filled last for all kinds.
std::shared_ptr<TableViewCell> VTMemberCardInfoViewController::cellFor(TableView& table, int row) {
  const std::string key = setmemberCardInfoKey()[row];
  const bool editable = std::find(modifyKey().begin(), modifyKey().end(), key) != modifyKey().end();
  std::shared_ptr<TableViewCell> cell;
  std::weak_ptr<VTMemberCardInfoViewController> weak = as<VTMemberCardInfoViewController>();
  if (modifyStatus_ == 0) {
    cell = table.dequeueReusableCellWithIdentifier("cell_member_card_address");
    auto area = std::dynamic_pointer_cast<ScrollView>(cell->contentView()->viewWithTag(241));
    auto value = std::dynamic_pointer_cast<Label>(area->viewWithTag(240));
    const std::string v = cardText(key);
    // The label width is the larger of the area's width and the measured text: an area 200 wide
    // with text measuring 320 gives a 320-wide label and content size, so the value scrolls by
    // 120.
    const double width =
        std::max(area->bounds().size.width, textmeasure::singleLine(v, Font::systemFont(14)).width);
    value->setFrame({0, 0, width, area->bounds().size.height});
    area->setContentSize({width, area->bounds().size.height});
    value->setText(showValue(key));
  } else if (key == "sex") {
    cell = table.dequeueReusableCellWithIdentifier("cell_member_card_modify_sex");
    auto male = std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(241));
    auto female = std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(242));
    // Selection is taken from modify_, not from the card, so an unsaved choice survives reloads
    // and cell reuse.
    male->setSelected(modify_["sex"] == "M");
    female->setSelected(modify_["sex"] == "F");
    for (auto* b : {male.get(), female.get()})
      b->setBackgroundColor(b->isSelected() ? Color::rgb(254, 132, 16) : Color::rgb(225, 225, 225));
    std::weak_ptr<Button> wm = male, wf = female;
    // Captures the buttons weakly because they own these closures through their targets; strong
    // captures would keep them alive.
    auto pick = [weak, wm, wf](bool isMale) {
      auto s = weak.lock();
      auto m = wm.lock(), f = wf.lock();
      if (!s || !m || !f) return;
      m->setSelected(isMale);
      f->setSelected(!isMale);
      m->setBackgroundColor(isMale ? Color::rgb(254, 132, 16) : Color::rgb(225, 225, 225));
      f->setBackgroundColor(!isMale ? Color::rgb(254, 132, 16) : Color::rgb(225, 225, 225));
      s->modify_["sex"] = std::string(1, isMale ? 'M' : 'F');
    };
    // The cell is reused, so targets added on its earlier use are cleared first; otherwise one tap
    // would run every earlier pick.
    male->removeTarget(this);
    female->removeTarget(this);
    male->addTarget(
        this, [pick](const std::shared_ptr<Control>&) { pick(true); }, ControlEventTouchUpInside);
    female->addTarget(
        this, [pick](const std::shared_ptr<Control>&) { pick(false); }, ControlEventTouchUpInside);
  } else if (editable) {
    cell = table.dequeueReusableCellWithIdentifier("cell_member_card_modify_text_field");
    auto field = std::dynamic_pointer_cast<TextField>(cell->contentView()->viewWithTag(241));
    // The field shows the pending value from modify_, so text entered before a reload is kept.
    field->setText(modify_[key]);
    field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>()));
    // Maps the field to its key so textFieldDidEndEditing writes into the right entry; a reused
    // field simply gets its key replaced.
    fieldKeys_[field.get()] = key;
  } else {
    cell = table.dequeueReusableCellWithIdentifier("cell_member_card_info");
    auto value = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(241));
    value->setText(showValue(key));
  }
  // Every cell kind has its title label at tag 240 on the content view; the guard skips a cell
  // without one.
  if (auto title = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)))
    title->setText(labelFor(key));
  return cell;
}

void VTMemberCardInfoViewController::selectSexForMale(const std::shared_ptr<Button>& sender) {
  if (sender) sender->setSelected(true);
}

void VTMemberCardInfoViewController::selectSexForFemale(const std::shared_ptr<Button>& sender) {
  if (sender) sender->setSelected(true);
}

// The return key ends editing, which leads to textFieldDidEndEditing storing the text.
bool VTMemberCardInfoViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

// Fields not recorded in fieldKeys_ are ignored.
void VTMemberCardInfoViewController::textFieldDidEndEditing(TextField& field) {
  auto it = fieldKeys_.find(&field);
  if (it != fieldKeys_.end()) modify_[it->second] = field.text();
}

void VTMemberCardInfoViewController::modifyMenberCardInfo() {
  // The button's title carries the mode. "修改" enters edit mode and reloads so rows switch to edit
  // cells; any other title means "保存" and starts the save.
  if (modifyButton_->titleForState(ControlStateNormal).value_or("") == "修改") {
    modifyButton_->setTitle("保存");
    modifyStatus_ = 1;
    table_->reloadData();
    return;
  }
  saveMemberCardModifyInfoWithButton();
}

// Returns true as soon as one of the eight editable keys differs. A key missing from either
// dictionary counts as "", so the extra request keys written into modify_ never count.
bool VTMemberCardInfoViewController::checkModifyContent() const {
  for (const auto& key : modifyKey()) {
    auto a = modify_.find(key), b = original_.find(key);
    if ((a == modify_.end() ? "" : a->second) != (b == original_.end() ? "" : b->second))
      return true;
  }
  return false;
}

void VTMemberCardInfoViewController::saveMemberCardModifyInfoWithButton() {
  // A field still being edited hands its text over first.
  view()->endEditing(true);
  // Nothing changed: return to view mode without any request.
  if (!checkModifyContent()) {
    modifyButton_->setTitle("修改");
    modifyStatus_ = 0;
    table_->reloadData();
    return;
  }
  showLoadingWithText("正在保存...");
  // Disabled while the token and save requests run; each failure path re-enables it.
  modifyButton_->setEnabled(false);
  auto self = as<VTMemberCardInfoViewController>();
  // A token fetch failure offers to retry the whole save, including the change check.
  VTCardToken::getTokenWitHandler([self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
    if (error) {
      self->hideLoadingText();
      self->modifyButton_->setEnabled(true);
      // The alert holds the screen until it is answered, as the answer did.
      VTAlertView::showVTAlertViewWithError(*error, nullptr,
                                            [self] { self->saveMemberCardModifyInfoWithButton(); });
      return;
    }
    self->modifyMemberCardInfoWithToken(VTCardToken::tokenOf(doc));
  });
}

// Adds the request's card fields to modify_; they are not editable keys, so checkModifyContent
// ignores them.
void VTMemberCardInfoViewController::modifyMemberCardInfoWithToken(const std::string& token) {
  modify_["token"] = token;
  modify_["cardFacadeCd"] = relationText("cardFacadeCd");
  modify_["cinemaLinkId"] = relationText("cinemaLinkId");
  modify_["cardPass"] = cardPass_;
  // userId is sent under the name cardUserId.
  modify_["cardUserId"] = modify_["userId"];
  // The request's own order: the card and token first, then the holder's data.
  VTParameters parameters;
  for (const char* key :
       {"token", "cardFacadeCd", "cardPass", "cinemaLinkId", "cardUserId", "idCard", "address",
        "mobilePhone", "birthdate", "mailAddress", "phone", "sex"})
    if (modify_.count(key)) parameters[key] = modify_[key];
  // insert leaves the keys set above unchanged and adds any other entry of modify_; userId is
  // skipped since it went out as cardUserId.
  for (const auto& [k, v] : modify_)
    if (k != "userId") parameters.insert({k, v});
  parameters["randKey"] = VTString::getRandKey();
  auto self = as<VTMemberCardInfoViewController>();
  VTMemberCardService::modifyMemberCardInfoWithParameters(
      parameters, [self, token](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        self->modifyButton_->setEnabled(true);
        // A retry sends the same change with the same token. The alert holds the screen until it
        // is answered, as the answer did.
        auto retry = [self, token] {
          self->showLoadingWithText("正在保存...");
          self->modifyButton_->setEnabled(false);
          self->modifyMemberCardInfoWithToken(token);
        };
        // Success needs both no error and result "0"; the reload then refreshes the card and
        // resets both dictionaries.
        if (!error && VTCardText::result(doc) == "0") {
          VTAlertView::showVTAlertViewWithTitleButton("成功", "会员卡信息修改成功", "确定",
                                                      nullptr);
          self->modifyButton_->setTitle("修改");
          // The mode goes back to view now, but the table is reloaded only once loadMemberCardInfo
          // gets its answer.
          self->modifyStatus_ = 0;
          self->loadMemberCardInfo();
          return;
        }
        // A transport error shows its description; a refused request shows the server's message.
        VTAlertView::showVTAlertViewWithTitle(
            "提示", error ? error->description : VTCardText::message(doc), nullptr, retry);
      });
}

// Fetches the card again with the stored cinema link, card number and password; the modify button
// stays disabled until the answer arrives.
void VTMemberCardInfoViewController::loadMemberCardInfo() {
  showLoadingWithText(std::nullopt);
  modifyButton_->setEnabled(false);
  auto self = as<VTMemberCardInfoViewController>();
  VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
      relationText("cinemaLinkId"), relationText("cardFacadeCd"), cardPass_,
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        self->modifyButton_->setEnabled(true);
        auto retry = [self] { self->loadMemberCardInfo(); };
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        if (VTCardText::result(doc) != "0") {
          VTAlertView::showVTAlertViewWithTitle("提示", VTCardText::message(doc), nullptr, retry);
          return;
        }
        // Replaces the card details, then rebuilds original_ and modify_ from them, so the next
        // change is compared against the saved values.
        self->memberCardDetail_ = doc->valueForKeyPath("card").element();
        self->initMemberCardModifyInfoDic();
        self->table_->reloadData();
      });
}
