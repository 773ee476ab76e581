/*
 * Shows, for one film, the cinemas that screen it on a chosen day. Each cinema is a foldable table
 * section, and its show times load only when an open section is drawn. A bar at the top offers
 * today, tomorrow and any later dates from the film's config, and switching dates reuses data
 * already fetched. All data is kept per date key: showCinemas_ holds the cinema list, showStatus_
 * holds one fold flag per cinema, and shows_ holds one ShowEntry per cinema link. Tapping a show
 * fetches the cinema's config, checks the purchase cut-off, builds an order and pushes seat
 * selection.
 */
#include "src/catalogue/VTScheduleViewController.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/Utility/VTStringUtility.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/catalogue/VTFilmService.h"
#include "src/catalogue/VTJoinShowViewController.h"
#include "src/catalogue/VTShowHandOff.h"

using namespace rg;
using vtschedule::attr;

namespace {
// Page name passed to both beginPage and endPage, so every visit is opened and closed under the
// same name.
constexpr const char* kPage = "VTScheduleViewController";
// Reuse identifiers registered in loadView; cellForRowAtIndexPath dequeues by these two names
// only.
constexpr const char* kShowCell = "schedule_cinema_cell";
constexpr const char* kLoadingCell = "schedule_loading_cell";
// Used both for the spinner's full turn and for the header arrow's quarter turn.
constexpr double kPi = 3.14159265358979323846;
// Two slots fit in one row: left at x 7 ends at 157, right at x 163 ends at 313, leaving a 6-point
// gap.
constexpr double kSlotWidth = 150, kSlotHeight = 57;

// Builds one show tile. The full-size button (tag 245) is added first, so the labels lie above it;
// the labels ignore touches, so a tap anywhere lands on the button. configureShowView fills the
// tiles by tag.
std::shared_ptr<View> makeSlot(int tag, double x) {
  auto slot = View::make(Rect{x, 4, kSlotWidth, kSlotHeight});
  slot->setTag(tag);
  auto button = std::make_shared<VTBindableButton>(slot->bounds());
  button->setTag(245);
  slot->addSubview(button);
  // Captures slot by reference, so it is only valid while this function runs.
  auto label = [&](int t, Rect frame, const Font& font, Color color, TextAlignment align) {
    auto l = std::make_shared<Label>(frame);
    l->setTag(t);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(align);
    l->setUserInteractionEnabled(false);
    slot->addSubview(l);
  };
  const Color grey = Color::rgb(180, 180, 188);
  // Tag 246 start time, 251 end time, 247 language, 248 dimension text, 249 hall name, 250 price,
  // matching configureShowView.
  label(246, Rect{8, 5, 60, 24}, Font::boldSystemFont(19), Color::white(), TextAlignment::Left);
  label(251, Rect{8, 31, 60, 18}, Font::systemFont(11), grey, TextAlignment::Left);
  label(247, Rect{70, 5, 36, 16}, Font::systemFont(11), grey, TextAlignment::Left);
  label(248, Rect{100, 5, 46, 16}, Font::systemFont(11), grey, TextAlignment::Right);
  label(249, Rect{70, 21, 76, 16}, Font::systemFont(11), grey, TextAlignment::Right);
  label(250, Rect{70, 37, 76, 16}, Font::boldSystemFont(13), Color::rgb(255, 196, 64),
        TextAlignment::Right);
  return slot;
}

// Left slot tag 240 and right slot tag 241; cellForRowAtIndexPath puts show row*2+side into them.
std::shared_ptr<TableViewCell> makeShowCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  // Rows never highlight; only the slot buttons react to taps.
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->contentView()->addSubview(makeSlot(240, 7));
  cell->contentView()->addSubview(makeSlot(241, 163));
  return cell;
}

// Placeholder row for a cinema whose shows are pending or failed. cellForRowAtIndexPath shows the
// spinner (243) or the message (244) with the retry button (245).
std::shared_ptr<TableViewCell> makeLoadingCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  auto spinner = std::make_shared<ImageView>(Rect{148, 10, 24, 24});
  spinner->setTag(243);
  spinner->setImage(Image::named("loading"));
  cell->contentView()->addSubview(spinner);
  auto label = std::make_shared<Label>(Rect{10, 38, 300, 20});
  label->setTag(244);
  label->setTextColor(Color::rgb(200, 200, 208));
  label->setFont(Font::systemFont(12));
  label->setTextAlignment(TextAlignment::Center);
  label->setAdjustsFontSizeToFitWidth(true);
  cell->contentView()->addSubview(label);
  auto retry = std::make_shared<VTBindableButton>(Rect{120, 60, 80, 28});
  retry->setTag(245);
  retry->setTitle("重试");
  retry->setTitleColor(Color::white());
  retry->setBackgroundColor(Color::rgb(217, 51, 56));
  retry->layer().cornerRadius = 4;
  cell->contentView()->addSubview(retry);
  return cell;
}

// Rotates by -2π every 0.8 s, cumulatively, for 100000 repeats (about 80000 s). It therefore keeps
// spinning until cellForRowAtIndexPath calls removeAllAnimations on a reused cell.
void startRotation(const std::shared_ptr<ImageView>& image) {
  LayerAnimation spin;
  spin.keyPath = "transform.rotation.z";
  spin.toValue = -2 * kPi;
  spin.duration = 0.8;
  spin.cumulative = true;
  spin.repeatCount = 1e5;
  spin.curve = AnimationCurve::Linear;
  image->layer().addAnimation(spin, "rotation");
}
}  // namespace

// film_ must be set through the "film" property before the view loads, because viewDidLoad reads
// it for the title and for every request.
VTScheduleViewController::VTScheduleViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);
  defineProperty(
      "film", [this](const Value& v) { film_ = VTCinemaConfig::elementFromValue(v); },
      [this] { return VTCinemaConfig::elementValue(film_); });
}

VTScheduleViewController::~VTScheduleViewController() {
  // Pairs with the addObserver in viewDidLoad.
  NotificationCenter::defaultCenter().removeObserver(this);
}

// This string is the key of showCinemas_, showStatus_ and shows_, and the date field of each
// search. onChangeDate treats two dates with the same key as the same day.
std::string VTScheduleViewController::key(dates::Date date) { return VTDate::formatDate(date); }

void VTScheduleViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const double w = view()->bounds().size.width, h = view()->bounds().size.height;
  // Date bar across the top, kDateAreaHeight tall; the table takes the rest of the view.
  dateTimeAreaScrollView_ = std::make_shared<ScrollView>(Rect{0, 0, w, kDateAreaHeight});
  dateTimeAreaScrollView_->setBackgroundColor(Color::rgb(36, 38, 48));
  dateTimeAreaScrollView_->setShowsHorizontalScrollIndicator(false);
  dateTimeAreaScrollView_->setAccessibilityIdentifier("schedule.dates");
  view()->addSubview(dateTimeAreaScrollView_);
  // Underline under the selected date. It starts at x 4 with width 72, exactly under the today
  // holder, which initDateTimeButton selects.
  dateSelectedView_ = std::make_shared<ImageView>(Rect{4, kDateAreaHeight - 4, 72, 3});
  dateSelectedView_->setBackgroundColor(Color::rgb(217, 51, 56));
  dateTimeAreaScrollView_->addSubview(dateSelectedView_);
  // Builds a 72-wide column with a button over a caption. Today sits at x 4 and tomorrow at 84;
  // with the 8-point gap, later dates start at 164.
  auto holder = [&](double x, int buttonTag, int labelTag, const std::string& title) {
    auto v = View::make(Rect{x, 0, 72, kDateAreaHeight - 4});
    auto b = std::make_shared<Button>(Rect{0, 0, 72, 28});
    b->setTag(buttonTag);
    b->setAccessibilityIdentifier(buttonTag == 240 ? "schedule.today" : "schedule.tomorrow");
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->setTitleColor(Color::rgb(255, 196, 64), ControlStateSelected);
    b->titleLabel()->setFont(Font::boldSystemFont(14));
    // The action captures weak pointers, so it does nothing once the screen or the button is gone.
    std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
    std::weak_ptr<Button> weakButton = b;
    b->addTarget(
        this,
        [weak, weakButton](const std::shared_ptr<Control>&) {
          auto self = weak.lock();
          auto button = weakButton.lock();
          if (self && button) self->onChangeDate(button);
        },
        ControlEventTouchUpInside);
    v->addSubview(b);
    auto caption = std::make_shared<Label>(Rect{0, 27, 72, 16});
    caption->setTag(labelTag);
    caption->setFont(Font::systemFont(11));
    caption->setTextColor(Color::rgb(180, 180, 188));
    caption->setTextAlignment(TextAlignment::Center);
    caption->setUserInteractionEnabled(false);
    v->addSubview(caption);
    dateTimeAreaScrollView_->addSubview(v);
    return v;
  };
  // Caption tags 245 and 246 are found by initDateTimeButton through the scroll view.
  todayHolder_ = holder(4, 240, 245, "今天");
  tomorrowHolder_ = holder(84, 241, 246, "明天");
  // Captions of the two days after; the later-date buttons carry their own dates.
  for (int tag : {247, 248}) {
    // Hidden zero-size labels give tags 247 and 248 a target, so the four captions written by
    // initDateTimeButton all land on existing views.
    auto l = std::make_shared<Label>(Rect{0, 0, 0, 0});
    l->setTag(tag);
    l->setHidden(true);
    dateTimeAreaScrollView_->addSubview(l);
  }
  // Holds the later-date buttons right after the tomorrow holder; loadFilmConfig sets its width to
  // 80 per button.
  dateButtonsView_ = View::make(Rect{164, 8, 0, 32});
  dateTimeAreaScrollView_->addSubview(dateButtonsView_);

  table_ = std::make_shared<TableView>(Rect{0, kDateAreaHeight, w, h - kDateAreaHeight});
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  // cellForRowAtIndexPath uses the dequeued cell without a null check, relying on these factories.
  table_->registerCell(kShowCell, makeShowCell);
  table_->registerCell(kLoadingCell, makeLoadingCell);
  table_->setAccessibilityIdentifier("schedule.table");
  view()->addSubview(table_);
  setTableView(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
}

std::shared_ptr<Button> VTScheduleViewController::todayButton() const {
  // dynamic_pointer_cast yields null if tag 240 is not a Button; onChangeDate skips null buttons.
  return std::dynamic_pointer_cast<Button>(todayHolder_->viewWithTag(240));
}
std::shared_ptr<Button> VTScheduleViewController::tomorrowButton() const {
  return std::dynamic_pointer_cast<Button>(tomorrowHolder_->viewWithTag(241));
}

void VTScheduleViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // The data source is set before any load, so the first reloadData already asks this controller.
  table_->setDataSource(as<TableViewDataSource>());
  table_->setTableDelegate(as<TableViewDelegate>());
  setTitle(attr(film_, "^name"));
  initDateTimeButton();
  // The first load and every table query use this date's key.
  showDate_ = dates::now();
  // Empties all three per-date maps, so nothing from before this load is reused.
  showCinemas_.clear();
  shows_.clear();
  showStatus_.clear();
  std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
  // The completion hides the loading text even when the request fails, because the handler runs
  // before the error check.
  showLoadingWithText(std::nullopt);
  loadShowCinemasDataWithDate(showDate_, [weak] {
    if (auto self = weak.lock()) self->hideLoadingText();
  });
  filmDetailButton_ = rightButtonWithImage(Image::named("FilmDetailButton"),
                                           Image::named("FilmDetailButtonHighlighted"));
  filmDetailButton_->setAccessibilityIdentifier("schedule.filmDetail");
  filmDetailButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onFilmDetail();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(filmDetailButton_));
  // Clears the later-date row before loadFilmConfig fills it.
  for (const auto& sub : dateButtonsView_->subviews()) sub->removeFromSuperview();
  loadFilmConfig();
  // Every request includes the current city, so a city change abandons this screen (see
  // onLocationChange).
  NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                  [weak](const Notification&) {
                                                    if (auto self = weak.lock())
                                                      self->onLocationChange();
                                                  });
}

void VTScheduleViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void VTScheduleViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

void VTScheduleViewController::initDateTimeButton() {
  // Matches showDate_ set to now in viewDidLoad.
  if (auto today = todayButton()) today->setSelected(true);
  const auto now = dates::now();
  // Captions for today through three days ahead: i = 0 writes tag 245 (under today), and i = 2
  // writes the hidden label 247.
  for (int i = 0; i < 4; ++i)
    if (auto label =
            std::dynamic_pointer_cast<Label>(dateTimeAreaScrollView_->viewWithTag(245 + i)))
      label->setText(dates::format(dates::addDays(now, i), "MM月dd日"));
}

// ---- loads -------------------------------------------------------------------------------------

void VTScheduleViewController::showReloadView(bool failed) {
  // failed is true after an error and false when the cinema list came back empty. The reload
  // action reads showDate_ when tapped, so it refetches whichever date is shown at that moment.
  std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
  showReloadDataViewWithFrame(table_->frame(), std::nullopt, nullptr, failed, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->showLoadingWithText(std::nullopt);
    self->loadShowCinemasDataWithDate(self->showDate_, [weak] {
      if (auto me = weak.lock()) me->hideLoadingText();
    });
  });
}

void VTScheduleViewController::loadShowCinemasDataWithDate(dates::Date date,
                                                           std::function<void()> hander) {
  // Removes any empty or error view before a fresh request.
  hideReloadDataView();
  const std::string dateKey = key(date);
  // Each fetch holds the screen until its answer is handled, also after going back.
  auto self = as<VTScheduleViewController>();
  // Search fields and values pair by position: L=city, FU=film id, D=date key. A missing city
  // sends an empty field.
  VTFilmService::qrySearchShowCinemasWithSearchKey(
      "L;FU;D", VTGlobal::currentCity().value_or("") + ";" + attr(film_, "^id") + ";" + dateKey,
      [self, hander, dateKey](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                              OptError error) {
        // The handler runs before either branch, so loading overlays and refresh controls end on
        // failure too.
        if (hander) hander();
        if (error || !document) {
          // The date's cinemas are asked for again when shown, as after a successful answer.
          self->shows_.erase(dateKey);
          self->table_->reloadData();
          self->showReloadView(true);
          return;
        }
        auto cinemas =
            document->valueForKeyPath("cinemas.cinema[]").asList().value_or(VTXMLElementList{});
        self->showCinemas_[dateKey] = cinemas;
        const auto& config = VTEnterpriseConfigHelper::sharedInstance();
        // With the flag "Y", the first exNum cinemas open and the rest stay folded. For example,
        // exNum 2 with five cinemas gives open, open, folded, folded, folded. Without the flag, or
        // with exNum 0 or less, all stay folded.
        const bool unfold = config.unfoldShowFlag().value_or("") == "Y";
        const int exNum = config.unfoldShowFlagExNum();
        std::vector<bool> states;
        int unfolded = 0;
        for (size_t i = 0; i < cinemas.size(); ++i) {
          const bool open = unfold && unfolded < exNum;
          if (open) ++unfolded;
          states.push_back(open);
        }
        // One flag per cinema; numberOfRowsInSection and toggleSection bound-check against this
        // size.
        self->showStatus_[dateKey] = states;
        // An empty list still reloads the table, which then has zero sections, beneath the reload
        // view.
        if (cinemas.empty()) self->showReloadView(false);
        // Drops this date's show entries, so every open section requests its shows again for the
        // new cinema list.
        self->shows_.erase(dateKey);
        self->table_->reloadData();
      });
}

void VTScheduleViewController::loadAllShowTimesDataWithDate(dates::Date date, int index) {
  const std::string dateKey = key(date);
  // An index outside the date's list sends no request.
  auto cinema = cinemaAt(dateKey, index);
  if (!cinema) return;
  const std::string link = attr(cinema, "^cinemaLinkId");
  auto self = as<VTScheduleViewController>();
  // Fields pair by position: C=cinema link, L=city, FU=film id, D=date key, UT=the constant "Y".
  VTFilmService::qrySearchShowWithSearchKey(
      "C;L;FU;D;UT",
      link + ";" + VTGlobal::currentCity().value_or("") + ";" + attr(film_, "^id") + ";" + dateKey +
          ";Y",
      [self, date, dateKey, index, link, cinema](
          VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document, OptError error) {
        // operator[] recreates the date's map if it was erased while this request was in flight.
        auto& entries = self->shows_[dateKey];
        ShowEntry entry;
        if (error || !document) {
          entry.kind = ShowEntry::Failed;
          // An answer without a document still gets an error to show in the failed cell.
          entry.error = error ? *error : Error{"VTScheduleErrorDomain", -1, "无法读取排期"};
        } else {
          entry.kind = ShowEntry::Loaded;
          for (const auto& show :
               document->valueForKeyPath("shows.show[]").asList().value_or(VTXMLElementList{}))
            if (!isEarlierThanDateByTimeData(show)) entry.shows.push_back(show);
        }
        // Replaces the placeholder that cellForRowAtIndexPath stored for this link.
        entries[link] = entry;
        const auto* cinemas = self->cinemasOf(dateKey);
        // The section is redrawn only if the answer is for the date on screen and the index is
        // still a section. For example, if the user switched to tomorrow first, the entry is only
        // stored under today's key and is used on switching back.
        const bool shown = self->showDate_ == date && cinemas &&
                           index < static_cast<int>(cinemas->size()) &&
                           index < self->table_->numberOfSections();
        if (!shown) return;
        self->table_->reloadSections({index}, TableViewRowAnimation::Automatic);
        // The error alert appears only for an answer on screen; otherwise the failure shows later
        // in the placeholder cell.
        if (entry.kind == ShowEntry::Failed)
          self->showTitleText("排期加载错误", "加载" + attr(cinema, "^cinemaName") + "排期错误，" +
                                                  entry.error->description);
      });
}

void VTScheduleViewController::loadFilmConfig() {
  // Spinner centred over the date bar in the bar's parent view; it is removed when the answer
  // comes.
  auto indicator = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::White);
  if (auto parent = dateTimeAreaScrollView_->superview()) {
    const Rect f = dateTimeAreaScrollView_->frame();
    indicator->setCenter(Point{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    parent->addSubview(indicator);
  }
  indicator->startAnimating();
  auto self = as<VTScheduleViewController>();
  std::weak_ptr<ActivityIndicator> weakIndicator = indicator;
  VTFilmService::qryUniqueFilmConfigWithFilmUId(
      attr(film_, "^id"),
      [self, weakIndicator](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                            OptError error) {
        // The weak pointer skips cleanup if the indicator is already gone.
        if (auto i = weakIndicator.lock()) {
          i->stopAnimating();
          i->removeFromSuperview();
        }
        std::weak_ptr<VTScheduleViewController> weak = self;
        if (error || !document) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error{"VTScheduleErrorDomain", -1, "无法读取影片配置"}, nullptr,
              [weak] {
                if (auto me = weak.lock()) me->loadFilmConfig();
              });
          return;
        }
        self->filmConfig_ = document;
        VTXMLElementPtr showDates;
        // Every config of type showDate is assigned in turn, so the last one wins.
        for (const auto& config :
             document->valueForKeyPath("configs.config[]").asList().value_or(VTXMLElementList{}))
          if (config->attributeForName("type") == std::optional<std::string>("showDate"))
            showDates = config;
        // Clearing first means repeated answers never duplicate buttons.
        self->appearShowDates_.clear();
        for (const auto& b : self->laterButtons_) b->removeFromSuperview();
        self->laterButtons_.clear();
        const auto tomorrow = dates::components(dates::addDays(dates::now(), 1));
        // year*10000 + month*100 + day orders like the calendar. Dates up to tomorrow are skipped
        // because the fixed buttons already cover them.
        const int tomorrowNumber = tomorrow.year * 10000 + tomorrow.month * 100 + tomorrow.day;
        auto values = showDates ? showDates->valueForKeyPath("value[]").asList() : std::nullopt;
        for (const auto& value : values.value_or(VTXMLElementList{})) {
          // Uses the value's text content, or else its string value; strings that do not parse as
          // dates are skipped.
          auto date = VTString::formatDateString(
              value->valueForKeyPath("text.#content").text().value_or(value->stringValue()));
          if (!date) continue;
          const auto c = dates::components(*date);
          if (c.year * 10000 + c.month * 100 + c.day <= tomorrowNumber) continue;
          // Buttons sit 80 apart inside dateButtonsView_: the first at 0, the third at 160.
          const double k = static_cast<double>(self->laterButtons_.size());
          auto button = std::make_shared<Button>(Rect{80 * k, 0, 72, 32});
          button->titleLabel()->setFont(Font::systemFont(12));
          button->setTitleColor(Color::white());
          button->setTitleColor(Color::white(), ControlStateHighlighted);
          button->setTitleColor(Color::rgb(255, 196, 64), ControlStateSelected);
          button->setTitle(dates::format(*date, "MM月dd日"));
          button->setEnabled(true);
          std::weak_ptr<Button> weakButton = button;
          button->addTarget(
              self.get(),
              [weak, weakButton](const std::shared_ptr<Control>&) {
                auto me = weak.lock();
                auto b = weakButton.lock();
                if (me && b) me->onChangeDate(b);
              },
              ControlEventTouchUpInside);
          self->dateButtonsView_->addSubview(button);
          self->laterButtons_.push_back(button);
          // appearShowDates_ stays index-aligned with laterButtons_, and onChangeDate pairs them
          // by index.
          self->appearShowDates_.push_back(*date);
        }
        Rect f = self->dateButtonsView_->frame();
        // Example: three buttons make the row 240 wide.
        f.size.width = 80 * static_cast<double>(self->laterButtons_.size());
        self->dateButtonsView_->setFrame(f);
        const Size area = self->dateTimeAreaScrollView_->bounds().size;
        // With three or more buttons the content is 164 + 240 + 10 = 414 wide, so the bar scrolls.
        // With fewer, the content equals the bounds and the bar does not scroll.
        self->dateTimeAreaScrollView_->setContentSize(
            self->laterButtons_.size() >= 3 ? Size{f.origin.x + f.size.width + 10, area.height}
                                            : Size{area.width, area.height});
      });
}

// ---- dates -------------------------------------------------------------------------------------

void VTScheduleViewController::moveMarkerTo(const Rect& frame) {
  // Only x and width change; the underline keeps its height and its position at the bottom. The
  // weak pointer makes the animation a no-op if the marker is gone.
  std::weak_ptr<ImageView> marker = dateSelectedView_;
  View::animate(0.4, [marker, frame] {
    if (auto m = marker.lock()) {
      Rect f = m->frame();
      f.origin.x = frame.origin.x;
      f.size.width = frame.size.width;
      m->setFrame(f);
    }
  });
}

// Shared handler for every date button. It deselects all other buttons, selects the sender,
// records its date and moves the underline under it.
void VTScheduleViewController::onChangeDate(const std::shared_ptr<Button>& sender) {
  hideReloadDataView();
  std::optional<dates::Date> chosen;
  auto consider = [&](const std::shared_ptr<Button>& button, dates::Date date,
                      const std::shared_ptr<View>& holder) {
    if (!button) return;
    if (button != sender) {
      button->setSelected(false);
      return;
    }
    button->setSelected(true);
    chosen = date;
    // Today and tomorrow use their holder's frame. Later buttons live inside dateButtonsView_, so
    // their frame is converted into the scroll view's space.
    moveMarkerTo(holder
                     ? holder->frame()
                     : button->convertRectToView(button->bounds(), dateTimeAreaScrollView_.get()));
  };
  for (size_t i = 0; i < laterButtons_.size() && i < appearShowDates_.size(); ++i)
    consider(laterButtons_[i], appearShowDates_[i], nullptr);
  const auto now = dates::now();
  consider(todayButton(), now, todayHolder_);
  consider(tomorrowButton(), dates::addDays(now, 1), tomorrowHolder_);
  // Nothing changes if the sender matched no button or its day is already shown; the underline has
  // still moved.
  if (!chosen || key(*chosen) == key(showDate_)) return;
  showDate_ = *chosen;
  const std::string dateKey = key(showDate_);
  // Shows loaded earlier for a cached day are filtered again, because time may have passed since
  // they were fetched.
  if (const auto* cinemas = cinemasOf(dateKey); cinemas && !cinemas->empty()) {
    for (auto& [link, entry] : shows_[dateKey]) {
      if (entry.kind != ShowEntry::Loaded) continue;
      VTXMLElementList kept;
      for (const auto& show : entry.shows)
        if (!isEarlierThanDateByTimeData(show)) kept.push_back(show);
      entry.shows = kept;
    }
  } else {
    std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
    // A day with no cached cinemas, or an empty list, is fetched again.
    showLoadingWithText("");
    loadShowCinemasDataWithDate(showDate_, [weak] {
      if (auto self = weak.lock()) self->hideLoadingText();
    });
  }
  // Runs on both paths; a day still loading shows its old sections or none.
  table_->reloadData();
}

// ---- actions -----------------------------------------------------------------------------------

void VTScheduleViewController::onFilmDetail() {
  // Passes this film to the detail screen with isHotFilm false.
  performSegue("push_film_detail",
               {{"film", VTCinemaConfig::elementValue(film_)}, {"isHotFilm", Value(false)}});
}

void VTScheduleViewController::onLocationChange() {
  // Pops without animation straight to the root controller.
  if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(false);
}

void VTScheduleViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  std::weak_ptr<RefreshControl> weakControl = control;
  // Pull-to-refresh reloads the shown date; the control ends when the answer arrives, even on
  // error.
  loadShowCinemasDataWithDate(showDate_, [weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

bool VTScheduleViewController::isEarlierThanDateByTimeData(const VTXMLElementPtr& show) {
  return vtschedule::isEarlierThanDateByTimeData(show);
}

void VTScheduleViewController::toggleSection(int section) {
  const std::string dateKey = key(showDate_);
  // operator[] creates an empty list for an unknown date, and the range check below then ignores
  // the tap.
  auto& states = showStatus_[dateKey];
  if (section < 0 || section >= static_cast<int>(states.size())) return;
  states[section] = !states[section];
  table_->reloadSections({section}, TableViewRowAnimation::Automatic);
  auto cinema = cinemaAt(dateKey, section);
  auto& entries = shows_[dateKey];
  auto it = entries.find(attr(cinema, "^cinemaLinkId"));
  // Drops a failed entry so a later draw of this section starts a new request.
  if (it != entries.end() && it->second.kind == ShowEntry::Failed) entries.erase(it);
}

// Joint shows first list their linked films in a popup that covers this view. Confirming continues
// to the same transition as a plain show. Without the storyboard or controller, nothing opens.
void VTScheduleViewController::openJoinShow(const VTXMLElementPtr& show, int section) {
  auto board = Storyboard::storyboardWithName("VTCinemaStoryboard");
  auto popup = board
                   ? std::dynamic_pointer_cast<VTJoinShowViewController>(
                         board->instantiateViewControllerWithIdentifier("VTJoinShowViewController"))
                   : nullptr;
  if (!popup) return;
  popup->setFilms(show->valueForKeyPath("through.film[]").asList().value_or(VTXMLElementList{}));
  addChildViewController(popup);
  // Centred on the screen's view: it covers it whole.
  popup->view()->setFrame(view()->bounds());
  view()->addSubview(popup->view());
  std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
  popup->setAffirmBlock([weak, show, section] {
    if (auto self = weak.lock()) self->transitionNextControllerWithShow(show, section);
  });
}

void VTScheduleViewController::transitionNextControllerWithShow(const VTXMLElementPtr& show,
                                                                int section) {
  const std::string dateKey = key(showDate_);
  // The cinema is looked up again from the current date, so a retry from the alert uses whatever
  // date is shown then.
  auto cinema = cinemaAt(dateKey, section);
  if (!cinema || !show) return;
  const std::string link = attr(cinema, "^cinemaLinkId");
  VTXMLElementList cinemaShows;
  // Only a loaded entry supplies the list of shows for seat selection; otherwise that list is
  // empty.
  if (const auto* entry = entryOf(dateKey, link); entry && entry->kind == ShowEntry::Loaded)
    cinemaShows = entry->shows;
  auto order = vtschedule::makeOrder(show, attr(film_, "^id"),
                                     {attr(cinema, "^cinemaId"), link, attr(cinema, "^cinemaName")},
                                     nullptr);
  showLoadingWithText(std::nullopt);
  // Disabled while the cinema config loads and enabled again on any answer, so the detail screen
  // cannot be pushed in between.
  if (filmDetailButton_) filmDetailButton_->setEnabled(false);
  auto self = as<VTScheduleViewController>();
  VTCinemaService::qryCinemaConfigWithCinemaId(
      order->cinemaId.value_or(""), order->cinemaLinkId.value_or(""),
      [self, show, section, order, cinemaShows](
          VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> config, OptError error) {
        std::weak_ptr<VTScheduleViewController> weak = self;
        self->hideLoadingText();
        if (self->filmDetailButton_) self->filmDetailButton_->setEnabled(true);
        if (error || !config) {
          // Retry runs the whole transition again with the same show and section.
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error{"VTScheduleErrorDomain", -1, "无法读取影院配置"}, nullptr,
              [weak, show, section] {
                if (auto me = weak.lock()) me->transitionNextControllerWithShow(show, section);
              });
          return;
        }
        // A config fetched now can reject a show that was valid when the list was drawn.
        if (vtschedule::isPastPurchaseCutOff(show, config)) {
          vtschedule::showPastPurchaseCutOffAlert();
          return;
        }
        vtschedule::setFees(*order, config);
        VTXMLElementList kept;
        int selected = -1;
        const std::string seqNo = attr(show, "^seqNo");
        // Keeps only upcoming shows and finds the tapped one by seqNo. For example, with A past, B
        // and C tapped, kept becomes B, C and selected is 1. If no match is found, index 0 is
        // used.
        for (const auto& s : cinemaShows) {
          if (isEarlierThanDateByTimeData(s)) continue;
          if (selected < 0 && attr(s, "^seqNo") == seqNo) selected = static_cast<int>(kept.size());
          kept.push_back(s);
        }
        auto container =
            vtschedule::makeSeatSelection(order, config, kept, selected < 0 ? 0 : selected);
        auto nav = self->navigationControllerPtr();
        if (container && nav) nav->pushViewController(container, true);
      });
}

// ---- table -------------------------------------------------------------------------------------

const VTXMLElementList* VTScheduleViewController::cinemasOf(const std::string& dateKey) const {
  // The pointer points into showCinemas_ and is only valid until that map changes.
  auto it = showCinemas_.find(dateKey);
  return it == showCinemas_.end() ? nullptr : &it->second;
}

VTXMLElementPtr VTScheduleViewController::cinemaAt(const std::string& dateKey, int index) const {
  const auto* cinemas = cinemasOf(dateKey);
  // Returns null for an unknown date or an out-of-range index.
  if (!cinemas || index < 0 || index >= static_cast<int>(cinemas->size())) return nullptr;
  return (*cinemas)[index];
}

const VTScheduleViewController::ShowEntry* VTScheduleViewController::entryOf(
    const std::string& dateKey, const std::string& cinemaLinkId) const {
  auto d = shows_.find(dateKey);
  if (d == shows_.end()) return nullptr;
  auto e = d->second.find(cinemaLinkId);
  return e == d->second.end() ? nullptr : &e->second;
}

std::vector<bool> VTScheduleViewController::foldStatesOf(const std::string& dateKey) const {
  auto it = showStatus_.find(dateKey);
  // Returns a copy; an unknown date gives an empty list, which every caller treats as all folded.
  return it == showStatus_.end() ? std::vector<bool>{} : it->second;
}

int VTScheduleViewController::numberOfSectionsInTableView(TableView&) {
  const auto* cinemas = cinemasOf(key(showDate_));
  // Zero sections until the first cinema answer for the shown date.
  return cinemas ? static_cast<int>(cinemas->size()) : 0;
}

int VTScheduleViewController::numberOfRowsInSection(TableView&, int section) {
  const std::string dateKey = key(showDate_);
  const auto states = foldStatesOf(dateKey);
  // Folded or unknown sections have no rows.
  if (section < 0 || section >= static_cast<int>(states.size()) || !states[section]) return 0;
  const auto* entry = entryOf(dateKey, attr(cinemaAt(dateKey, section), "^cinemaLinkId"));
  // A cinema that is unrequested, pending or failed gets one placeholder row.
  if (!entry || entry->kind != ShowEntry::Loaded) return 1;
  // Two shows per row, rounded up: five shows need three rows, and zero shows need none.
  return static_cast<int>((entry->shows.size() + 1) / 2);
}

double VTScheduleViewController::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  const std::string dateKey = key(showDate_);
  const auto* entry = entryOf(dateKey, attr(cinemaAt(dateKey, ip.section), "^cinemaLinkId"));
  // 65 for show rows; 93 for the placeholder, which must fit the retry button ending at y 88.
  return entry && entry->kind == ShowEntry::Loaded ? 65 : 93;
}

// Built anew on each call; the whole header is one button that toggles the section index captured
// here.
ViewPtr VTScheduleViewController::viewForHeaderInSection(TableView&, int section) {
  const std::string dateKey = key(showDate_);
  auto header = View::make(Rect{0, 0, 320, 30});
  header->setBackgroundColor(Color::clear());
  auto button = std::make_shared<Button>(Rect{0, 0, 320, 30});
  button->setBackgroundImage(Image::named("ScheduleCinema"));
  button->setAccessibilityIdentifier("schedule.section." + std::to_string(section));
  std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
  button->addTarget(
      this,
      [weak, section](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->toggleSection(section);
      },
      ControlEventTouchUpInside);
  header->addSubview(button);
  auto icon = std::make_shared<ImageView>(Rect{13, 7, 16, 16});
  icon->setImage(Image::named("OrderCinemaIcon"));
  header->addSubview(icon);
  auto arrow = std::make_shared<ImageView>(Rect{290, 11, 15, 9});
  arrow->setImage(Image::named("ArrowDown"));
  const auto states = foldStatesOf(dateKey);
  const bool open = section < static_cast<int>(states.size()) && states[section];
  // A folded section turns the down arrow a quarter turn to point sideways.
  if (!open) arrow->setTransform(AffineTransform::rotation(-kPi / 2));
  header->addSubview(arrow);
  auto label = std::make_shared<Label>(Rect{35, 5, 240, 21});
  label->setBackgroundColor(Color::clear());
  label->setTextColor(Color::white());
  label->setFont(Font::boldSystemFont(12));
  // Long cinema names may shrink from 12 to 8 points.
  label->setMinimumScaleFactor(8.0 / 12.0);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setText(attr(cinemaAt(dateKey, section), "^cinemaName"));
  label->setUserInteractionEnabled(false);
  header->addSubview(label);
  // The icon and arrow ignore touches, so taps fall through to the button beneath.
  for (const auto& v :
       {std::static_pointer_cast<View>(icon), std::static_pointer_cast<View>(arrow)})
    v->setUserInteractionEnabled(false);
  return header;
}

void VTScheduleViewController::configureShowView(const std::shared_ptr<View>& slot,
                                                 const VTXMLElementPtr& show, int section) {
  // A joint show is marked by a through flag of "Y"; it gets its own background and opens the join
  // popup.
  const bool joint = attr(show, "through.^flag") == "Y";
  if (auto button = std::dynamic_pointer_cast<VTBindableButton>(slot->viewWithTag(245))) {
    button->setBackgroundImage(Image::named(joint ? "joinShowBackground" : "ScheduleShow"));
    button->setBackgroundImage(
        Image::named(joint ? "joinShowBackground_h" : "ScheduleShowHighlighted"),
        ControlStateHighlighted);
    std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
    // Cells are reused, so the binding replaces the action of the show drawn in this slot before.
    button->setBinding(
        VTEmbeddedClickBlock([weak, show, section, joint](const std::shared_ptr<Control>&) {
          auto self = weak.lock();
          if (!self) return;
          if (joint)
            self->openJoinShow(show, section);
          else
            self->transitionNextControllerWithShow(show, section);
        }),
        kBindingKeyEmbeddedClick);
    // Removing before adding leaves one click target per button across reuse.
    button->removeTarget(this);
    addEmbeddedClickTarget(button);
    button->setAccessibilityIdentifier("schedule.show." +
                                       attr(cinemaAt(key(showDate_), section), "^cinemaLinkId") +
                                       "." + attr(show, "^time"));
  }
  auto set = [&](int tag, const std::string& text) {
    if (auto l = std::dynamic_pointer_cast<Label>(slot->viewWithTag(tag))) l->setText(text);
  };
  set(246, vtschedule::startTimeText(show));
  set(251, "-" + vtschedule::endTimeText(show));
  set(247, attr(show, "film.^language"));
  const std::string dims = attr(show, "film.^dimensional");
  set(248, attr(show, "film.^imax") == "1" ? dims + " IMAX" : dims);
  set(249, attr(show, "^hallName"));
  set(250, "￥" + attr(show, "price.section.^standard"));
}

std::shared_ptr<TableViewCell> VTScheduleViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const std::string dateKey = key(showDate_);
  auto cinema = cinemaAt(dateKey, ip.section);
  const std::string link = attr(cinema, "^cinemaLinkId");
  const auto* entry = entryOf(dateKey, link);
  if (entry && entry->kind == ShowEntry::Loaded) {
    auto cell = table.dequeueReusableCellWithIdentifier(kShowCell);
    for (int side = 0; side < 2; ++side) {
      auto slot = cell->contentView()->viewWithTag(240 + side);
      // The right slot of the last row of an odd count is hidden. With five shows, row 2 uses
      // indices 4 and 5, so 5 is hidden.
      const size_t index = static_cast<size_t>(ip.row) * 2 + side;
      if (!slot) continue;
      slot->setHidden(index >= entry->shows.size());
      if (index < entry->shows.size()) configureShowView(slot, entry->shows[index], ip.section);
    }
    return cell;
  }
  auto cell = table.dequeueReusableCellWithIdentifier(kLoadingCell);
  auto spinner = std::dynamic_pointer_cast<ImageView>(cell->viewWithTag(243));
  auto label = std::dynamic_pointer_cast<Label>(cell->viewWithTag(244));
  auto retry = std::dynamic_pointer_cast<VTBindableButton>(cell->viewWithTag(245));
  // Resets a reused placeholder: no spin, no text, no retry, spinner visible.
  spinner->layer().removeAllAnimations();
  label->setText("");
  retry->setHidden(true);
  spinner->setHidden(false);
  const dates::Date date = showDate_;
  const int section = ip.section;
  if (!entry) {
    startRotation(spinner);
    // Stores an entry before the request, so later draws no longer take this branch and do not
    // request again.
    shows_[dateKey][link] = ShowEntry{};
    loadAllShowTimesDataWithDate(date, section);
  } else if (entry->kind == ShowEntry::Failed) {
    spinner->setHidden(true);
    // The failed state shows the message and the retry button in place of the spinner.
    label->setText("加载" + attr(cinema, "^cinemaName") + "排期错误，" +
                   (entry->error ? entry->error->description : std::string()));
    retry->setHidden(false);
    std::weak_ptr<VTScheduleViewController> weak = as<VTScheduleViewController>();
    std::weak_ptr<ImageView> weakSpinner = spinner;
    std::weak_ptr<Label> weakLabel = label;
    std::weak_ptr<VTBindableButton> weakRetry = retry;
    retry->setBinding(VTEmbeddedClickBlock([weak, weakSpinner, weakLabel, weakRetry, dateKey, link,
                                            section](const std::shared_ptr<Control>&) {
                        auto self = weak.lock();
                        if (!self) return;
                        if (auto s = weakSpinner.lock()) {
                          s->setHidden(false);
                          startRotation(s);
                        }
                        if (auto r = weakRetry.lock()) r->setHidden(true);
                        // Retry stores a fresh placeholder and requests this section again for the
                        // date shown at tap time.
                        self->shows_[dateKey][link] = ShowEntry{};
                        self->loadAllShowTimesDataWithDate(self->showDate_, section);
                        if (auto l = weakLabel.lock()) l->setText("");
                      }),
                      kBindingKeyEmbeddedClick);
    // Same rule as for the slots: one click target per reused button.
    retry->removeTarget(this);
    addEmbeddedClickTarget(retry);
  }
  return cell;
}
