/*
 * Fills the member-card row of the payment picker's inner table and handles taps on it. The card
 * list is held only weakly, so rows come from whatever list the picker still keeps alive; with no
 * live list the table shows the shortcut and reload rows. A tap on a card row reports the row to
 * the picker, records that card as the choice and redraws, so the checkbox follows the selected
 * card number. The apply and bind buttons push screens from the member-card storyboard onto the
 * host's navigation stack. The reload button and failed-load retries go through
 * loadMemberCardsWithHandler, which hands the fetched cards to the picker through cardsLoaded_.
 */
#include "src/payment/VTMemberCardSubTableViewTableViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/account/VTUser.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTPaymentChoice.h"

using namespace rg;

namespace {

// Reuse identifiers; registerCells and cellForRowAtIndexPath must use the same three names.
constexpr const char* kCardCell = "membercard_cell";
constexpr const char* kToolbarCell = "toolbar_cell";
constexpr const char* kReloadCell = "reload_cell";
// The width the cells are laid out for; the checkbox sits 34 points in from its right edge, at x
// 266.
constexpr double kWidth = 300;

// Outlined orange button used for apply, bind and reload.
std::shared_ptr<VTBindableButton> smallButton(const Rect& frame, const std::string& title) {
  auto b = std::make_shared<VTBindableButton>(frame);
  b->setTitle(title);
  b->setTitleColor(Color::rgb(235, 97, 0));
  b->titleLabel()->setFont(Font::systemFont(14));
  b->layer().borderWidth = 1;
  b->layer().borderColor = Color::rgb(235, 97, 0);
  b->layer().cornerRadius = 4;
  return b;
}

}  // namespace

// These named properties let callers set the cinema and the current choice by key as well as
// through the setters.
VTMemberCardSubTableViewTableViewController::VTMemberCardSubTableViewTableViewController() {
  defineProperty("cinemaLinkId", [this](const Value& v) { cinemaLinkId_ = v.asString(); });
  defineProperty("cinemaName", [this](const Value& v) { cinemaName_ = v.asString(); });
  defineProperty("select", [this](const Value& v) { select_ = v; });
}

// The tags are how cellForRowAtIndexPath finds each subview. In card cells 241, 242 and 243 are
// the number, the line and the checkbox; in the shortcut cell 240 and 241 are apply and bind.
// Changing a tag here breaks the lookup there.
void VTMemberCardSubTableViewTableViewController::registerCells(TableView& table) {
  table.registerCell(kCardCell, [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto content = cell->contentView();
    // The number label spans 2–24 and the line below spans 24–42, both inside the 45-point row.
    auto number = std::make_shared<Label>(Rect{12, 2, 230, 22});  // clear of the line below
    number->setTag(241);
    number->setFont(Font::systemFont(15));
    number->setTextColor(Color::rgb(40, 40, 40));
    content->addSubview(number);
    auto line = std::make_shared<Label>(Rect{12, 24, 230, 18});
    line->setTag(242);
    line->setFont(Font::systemFont(12));
    line->setTextColor(Color::rgb(141, 141, 141));
    content->addSubview(line);
    auto mark = std::make_shared<Button>(Rect{kWidth - 34, 11, 22, 22});
    mark->setTag(243);
    mark->setImage(Image::named("PaymentCheckbox"));
    mark->setImage(Image::named("PaymentCheckboxSelected"), ControlStateSelected);
    mark->setUserInteractionEnabled(false);  // the row is the tap target
    content->addSubview(mark);
    return cell;
  });
  table.registerCell(kToolbarCell, [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto apply = smallButton({12, 7, 130, 31}, "申请会员卡");
    apply->setTag(240);
    cell->contentView()->addSubview(apply);
    auto bind = smallButton({158, 7, 130, 31}, "绑定会员卡");
    bind->setTag(241);
    cell->contentView()->addSubview(bind);
    return cell;
  });
  table.registerCell(kReloadCell, [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto reload = smallButton({12, 7, kWidth - 24, 31}, "暂无会员卡，点击重新加载");
    reload->setTag(240);
    cell->contentView()->addSubview(reload);
    return cell;
  });
}

// The table is kept weakly. A null table only clears the stored reference and leaves the old
// table's data source untouched.
void VTMemberCardSubTableViewTableViewController::attachTableView(
    const std::shared_ptr<TableView>& table) {
  table_ = table;
  if (!table) return;
  table->setDataSource(std::static_pointer_cast<TableViewDataSource>(
      as<VTMemberCardSubTableViewTableViewController>()));
  table->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(
      as<VTMemberCardSubTableViewTableViewController>()));
  table->reloadData();
}

// 0 when the picker's list has been released or was never set.
size_t VTMemberCardSubTableViewTableViewController::cardCount() const {
  auto cards = memberCards_.lock();
  return cards ? cards->size() : 0;
}

int VTMemberCardSubTableViewTableViewController::numberOfRowsInSection(TableView&, int) {
  const size_t n = cardCount();
  // One row per card plus the shortcut row, or shortcut plus reload when there are no cards. Three
  // cards give 4 rows: rows 0–2 are cards and row 3 is the shortcut.
  return n > 0 ? static_cast<int>(n) + 1 : 2;
}

std::shared_ptr<TableViewCell> VTMemberCardSubTableViewTableViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const size_t n = cardCount();
  const size_t row = static_cast<size_t>(ip.row);
  // Button bindings capture this weak reference so a reused cell does not keep the controller
  // alive.
  auto weak = weakSelf<VTMemberCardSubTableViewTableViewController>();
  if (n > 0 && row < n) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCardCell);
    auto card = (*memberCards_.lock())[row];
    auto content = cell->contentView();
    auto number = VTPaymentChoice::childText(card, "cardFacadeCd");
    std::dynamic_pointer_cast<Label>(content->viewWithTag(241))->setText(number.value_or(""));
    auto line = std::dynamic_pointer_cast<Label>(content->viewWithTag(242));
    line->setText(VTPaymentChoice::childText(card, "cinemaName").value_or("") + "  " +
                  VTPaymentChoice::childText(card, "memcardCenterName").value_or(""));
    line->setHidden(false);
    // The choice is matched by card number rather than by element, so an equal card in a reloaded
    // list stays marked. A missing number on either side leaves the box unticked.
    const auto chosen = VTPaymentChoice::cardNumber(select_);
    std::dynamic_pointer_cast<Button>(content->viewWithTag(243))
        ->setSelected(number && chosen && *number == *chosen);
    return cell;
  }
  // With no cards this is row 0; the reload row then follows as row 1.
  if (row == n) {
    auto cell = table.dequeueReusableCellWithIdentifier(kToolbarCell);
    auto content = cell->contentView();
    auto apply = std::dynamic_pointer_cast<VTBindableButton>(content->viewWithTag(240));
    auto bind = std::dynamic_pointer_cast<VTBindableButton>(content->viewWithTag(241));
    // Only the exact value "Y" shows the apply button.
    const bool canApply = VTEnterpriseConfigHelper::sharedInstance().createMemberCardFlg() ==
                          std::optional<std::string>("Y");
    apply->setHidden(!canApply);
    // Without the apply button the bind button takes the row's whole content.
    bind->setFrame(canApply ? Rect{158, 7, 130, 31}
                            : Rect{0, 0, table.bounds().size.width, kRowHeight});
    // Reused cells get fresh bindings on every draw. The target is removed before it is added
    // again so one button never holds this controller twice.
    apply->setBinding(VTEmbeddedClickBlock([weak](auto&&) {
                        if (auto self = weak.lock()) self->onApply();
                      }),
                      kBindingKeyEmbeddedClick);
    bind->setBinding(VTEmbeddedClickBlock([weak](auto&&) {
                       if (auto self = weak.lock()) self->onBind();
                     }),
                     kBindingKeyEmbeddedClick);
    apply->removeTarget(this);
    bind->removeTarget(this);
    addEmbeddedClickTarget(apply);
    addEmbeddedClickTarget(bind);
    return cell;
  }
  auto cell = table.dequeueReusableCellWithIdentifier(kReloadCell);
  auto reload = std::dynamic_pointer_cast<VTBindableButton>(cell->contentView()->viewWithTag(240));
  reload->setBinding(VTEmbeddedClickBlock([weak](auto&&) {
                       if (auto self = weak.lock()) self->onReload();
                     }),
                     kBindingKeyEmbeddedClick);
  reload->removeTarget(this);
  addEmbeddedClickTarget(reload);
  return cell;
}

void VTMemberCardSubTableViewTableViewController::didSelectRowAtIndexPath(TableView& table,
                                                                          const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  const size_t n = cardCount();
  // Rows from n upward are the shortcut and reload rows.
  if (static_cast<size_t>(ip.row) >= n) return;  // shortcut and reload rows choose nothing
  // The picker may replace the list while it hears of the tap: take the card first.
  auto card = (*memberCards_.lock())[static_cast<size_t>(ip.row)];
  if (clickCellBlock_) clickCellBlock_(ip.row);
  // The choice is recorded after the picker's callback has run, and the inner table is redrawn so
  // the tick moves to this card.
  select_ = Value::object<VTXMLElement>(card);
  if (auto t = table_.lock()) t->reloadData();
}

// The parent when it is a base view controller, otherwise this controller itself.
VTBaseViewController& VTMemberCardSubTableViewTableViewController::host() {
  if (auto parent = std::dynamic_pointer_cast<VTBaseViewController>(parentViewController()))
    return *parent;
  return *this;
}

// Only the bind screen receives the current cinema id and name. Nothing is pushed when the host
// has no navigation controller.
void VTMemberCardSubTableViewTableViewController::pushMemberCardScreen(
    const std::string& identifier, bool bind) {
  auto* storyboard = Storyboard::storyboardWithName("VTMemberCardStoryboard");
  auto screen =
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(identifier) : nullptr;
  if (!screen) return;  // logged by the storyboard
  if (bind) {
    screen->setValueForKey("currentCinemaId", Value(cinemaLinkId_));
    screen->setValueForKey("currentCinemaName", Value(cinemaName_));
  }
  if (auto nav = host().navigationControllerPtr()) nav->pushViewController(screen, true);
}

void VTMemberCardSubTableViewTableViewController::onApply() {
  pushMemberCardScreen("VTMemberCardApplyViewController", false);
}

void VTMemberCardSubTableViewTableViewController::onBind() {
  pushMemberCardScreen("VTMemberCardBindViewController", true);
}

// This overlay carries a loading text, while the load adds its own textless overlay; the handler
// hides this one once the load ends.
void VTMemberCardSubTableViewTableViewController::onReload() {
  auto weak = weakSelf<VTMemberCardSubTableViewTableViewController>();
  host().showLoadingWithText(std::string("正在加载..."));
  loadMemberCardsWithHandler([weak] {
    if (auto self = weak.lock()) self->host().hideLoadingText();
  });
}

void VTMemberCardSubTableViewTableViewController::loadMemberCardsWithHandler(
    std::function<void()> handler) {
  // The search value joins the user name and the cinema with ";", matching the two-part key "N;C".
  // User "u" at cinema "1001" gives "u;1001", and a missing user name gives ";1001".
  const std::string value = VTUser::sharedUser()->userName().value_or("") + ";" + cinemaLinkId_;
  host().showLoadingWithText(std::nullopt);
  auto weak = weakSelf<VTMemberCardSubTableViewTableViewController>();
  VTMemberCardService::phoneUserCardRelationMatchListWithSearchKey(
      "N;C", value,
      [weak, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // The overlay is hidden before either branch so an error alert is not covered.
        self->host().hideLoadingText();
        if (error) {
          // The alert's action starts another load whose handler only hides its overlay. The
          // original handler still runs at the end of this attempt.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            auto again = weak.lock();
            if (!again) return;
            again->host().showLoadingWithText(std::string("正在加载"));
            again->loadMemberCardsWithHandler([weak] {
              if (auto s = weak.lock()) s->host().hideLoadingText();
            });
          });
        } else {
          VTXMLElementList cards;
          // A missing document or a missing card list both count as no cards.
          if (doc)
            if (auto list = doc->valueForKeyPath("cardRelation[]").asList()) cards = *list;
          if (cards.empty()) self->showTitleText(std::nullopt, std::string("暂无会员卡！"));
          // An empty list is passed on as well, so the picker replaces its previous cards even
          // when none come back.
          if (self->cardsLoaded_) self->cardsLoaded_(cards);
        }
        if (handler) handler();
      });
}
