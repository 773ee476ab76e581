/*
 * The seat-selection screen for one show: it builds its views, loads the hall's seat plan (a
 * stored copy first, then the ticketing service), shows one section at a time with its sold seats,
 * and lets the user choose seats under a count limit and a no-lone-seat rule. On "下一步" it may ask
 * for a sign-in, then pushes the confirmation screen and locks the chosen seats on the shared
 * order. The "order" and "cinemaConfig" properties must be set before the view loads, because
 * viewDidLoad reads both. Request counters drop plan answers that arrive late. isClickLockSeats_
 * runs from lockSeatWithSeats until the unlock notification reaches unlockSeat, and while it is
 * set, sold-seat answers and their closures are held back.
 */
#include "src/ticketing/VTSeatingViewController.h"

#include <cstdio>
#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/kits/DrawerController.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/ticketing/VTSeatDataManager.h"
#include "src/ticketing/VTTicketingService.h"

using namespace rg;

namespace {

// Page name passed to analytics when the screen appears and again when it disappears.
constexpr const char* kPage = "VTSeatingViewController";
// Posted elsewhere; the observer added in viewDidLoad answers it with unlockSeat, which ends a
// lock.
constexpr const char* kUnlockSeat = "NSNotificationUnlockSeat";
// Its observer redraws the seats sent to lock as sold, through changeLockSeatsToBeSold.
constexpr const char* kChangeLockSeatsToBeSold = "NSNotificationChangeLockSeatsToBeSold";
constexpr int kSectionContainerTag = VTSeatingViews::kSectionContainerTag;

// Joins row and column with a control character that ids do not contain, so row "1" column "23"
// and row "12" column "3" give different keys; a missing id counts as empty.
std::string soldKey(const std::optional<std::string>& row, const std::optional<std::string>& col) {
  return row.value_or("") + '\x1f' + col.value_or("");
}

// The text plus a 64-bit number of up to 20 digits fits in 96 bytes, and snprintf bounds the write
// in any case.
std::string limitMessage(int64_t limit) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "您最多可以选择%lld个座位", static_cast<long long>(limit));
  return buf;
}

// Absent order or seat fields read as empty strings throughout the file.
std::string text(const std::optional<std::string>& t) { return t.value_or(""); }

// The search restarts after the inserted text, so a replacement that contains `from` is not
// scanned again. showTips uses it to turn a literal backslash-n in the configured notice into a
// line break.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

}  // namespace

// The two properties are set by key from outside, by the storyboard's user and by
// lockSeatWithSeats on the confirmation screen. The getters hand back the same shared objects.
VTSeatingViewController::VTSeatingViewController() {
  defineProperty(
      "order", [this](const Value& v) { order_ = v.asObject<VTTicketOrder>(); },
      [this] { return Value::object(order_); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); },
      [this] { return Value::object(cinemaConfig_); });
}

// Stops notifications from reaching a dying object. Then it releases the user's seats at this
// cinema without a completion, because nothing would be left to receive one. It reads the shared
// user, so that user must still exist when the screen is released.
VTSeatingViewController::~VTSeatingViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  auto user = VTUser::sharedUser();
  // Seats with the wallet (4, 5) or of a checkout whose outcome is unknown (7) stay locked.
  if (order_ && user->isLogin() && !order_->keepsSeatsLocked())
    VTTicketingService::phoneUnlockSeatWithCinemaLinkId(
        text(order_->cinemaLinkId), text(order_->cinemaId), user->userName(), nullptr);
}

// Built from shared_from_this, so the controller must already be owned by a shared_ptr. Closures
// capture this weak pointer so that an answer arriving after the screen has gone does nothing.
std::weak_ptr<VTSeatingViewController> VTSeatingViewController::weakSelf() {
  return std::static_pointer_cast<VTSeatingViewController>(shared_from_this());
}

// Without a cinema configuration every key path reads as absent.
std::optional<std::string> VTSeatingViewController::configText(const std::string& keyPath) const {
  return cinemaConfig_ ? cinemaConfig_->valueForKeyPath(keyPath).text() : std::nullopt;
}

// ---- views --------------------------------------------------------------------------------------

void VTSeatingViewController::loadView() {
  // Builds the view tree around the back button and routes each of the four buttons'
  // touch-up-inside to its handler.
  v_ = VTSeatingViews::build(backbutton());
  setView(v_.root);
  v_.scheduleButton->addTarget(
      this, [this](const std::shared_ptr<Control>&) { onSchedule(); }, ControlEventTouchUpInside);
  v_.sectionButton->addTarget(
      this, [this](const std::shared_ptr<Control>&) { onChangeSection(); },
      ControlEventTouchUpInside);
  v_.seatSizeButton->addTarget(
      this, [this](const std::shared_ptr<Control>&) { onChangeSeatSize(); },
      ControlEventTouchUpInside);
  v_.nextButton->addTarget(
      this, [this](const std::shared_ptr<Control>&) { onNext(); }, ControlEventTouchUpInside);
}

void VTSeatingViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // The background the base laid fills the view.
  if (!view()->subviews().empty())
    if (auto bg = std::dynamic_pointer_cast<ImageView>(view()->subviews().front());
        bg && bg != v_.navImageView)
      bg->setFrame(view()->bounds());
  v_.navImageView->setImage(defaultNarBackground());
  // isLogining_ records whether the user was signed in when the view loaded. viewDidAppear reads
  // it to ask for a sign-in only on the first appearance.
  hasShowTips_ = false;
  isLogining_ = VTUser::sharedUser()->isLogin();
  view()->setBackgroundColor(Color::clear());
  if (auto super = view()->superview()) super->setBackgroundColor(Color::clear());

  // Upper bound on seats per booking, used by the tap handler, onNext and the limit message.
  maxTicketsBooking_ = VTIntegerValue(configText("maxTicketsPerBooking.text.#content"));

  const std::string film = order_ ? text(order_->filmName) : "";
  setTitle(film);
  v_.filmTitleLabel->setText(film);
  v_.cinemaNameLabel->setText(order_ ? text(order_->cinemaName) : "");
  setUpDateTimeLabel();

  // The controller is both data source and delegate of the chart, so every seat's look and every
  // tap pass through the methods below.
  auto self = std::static_pointer_cast<VTSeatingViewController>(shared_from_this());
  v_.seatChartView->setDataSource(std::static_pointer_cast<VTSeatChartViewDataSource>(self));
  v_.seatChartView->setDelegate(std::static_pointer_cast<VTSeatChartViewDelegate>(self));
  v_.coverView->setHidden(true);
  v_.popoverView->setHidden(true);
  auto weak = weakSelf();
  // A tap on the dimming cover closes the section menu, animated.
  v_.coverView->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto s = weak.lock()) s->hideSectionPopoverView();
      }));

  // The list of seats sent to lock. onNext fills it in place and the order shares it as lockSeats.
  lockSelectedSeats_ = std::make_shared<SeatList>();
  isLatestSeatData_ = false;
  // The plan loads asynchronously. The unlock that follows releases seats the signed-in user may
  // still hold at this cinema before a new choice; when signed out it does nothing.
  reloadSeatData();
  unlockSeatWithHander(nullptr);
  NotificationCenter::defaultCenter().addObserver(this, kUnlockSeat, [weak](const Notification&) {
    if (auto s = weak.lock()) s->unlockSeat();
  });
  NotificationCenter::defaultCenter().addObserver(this, kChangeLockSeatsToBeSold,
                                                  [weak](const Notification&) {
                                                    if (auto s = weak.lock())
                                                      s->changeLockSeatsToBeSold();
                                                  });
  isChangeLockSeatsToSold_ = false;
  isClickLockSeats_ = false;
  // The lead time is stored when configured and removed otherwise, so a value from an earlier
  // cinema does not linger in preferences.
  if (auto lead = configText("resBeforeShowTime.text.#content"))
    Preferences::standard().setObject("resBeforeShowTime", Value(*lead));
  else
    Preferences::standard().removeObject("resBeforeShowTime");
}

void VTSeatingViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
  // The section menu would cover "下一步" in the bottom-right corner.
  if (auto host = VTSectionMenuHost::of(*this)) host->hideMenuView(animated);
  kits::Analytics::shared().beginLogPageView(kPage);
}

void VTSeatingViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPage);
}

// With LoginTime "2" the sign-in waits for "下一步", and only the notice is shown. In that case the
// return also skips the label refresh and leaves isLogining_ unchanged. Otherwise, a user signed
// out on the first appearance is asked to sign in. Backing out pops this screen 0.8 s after the
// answer. Later appearances, such as coming back from the sign-in screen, show the notice once the
// user is signed in.
void VTSeatingViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  auto user = VTUser::sharedUser();
  if (VTEnterpriseConfigHelper::sharedInstance().loginTime() == "2") {
    showTips();
    return;
  }
  if (!isLogining_) {
    if (user->isLogin()) {
      showTips();
    } else {
      auto weak = weakSelf();
      askForSignIn([weak](bool signedIn) {
        if (signedIn) return;  // the screen comes on screen again when the sign-in screen leaves
        VTPerform::performBlockAfterDelay(
            [weak] {
              if (auto s = weak.lock()) s->goBack();
            },
            0.8);
      });
    }
  } else if (user->isLogin()) {
    showTips();
  }
  setUpDateTimeLabel();
  isLogining_ = true;
}

void VTSeatingViewController::askForSignIn(LoginHandler handler) {
  // The accounts subsystem slides its sign-in screen onto the current section's stack (the one
  // holding this screen) and answers once: YES signed in, NO backed out.
  VTUser::sharedUser()->login(std::move(handler));
}

// hasShowTips_ is set before any check, so the notice is tried only once per screen, even when it
// is empty or suppressed. With the schedule notice on ("Y"), a 3D film in halls 1–5 adds a glasses
// line and halls 6–7 add a deposit line, each with its own "不再提示" flag. In the other case the
// global flag governs.
void VTSeatingViewController::showTips() {
  if (hasShowTips_) return;
  hasShowTips_ = true;
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  auto notice = config.selectSeatNotice();
  if (!notice || notice->empty()) return;
  std::string message = *notice;
  replaceAll(message, "\\n", "\n");
  bool suppressed = false;
  std::function<void()> dontShowAgain;
  if (config.showCinemaScheduleNotice() == "Y") {
    const std::string hall = order_ ? text(order_->hallName) : "";
    const bool is3D = order_ && order_->filmDimensional == "3D";
    const bool smallHall =
        hall == "1号厅" || hall == "2号厅" || hall == "3号厅" || hall == "4号厅" || hall == "5号厅";
    const bool depositHall = hall == "6号厅" || hall == "7号厅";
    if (is3D && smallHall) {
      message += "\n3.该影厅观看3D电影需自备或5元/副购买3D眼镜。";
      suppressed = VTGlobal::nolongerQCSeatTips1();
      dontShowAgain = [] { VTGlobal::setNolongerQCSeatTips1(true); };
    } else if (is3D && depositHall) {
      message += "\n3.该影厅观看3D电影需交纳3D眼镜押金100元/副。";
      suppressed = VTGlobal::nolongerQCSeatTips2();
      dontShowAgain = [] { VTGlobal::setNolongerQCSeatTips2(true); };
    } else {
      dontShowAgain = [] { VTGlobal::setNolongerQCSeatTips1(true); };
    }
  } else {
    suppressed = VTGlobal::nolongerSeatTips();
    dontShowAgain = [] { VTGlobal::setNolongerSeatTips(true); };
  }
  if (suppressed) return;
  VTAlertView::showVTAlertViewWithTitleBackCustom("提示", message, "不再提示", dontShowAgain,
                                                  "确认", [] {});
}

// Fills the two labels: the show date, three spaces and the formatted time, and "cinema hall  银幕".
// Without an order they keep their text.
void VTSeatingViewController::setUpDateTimeLabel() {
  if (!order_) return;
  v_.dateTimeLabel->setText(text(order_->showDate) + "   " +
                            VTString::formatTimeString(text(order_->showTime)));
  v_.screenLabel->setText(text(order_->cinemaName) + " " + text(order_->hallName) + "  银幕");
}

// Pops only when this screen is not the root of its stack, so backing out from a root screen
// leaves it in place.
void VTSeatingViewController::goBack() {
  auto nav = navigationControllerPtr();
  if (nav && nav->viewControllers().size() > 1) nav->popViewControllerAnimated(true);
}

// Walks up the parents to the nearest drawer container and opens its right side. With no drawer
// above, the button does nothing.
void VTSeatingViewController::onSchedule() {
  for (auto p = parentViewController(); p; p = p->parentViewController())
    if (auto drawer = std::dynamic_pointer_cast<DrawerController>(p)) {
      drawer->openDrawer(DrawerSide::Right, true);
      return;
    }
}

// ---- plans and sections -------------------------------------------------------------------------

void VTSeatingViewController::reloadSeatData() {
  // Each plan request takes a new number, and only the latest may apply its answer. A missing,
  // empty or unparsable stored plan falls back to the service with no update time.
  if (!order_) return;
  // The store may still be unpacking the shipped plans: it answers on the main thread later.
  const uint64_t request = ++planRequest_;
  auto weak = weakSelf();
  VTSeatDataManager::sharedManager()->xmlStringWithCinemaLinkId(
      text(order_->cinemaLinkId), text(order_->hallId()),
      [weak, request](std::optional<std::string> stored) {
        auto self = weak.lock();
        if (!self || request != self->planRequest_)
          return;  // the order moved to another hall meanwhile
        if (!stored || stored->empty()) {
          self->loadSeatDataWithUpdateTime(std::nullopt, nullptr);
          return;
        }
        auto plan = VTXMLDocument::documentWithData(*stored);
        if (!plan) {
          self->loadSeatDataWithUpdateTime(std::nullopt, nullptr);
          return;
        }
        self->applyPlan(*plan);
      });
}

// Also bumps the counter, so an earlier stored or service answer still in flight is dropped. The
// handler and the spinner's removal run even for a stale answer, before the staleness check. On
// failure, a reload view covers the chart's area and retries with the same update time and
// handler.
void VTSeatingViewController::loadSeatDataWithUpdateTime(std::optional<std::string> updateTime,
                                                         std::function<void()> handler) {
  if (!order_) return;
  showLoadingWithText(std::nullopt);
  hideReloadDataView();
  const uint64_t request = ++planRequest_;
  auto weak = weakSelf();
  VTTicketingService::qrySeatWithCache(
      true, updateTime, text(order_->cinemaId), text(order_->cinemaLinkId), text(order_->hallId()),
      text(order_->showDate),
      [weak, updateTime, handler, request](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                                           OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (handler) handler();
        if (request != self->planRequest_) return;  // the order moved to another hall meanwhile
        if (error || !doc) {
          Rect frame = self->v_.seatChartView->convertRectToView(self->v_.seatChartView->bounds(),
                                                                 self->view().get());
          self->showReloadDataViewWithFrame(frame, Color::black(), nullptr, true,
                                            [weak, updateTime, handler] {
                                              if (auto s = weak.lock())
                                                s->loadSeatDataWithUpdateTime(updateTime, handler);
                                            });
          return;
        }
        self->applyPlan(*doc);
      });
}

// Records the plan's update time, which loadSoldSeatsWithHandler compares with the server's.
// Rebuilds the section menu, clears the choice and shows the first section. With no sections it
// empties the chart, the sold data and the section title.
void VTSeatingViewController::applyPlan(const VTXMLDocument& plan) {
  hasPlan_ = true;
  seatUpdateTime_ = plan.valueForKeyPath("seatPlan.^seatUpdateTime").text();
  seatDatas_ =
      plan.valueForKeyPath("seatPlan.effective.section[]").asList().value_or(VTXMLElementList{});
  setUpSectionsPopoverView();
  selectedSeats_->clear();
  if (!seatDatas_.empty()) {
    changeSectionWithIndex(0);
    return;
  }
  // A plan without sections: nothing to choose from.
  shownSection_.reset();
  seatMat_.reset();
  soldSeats_.reset();
  soldKeys_.clear();
  v_.sectionButton->setTitle(std::string(""));
  flushSelectedSeatView();
  v_.seatChartView->reloadData();
}

void VTSeatingViewController::setUpSectionsPopoverView() {
  auto container = v_.popoverView->viewWithTag(kSectionContainerTag);
  if (!container) return;
  while (!container->subviews().empty()) container->subviews().back()->removeFromSuperview();
  const double width = container->bounds().size.width;
  auto weak = weakSelf();
  for (size_t i = 0; i < seatDatas_.size(); ++i) {
    auto entry =
        std::make_shared<VTBindableButton>(Rect{0, 40.0 * static_cast<double>(i), width, 40});
    entry->setTitle(seatDatas_[i]->attributeForName("name").value_or(""));
    entry->setTitleColor(Color::white());
    entry->setTitleColor(Color::white(0.75), ControlStateHighlighted);
    entry->titleLabel()->setFont(Font::systemFont(14));
    entry->setAccessibilityIdentifier("seating.section." + std::to_string(i));
    entry->setBinding(VTEmbeddedClickBlock([weak, i](const std::shared_ptr<Control>&) {
                        auto s = weak.lock();
                        if (!s) return;
                        s->hideSectionPopoverView();
                        if (s->shownSection_ == i) return;
                        s->hideReloadDataView();
                        s->changeSectionWithIndex(i);
                      }),
                      kBindingKeyEmbeddedClick);
    addEmbeddedClickTarget(entry);
    container->addSubview(entry);
  }
  for (size_t i = 0; i + 1 < seatDatas_.size(); ++i) {
    auto line = std::make_shared<ImageView>(Image::named("SeatPopoverLine"));
    line->setFrame({0, 40.0 * static_cast<double>(i) + 38, width, 3});
    container->addSubview(line);
  }
}

// Collapses the menu to 15 pt, shows it with the cover on top of the other views, then grows it to
// its full height over 0.2 s.
void VTSeatingViewController::showSectionPopoverView() {
  Rect f = v_.popoverView->frame();
  v_.popoverView->setFrame({f.origin.x, f.origin.y, f.size.width, 15});
  v_.coverView->setHidden(false);
  v_.popoverView->setHidden(false);
  view()->bringSubviewToFront(v_.popoverView.get());
  const double full = heightOfSectionPopoverView();
  auto pop = v_.popoverView;
  View::animate(0.2, [pop, f, full] {
    pop->setFrame({f.origin.x, f.origin.y, f.size.width, full});
  });
}

// Shrinks back to 15 pt, and only when the animation ends hides the cover and the menu.
void VTSeatingViewController::hideSectionPopoverView() {
  Rect f = v_.popoverView->frame();
  auto pop = v_.popoverView;
  auto cover = v_.coverView;
  View::animate(
      0.2,
      [pop, f] {
        pop->setFrame({f.origin.x, f.origin.y, f.size.width, 15});
      },
      [pop, cover](bool) {
        cover->setHidden(true);
        pop->setHidden(true);
      });
}

// A second tap hides the menu at once, without the animation or the cover's removal.
void VTSeatingViewController::onChangeSection() {
  if (v_.popoverView->isHidden())
    showSectionPopoverView();
  else
    v_.popoverView->setHidden(true);
}

// Unselected means the default fit is applied now and the next tap minimises; the selected state
// flips after each tap.
void VTSeatingViewController::onChangeSeatSize() {
  if (!v_.seatSizeButton->isSelected())
    v_.seatChartView->adjustsScrollViewScaleToFitDefault();
  else
    v_.seatChartView->adjustsScrollViewScaleToMinimize();
  v_.seatSizeButton->setSelected(!v_.seatSizeButton->isSelected());
}

// The previous section's choice, sold seats and chip strip are cleared before the chart reloads,
// so no seat from the old section is drawn. The spinner shown here goes only when the sold-seat
// closure runs, and during a lock that closure waits for unlockSeat.
void VTSeatingViewController::changeSectionWithIndex(size_t index) {
  if (index >= seatDatas_.size() || !order_) return;
  const auto& section = seatDatas_[index];
  selectedSeats_->clear();
  soldSeats_.reset();
  soldKeys_.clear();
  flushSelectedSeatView();
  seatMat_ = std::make_shared<VTSeatMatrix>(
      section->valueForKeyPath("seat[]").asList().value_or(VTXMLElementList{}));
  shownSection_ = index;
  v_.seatChartView->reloadData();
  order_->sectionName = section->attributeForName("name");
  // Sold seats, locks and prices name the section on show, so what is locked is what was seen.
  if (auto id = section->attributeForName("id")) order_->sectionId = id;
  v_.sectionButton->setTitle(text(order_->sectionName));
  showLoadingWithText(std::nullopt);
  auto weak = weakSelf();
  loadSoldSeatsWithHandler([weak] {
    if (auto s = weak.lock()) s->hideLoadingText();
  });
  view()->setNeedsDisplay();
}

// A sold-seat answer is used only with result "0". If the server's update day differs from the
// plan's, the plan reloads, but at most once per screen through isLatestSeatData_. Every seat is
// then redrawn, and isChangeLockSeatsToSold_ drops, so seats once sent to lock are drawn from the
// new sold list. The closure runs even on failure.
void VTSeatingViewController::loadSoldSeatsWithHandler(std::function<void()> handler) {
  if (!order_) return;
  auto weak = weakSelf();
  const auto& o = *order_;
  VTTicketingService::qryTicketWithCinemaLinkId(
      text(o.cinemaLinkId), text(o.cinemaId), text(o.filmId), text(o.hallId()), text(o.showSeqNo),
      text(o.sectionId), text(o.showDate), text(o.showTime),
      [weak, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // While a lock is under way the answer is ignored, closure included: the seats sent stay
        // drawn as sold, and the closure waits for the lock's end.
        if (self->isClickLockSeats_) {
          if (handler) self->closuresAfterLock_.push_back(handler);
          return;
        }
        if (handler) handler();
        if (error || !doc) return;
        if (doc->valueForKeyPath("showSeats.^result").text() != "0") return;
        auto serverTime = doc->valueForKeyPath("showSeats.^seatUpdateTime").text();
        if (serverTime && self->seatUpdateTime_ && !self->isLatestSeatData_ &&
            VTTicketingService::dayNumber(serverTime) !=
                VTTicketingService::dayNumber(self->seatUpdateTime_)) {
          self->isLatestSeatData_ = true;
          self->loadSeatDataWithUpdateTime(serverTime, nullptr);
        }
        self->setSoldSeats(
            doc->valueForKeyPath("showSeats.section.seat[]").asList().value_or(VTXMLElementList{}));
        if (self->seatMat_)
          for (auto& seat : self->seatMat_->seatsData())
            if (seat)
              self->v_.seatChartView->reloadDataAtPoint(self->seatMat_->seatPointForSeat(seat));
        self->isChangeLockSeatsToSold_ = false;
      });
}

// Indexes sold seats by row and column ids. Chosen seats that are now sold are dropped from the
// choice, and the chip strip is rebuilt only if any were dropped.
void VTSeatingViewController::setSoldSeats(std::optional<VTXMLElementList> sold) {
  soldSeats_ = std::move(sold);
  soldKeys_.clear();
  if (soldSeats_)
    for (auto& e : *soldSeats_)
      if (e)
        soldKeys_.insert(soldKey(e->attributeForName("rowId"), e->attributeForName("columnId")));
  const size_t before = selectedSeats_->size();
  std::erase_if(*selectedSeats_, [this](const VTSeatPtr& s) { return isSold(s); });
  if (selectedSeats_->size() != before) flushSelectedSeatView();
}

// ---- seat looks and rules -----------------------------------------------------------------------

bool VTSeatingViewController::isChosen(const VTSeatPtr& seat) const {
  // Compares by pointer identity, against the matrix's own seat objects.
  return seat &&
         std::find(selectedSeats_->begin(), selectedSeats_->end(), seat) != selectedSeats_->end();
}

bool VTSeatingViewController::isSentToLock(const VTSeatPtr& seat) const {
  return seat && std::find(lockSelectedSeats_->begin(), lockSelectedSeats_->end(), seat) !=
                     lockSelectedSeats_->end();
}

// Matches by row and column ids rather than identity, because sold seats come from another
// document.
bool VTSeatingViewController::isSold(const VTSeatPtr& seat) const {
  return seat && !soldKeys_.empty() && soldKeys_.count(soldKey(seat->rowId, seat->columnId)) > 0;
}

// A couple seat's partner sits beside it: one column right when loveInd is 1, left otherwise. For
// example, column 4 with loveInd 1 pairs with column 5.
VTSeatPtr VTSeatingViewController::partnerOf(const VTSeatPtr& seat) const {
  if (!seat || !seat->isCouple() || !seatMat_) return nullptr;
  return seatMat_->seatAtSeatPoint({seat->rowNum, seat->columnNum + (seat->loveInd == 1 ? 1 : -1)});
}

// The first matching case decides the look: chosen (or sent to lock, drawn as sold), sold,
// damaged, wheelchair "W", couple, then "H" drawn as sold, else single. An empty name means no
// seat there, and the chart's button is left unconfigured.
std::string VTSeatingViewController::lookAtPoint(VTSeatPoint p, bool lockedAsSold) const {
  auto seat = seatMat_ ? seatMat_->seatAtSeatPoint(p) : nullptr;
  if (!seat) return "";
  if (lockedAsSold ? isSentToLock(seat) : isChosen(seat))
    return lockedAsSold ? "SeatSoldL" : "SeatChooseL";
  if (isSold(seat)) return "SeatSoldL";
  if (seat->damagedFlg == "Y") return "SeatSoldL";
  if (seat->typeInd == "W") return "SeatHandicappedL";
  if (seat->isCouple()) return "SeatLoversL";
  if (seat->typeInd == "H") return "SeatSoldL";
  return "SeatSingleL";
}

std::string VTSeatingViewController::seatImageAtPoint(VTSeatPoint p) const {
  return lookAtPoint(p, false);
}
std::string VTSeatingViewController::changeLockSeatToSoldSeatImageAtPoint(VTSeatPoint p) const {
  return lookAtPoint(p, true);
}

// A seat can be chosen unless it is sold, damaged, of type "H", or sent to a lock that is now
// drawn as sold.
bool VTSeatingViewController::seatStatusAtPoint(VTSeatPoint p) const {
  auto seat = seatMat_ ? seatMat_->seatAtSeatPoint(p) : nullptr;
  if (!seat) return false;
  if (isSold(seat)) return false;
  if (isChangeLockSeatsToSold_ && isSentToLock(seat)) return false;
  return seat->damagedFlg != "Y" && seat->typeInd != "H";
}

// Counts the choice against the configured maximum.
bool VTSeatingViewController::checkLockSeatsCount() const {
  return static_cast<int64_t>(selectedSeats_->size()) <= maxTicketsBooking_;
}

// Classifies the seat d columns away in the same row. A different seat object equal to a chosen
// one counts as taken, and negative columns or empty places count as none.
VTSeatNeighbourKind VTSeatingViewController::nextSeatTypeWithSeat(const VTSeatPtr& seat,
                                                                  int64_t d) const {
  if (!seat || !seatMat_) return VTSeatNeighbourNone;
  if (seat->columnNum + d < 0) return VTSeatNeighbourNone;
  auto n = seatMat_->seatAtSeatPoint({seat->rowNum, seat->columnNum + d});
  if (!n) return VTSeatNeighbourNone;
  if (isChosen(n)) return VTSeatNeighbourChosen;
  for (auto& c : *selectedSeats_)
    if (VTSeatMatrix::isEqualSeat(c, n)) return VTSeatNeighbourTaken;
  if (isChangeLockSeatsToSold_ && isSentToLock(n)) return VTSeatNeighbourTaken;
  if (isSold(n)) return VTSeatNeighbourTaken;
  if (n->damagedFlg == "Y") return VTSeatNeighbourTaken;
  return VTSeatNeighbourFree;
}

// Walks outward from distance k over chosen seats. It answers true if the run ends at a taken seat
// or no seat, and false if it ends at a free one.
bool VTSeatingViewController::recursiveNextWithSeat(const VTSeatPtr& seat, int64_t k,
                                                    bool left) const {
  for (;; ++k) {
    switch (nextSeatTypeWithSeat(seat, left ? -k : k)) {
      case VTSeatNeighbourFree:
        return false;
      case VTSeatNeighbourTaken:
      case VTSeatNeighbourNone:
        return true;
      case VTSeatNeighbourChosen:
        break;
    }
  }
}

// A single free gap on the given side is allowed only if the chosen run on the other side ends
// blocked and the run past the gap ends blocked too.
bool VTSeatingViewController::isExceptionsWithSeat(const VTSeatPtr& seat, bool forRight) const {
  if (forRight)
    return recursiveNextWithSeat(seat, 1, true) && recursiveNextWithSeat(seat, 2, false);
  return recursiveNextWithSeat(seat, 2, true) && recursiveNextWithSeat(seat, 1, false);
}

// Every chosen seat with a free neighbour is checked for a one-seat gap. Example: columns 1–6
// free, none left of 1, chosen 2 and 3. For seat 2 the left neighbour is free and the seat past it
// is none, so there is a lone gap on the left. Its exception needs the run to the right to end
// blocked, but column 4 is free, so the rule fails.
bool VTSeatingViewController::checkSelectedSeatIsComplyAtRule() const {
  for (auto& s : *selectedSeats_) {
    const auto r1 = nextSeatTypeWithSeat(s, 1), l1 = nextSeatTypeWithSeat(s, -1);
    if (r1 != VTSeatNeighbourFree && l1 != VTSeatNeighbourFree) continue;
    if (r1 == VTSeatNeighbourFree && nextSeatTypeWithSeat(s, 2) == VTSeatNeighbourChosen)
      return false;
    const bool loneRight =
        r1 == VTSeatNeighbourFree && nextSeatTypeWithSeat(s, 2) != VTSeatNeighbourFree;
    const bool loneLeft =
        l1 == VTSeatNeighbourFree && nextSeatTypeWithSeat(s, -2) != VTSeatNeighbourFree;
    if (!loneRight && !loneLeft) continue;
    if (loneRight && loneLeft) return false;
    if (!isExceptionsWithSeat(s, loneRight)) return false;
  }
  return true;
}

// Answers false where the plan has no seat, so that place draws nothing.
bool VTSeatingViewController::configureButton(VTSeatChartView&, Button& button, VTSeatPoint p) {
  auto look = seatImageAtPoint(p);
  if (look.empty()) return false;
  button.setBackgroundImage(Image::named(look));
  return true;
}

// Both paths return a value, never an empty optional.
std::optional<bool> VTSeatingViewController::changeLockSeatToSoldSeatView(VTSeatChartView&,
                                                                          Button& button,
                                                                          VTSeatPoint p) {
  auto look = changeLockSeatToSoldSeatImageAtPoint(p);
  if (look.empty()) return false;
  button.setBackgroundImage(Image::named(look));
  return true;
}

// Zero size until a section's seat matrix exists.
VTSeatSize VTSeatingViewController::seatSizeOfSeatView(VTSeatChartView&) {
  return seatMat_ ? seatMat_->seatSize() : VTSeatSize{0, 0};
}

// Row labels are looked up by the row number written as a string; no label gives no text.
std::optional<std::string> VTSeatingViewController::indexwordForRow(VTSeatChartView&, int64_t row) {
  if (!seatMat_) return std::nullopt;
  auto it = seatMat_->rowIndexs().find(std::to_string(row));
  if (it == seatMat_->rowIndexs().end()) return std::nullopt;
  return it->second;
}

// Redraws only that seat's button.
void VTSeatingViewController::restyle(const VTSeatPtr& seat) {
  if (seat && seatMat_) v_.seatChartView->reloadDataAtPoint(seatMat_->seatPointForSeat(seat));
}

// Removes by identity, then redraws the seat.
void VTSeatingViewController::removeChosen(const VTSeatPtr& seat) {
  std::erase(*selectedSeats_, seat);
  restyle(seat);
}

// Tapping a chosen seat removes it together with its partner. A new couple seat needs both halves
// selectable and two free places under the maximum: with a maximum of 4 and 3 chosen, 3+2 > 4
// shows the limit. A broken lone-seat rule only warns, and the choice stays.
void VTSeatingViewController::didSelectSeat(VTSeatChartView&, Button&, VTSeatPoint p) {
  auto seat = seatMat_ ? seatMat_->seatAtSeatPoint(p) : nullptr;
  if (!seat) return;
  if (isChosen(seat)) {
    removeChosen(seat);
    if (auto partner = partnerOf(seat)) removeChosen(partner);
  } else {
    if (!seatStatusAtPoint(p)) return;
    if (auto partner = partnerOf(seat)) {
      if (!seatStatusAtPoint(seatMat_->seatPointForSeat(partner))) return;
      if (static_cast<int64_t>(selectedSeats_->size()) + 2 > maxTicketsBooking_) {
        showTitleText(std::nullopt, limitMessage(maxTicketsBooking_));
        return;
      }
      if (!isChosen(partner)) selectedSeats_->push_back(partner);
      restyle(partner);
      selectedSeats_->push_back(seat);
      restyle(seat);
    } else {
      if (static_cast<int64_t>(selectedSeats_->size()) + 1 > maxTicketsBooking_) {
        showTitleText(std::nullopt, limitMessage(maxTicketsBooking_));
        return;
      }
      selectedSeats_->push_back(seat);
      restyle(seat);
    }
  }
  flushSelectedSeatView();
  if (!checkSelectedSeatIsComplyAtRule()) showTitleText(std::nullopt, "所选座位产生了单座！");
}

// Rebuilds the chip strip, removing only Button subviews. Chips are 74 pt wide at a 77 pt pitch
// from x=3, so 5 chips need 388 pt, and a wider strip scrolls to its end.
void VTSeatingViewController::flushSelectedSeatView() {
  auto strip = v_.selectedSeatsView;
  if (!strip) return;
  for (auto views = strip->subviews(); auto& v : views)
    if (std::dynamic_pointer_cast<Button>(v)) v->removeFromSuperview();
  auto weak = weakSelf();
  const auto& chosen = *selectedSeats_;
  for (size_t i = 0; i < chosen.size(); ++i) {
    VTSeatPtr seat = chosen[i];
    auto chip =
        std::make_shared<VTBindableButton>(Rect{77.0 * static_cast<double>(i) + 3, 3, 74, 32});
    chip->setBackgroundImage(Image::named("SeatChooseButton"));
    chip->setTitle(text(seat->rowId) + "排" + text(seat->columnId) + "号");
    chip->titleLabel()->setFont(Font::systemFont(10));
    chip->setTitleColor(Color::white());
    chip->setContentEdgeInsets({0, 4, 0, 22});
    chip->setBinding(VTEmbeddedClickBlock([weak, seat](const std::shared_ptr<Control>&) {
                       auto s = weak.lock();
                       if (!s) return;
                       s->removeChosen(seat);
                       if (auto partner = s->partnerOf(seat)) s->removeChosen(partner);
                       s->flushSelectedSeatView();
                     }),
                     kBindingKeyEmbeddedClick);
    addEmbeddedClickTarget(chip);
    strip->addSubview(chip);
  }
  const double width = 77.0 * static_cast<double>(chosen.size()) + 3;
  strip->setContentSize({width, 38});
  const double stripWidth = strip->bounds().size.width;
  if (width > stripWidth) strip->setContentOffset({width - stripWidth, 0}, true);
}

// ---- next, lock and release ---------------------------------------------------------------------

void VTSeatingViewController::onNext() {
  // Refuses an empty choice, too many seats or a lone seat. The choice is copied into the list
  // shared with the order. A signed-in user locks at once; otherwise the lock starts 1.0 s after a
  // successful sign-in, and backing out changes nothing.
  kits::Analytics::shared().event("lockSeatForward");
  if (selectedSeats_->empty()) {
    showTitleText(std::nullopt, "请选择座位！");
    return;
  }
  if (!checkLockSeatsCount()) {
    showTitleText(std::nullopt, limitMessage(maxTicketsBooking_));
    return;
  }
  if (!checkSelectedSeatIsComplyAtRule()) {
    showTitleText(std::nullopt, "所选座位产生了单座！");
    return;
  }
  lockSelectedSeats_->assign(selectedSeats_->begin(), selectedSeats_->end());
  if (order_) order_->lockSeats = lockSelectedSeats_;
  if (VTUser::sharedUser()->isLogin()) {
    lockSeatWithSeats(lockSelectedSeats_);
    return;
  }
  auto weak = weakSelf();
  askForSignIn([weak](bool signedIn) {
    if (!signedIn) return;  // the choice stays on screen
    VTPerform::performBlockAfterDelay(
        [weak] {
          if (auto s = weak.lock()) s->lockSeatWithSeats(s->lockSelectedSeats_);
        },
        1.0);
  });
}

// The flag is raised before anything else, so sold-seat answers arriving during the lock are held.
// The confirmation gets the same order and seat list. The status closure captures the order rather
// than this screen, so it still updates after the screen is gone, and it keeps a Locked status set
// by the confirmation. Error code 3 means taken.
void VTSeatingViewController::lockSeatWithSeats(const std::shared_ptr<SeatList>& seats) {
  if (!order_) return;
  isClickLockSeats_ = true;
  order_->lockSeatStatus = VTLockSeatStatusLocking;
  Storyboard* board =
      storyboard() ? storyboard() : Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto confirmation =
      board ? board->instantiateViewControllerWithIdentifier("VTTicketingViewController") : nullptr;
  if (confirmation) {
    confirmation->setValueForKey("order", Value::object(order_));
    confirmation->setValueForKey("cinemaConfig", Value::object(cinemaConfig_));
    confirmation->setValueForKey("selectedSeats", Value::object(seats));
    if (auto nav = navigationControllerPtr()) nav->pushViewController(confirmation, true);
  }
  changeLockSeatsToBeSold();
  auto order = order_;
  order_->lockSeatWithSeats(
      seats, [order](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
        if (order->lockSeatStatus == VTLockSeatStatusLocked)
          return;  // the confirmation locked meanwhile
        if (!error)
          order->lockSeatStatus = VTLockSeatStatusLocked;
        else if (error->code == 3)
          order->lockSeatStatus = VTLockSeatStatusTaken;
        else
          order->lockSeatStatus = VTLockSeatStatusFailed;
      });
}

// Clears the choice and redraws every seat, with those sent to lock shown as sold; the flag also
// makes them unselectable until the next sold-seat answer clears it.
void VTSeatingViewController::changeLockSeatsToBeSold() {
  selectedSeats_->clear();
  isChangeLockSeatsToSold_ = true;
  flushSelectedSeatView();
  if (!seatMat_) return;
  for (auto& seat : seatMat_->seatsData())
    if (seat) v_.seatChartView->changeLockSeatToSold(seatMat_->seatPointForSeat(seat));
}

// A fresh list replaces the choice, and the old list object is left as it was. The lock flag drops
// before the held closures run, so they see no lock under way. After a successful release, the
// sold seats load again.
void VTSeatingViewController::unlockSeat() {
  selectedSeats_ = std::make_shared<SeatList>();
  isClickLockSeats_ = false;
  for (auto& closure : std::exchange(closuresAfterLock_, {})) closure();
  if (!order_) return;
  // Seats with the wallet (4, 5) or of a checkout whose outcome is unknown (7) stay locked.
  if (order_->keepsSeatsLocked()) return;
  auto weak = weakSelf();
  VTTicketingService::phoneUnlockSeatWithCinemaLinkId(
      text(order_->cinemaLinkId), text(order_->cinemaId), VTUser::sharedUser()->userName(),
      [weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
        auto self = weak.lock();
        if (!self || error) return;
        self->loadSoldSeatsWithHandler(nullptr);
      });
}

// Runs the handler after the release whatever its outcome, but only when there is an order and a
// signed-in user; otherwise the handler never runs.
void VTSeatingViewController::unlockSeatWithHander(std::function<void()> handler) {
  auto user = VTUser::sharedUser();
  if (!order_ || !user->isLogin()) return;
  VTTicketingService::phoneUnlockSeatWithCinemaLinkId(
      text(order_->cinemaLinkId), text(order_->cinemaId), user->userName(),
      [handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError) {
        if (handler) handler();
      });
}
