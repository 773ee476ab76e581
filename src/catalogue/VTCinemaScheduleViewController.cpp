/*
 * Shows one cinema's schedule. A poster strip chooses the film, and a table lists either that
 * film's shows for the selected date (isShow_ true) or every film's shows for that date. Loading
 * runs as a chain: viewWillAppear calls loadFilmList, which takes the first film to
 * loadFilmConfigWithFilmData; that reads the film's later show dates, builds their buttons, and
 * then fetches shows for the film or for all films. Answers are cached: filmShows_ by film
 * position and date text, allFilmShowsDic_ by date text, and filmShowDatesDic_ by film name, so
 * switching date, view or film reuses earlier answers. Tapping an open row builds an order and
 * pushes seat selection with a drawer of related shows.
 */
#include "src/catalogue/VTCinemaScheduleViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTStringUtility.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaScheduleRows.h"
#include "src/catalogue/VTFilmSchedule.h"
#include "src/catalogue/VTFilmService.h"
#include "src/catalogue/VTShowHandOff.h"

using namespace rg;
using vtschedule::attr;

namespace {
constexpr const char* kPage = "VTCinemaScheduleViewController";
}  // namespace

VTCinemaScheduleViewController::VTCinemaScheduleViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);
  // Exposes cinema_ and cinemaConfig_ as key-value properties. This lets the base controller copy
  // them from what the screen was given, lets other screens read them back through valueForKey,
  // and lets the same pair be handed on in onCinemaDetail.
  defineProperty(
      "cinema", [this](const Value& v) { cinema_ = VTCinemaConfig::elementFromValue(v); },
      [this] { return VTCinemaConfig::elementValue(cinema_); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = VTCinemaConfig::fromValue(v); },
      [this] { return VTCinemaConfig::value(cinemaConfig_); });
}

VTCinemaScheduleViewController::~VTCinemaScheduleViewController() {
  // Removes the location-change observer that viewDidLoad added.
  NotificationCenter::defaultCenter().removeObserver(this);
}

std::string VTCinemaScheduleViewController::convertDateToStringWithDate(dates::Date date) {
  return VTDate::formatDate(date);
}

bool VTCinemaScheduleViewController::isEarlierThanDateByTimeData(const VTXMLElementPtr& show) {
  return vtschedule::isEarlierThanDateByTimeData(show);
}

void VTCinemaScheduleViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  v_ = VTCinemaScheduleViews::build(view());
  // Handlers capture only a weak reference, so a control holding its target does not keep the
  // controller alive, and a tap after the controller is gone does nothing.
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  v_.filmInfoButton->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onFilmInfo();
      },
      ControlEventTouchUpInside);
  // Today and tomorrow share onChangeDate; the button is captured weakly and passed in so
  // onChangeDate can tell which one was tapped.
  for (const auto& b : {v_.todayButton(), v_.tomorrowButton()}) {
    std::weak_ptr<Button> wb = b;
    b->addTarget(
        this,
        [weak, wb](const std::shared_ptr<Control>&) {
          auto s = weak.lock();
          auto button = wb.lock();
          if (s && button) s->onChangeDate(button);
        },
        ControlEventTouchUpInside);
  }
}

std::shared_ptr<Button> VTCinemaScheduleViewController::todayButton() const {
  return v_.todayButton();
}
std::shared_ptr<Button> VTCinemaScheduleViewController::tomorrowButton() const {
  return v_.tomorrowButton();
}
std::shared_ptr<View> VTCinemaScheduleViewController::marker() const { return v_.marker(); }

void VTCinemaScheduleViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // copies "cinema" and "cinemaConfig" from ext
  // isShow_ true is the film-by-film view with the poster strip; false is the all-films view.
  isShow_ = true;
  // The starting frames are kept so showTopSwipView can restore them after hideTopSwipView has
  // collapsed the poster area.
  swipViewFrame_ = v_.posterArea->frame();
  selectCinemaViewFrame_ = v_.lowerArea->frame();
  allFilmShowsDic_.clear();
  allFilmShows_.clear();
  filmImgs_.clear();
  filmShowDatesDic_.clear();
  setTitle(attr(cinema_, "^name"));
  // The built-in title label is hidden because reSetTitleBar installs its own title view with a
  // detail button.
  if (titleLabel()) titleLabel()->setHidden(true);
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  rightButton_ = rightButtonWithImage(Image::named("filmSortWitchTime"),
                                      Image::named("filmSortWitchTimeHighlight"));
  rightButton_->setFrame(Rect{0, 0, 50, 50});
  rightButton_->setAccessibilityIdentifier("cinemaSchedule.toggle");
  rightButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->changeSelectCinemalWay();
      },
      ControlEventTouchUpInside);
  // The view toggle stays disabled until a film list arrives; loadFilmList enables it.
  rightButton_->setEnabled(false);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(rightButton_));
  selectedDate_ = dates::now();
  initDateTimeButton();
  v_.swipeView->setPagingEnabled(true);
  v_.swipeView->setWrapEnabled(false);
  v_.swipeView->setAlignment(SwipeViewAlignment::Center);
  v_.swipeView->setDataSource(as<SwipeViewDataSource>());
  v_.swipeView->setDelegate(as<SwipeViewDelegate>());
  v_.table->setDataSource(as<TableViewDataSource>());
  v_.table->setTableDelegate(as<TableViewDelegate>());
  NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                  [weak](const Notification&) {
                                                    if (auto s = weak.lock()) s->onLocationChange();
                                                  });
}

void VTCinemaScheduleViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
  const auto now = dates::now();
  // The film list is fetched again when none has been stored, when more than 12 hours have passed,
  // or when the list is empty. For example, loaded at 07:00 and shown again at 19:01: 07:00 + 12 h
  // = 19:00 is before 19:01, so it reloads. The title bar is rebuilt on every appearance because
  // viewWillDisappear removes it.
  if (!dataTime_ || *dataTime_ + std::chrono::hours(12) < now || films_.empty()) loadFilmList(now);
  reSetTitleBar();
}

void VTCinemaScheduleViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  // These views come back on the next viewWillAppear through reSetTitleBar.
  if (cinemaTitle_) cinemaTitle_->removeFromSuperview();
  if (cinemaDetailButton_) cinemaDetailButton_->removeFromSuperview();
}

void VTCinemaScheduleViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

void VTCinemaScheduleViewController::initDateTimeButton() {
  // A disabled date button marks the selected date, so this marks today as selected.
  if (auto today = todayButton()) today->setEnabled(false);
  const auto now = dates::now();
  // Writes the four fixed date captions for today and the three days after it, under tags
  // kCaptionTag+0 to +3, in the "MM月dd日" form.
  for (int i = 0; i < 4; ++i)
    if (auto l = std::dynamic_pointer_cast<Label>(
            v_.dateTimeAreaScrollView->viewWithTag(VTCinemaScheduleViews::kCaptionTag + i)))
      l->setText(dates::format(dates::addDays(now, i), "MM月dd日"));
}

void VTCinemaScheduleViewController::backToToday() {
  // The date and captions are taken as of now, and tomorrow is made choosable again. The strip and
  // the later-date buttons are left alone.
  selectedDate_ = dates::now();
  initDateTimeButton();
  tomorrowButton()->setEnabled(true);
}

void VTCinemaScheduleViewController::reSetTitleBar() {
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  const std::string name = attr(cinema_, "^name");
  // The title text is capped at 160 wide, leaving room for the 40-wide detail button inside 200.
  const double maxWidth = 200 - 40;
  cinemaTitle_ = std::make_shared<Label>(Rect{0, 0, 0, 21});
  cinemaTitle_->setText(name);
  cinemaTitle_->setTextColor(Color::white());
  cinemaTitle_->setBackgroundColor(Color::clear());
  cinemaTitle_->setTextAlignment(TextAlignment::Left);
  cinemaTitle_->setNumberOfLines(1);
  cinemaTitle_->setFont(Font::boldSystemFont(17));
  const double width =
      std::min(maxWidth, textmeasure::singleLine(name, cinemaTitle_->font()).width);
  cinemaTitle_->setFrame(Rect{0, 0, std::ceil(width), 21});
  cinemaTitle_->setUserInteractionEnabled(true);
  cinemaTitle_->setAccessibilityIdentifier("cinemaSchedule.title");
  cinemaTitle_->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto s = weak.lock()) s->tapForTitle();
      }));
  cinemaDetailButton_ =
      std::make_shared<Button>(Rect{cinemaTitle_->frame().size.width, -9.5, 40, 40});
  cinemaDetailButton_->setImage(Image::named("CinemaDetailButton"));
  cinemaDetailButton_->setImage(Image::named("CinemaDetailButton"), ControlStateSelected);
  cinemaDetailButton_->setAccessibilityIdentifier("cinemaSchedule.detail");
  cinemaDetailButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onCinemaDetail();
      },
      ControlEventTouchUpInside);
  // The title bar is exactly the title plus the button, so the navigation bar centres both
  // together.
  titleBar_ = View::make(Rect{0, 0, cinemaTitle_->frame().size.width + 40, 21});
  titleBar_->addSubview(cinemaTitle_);
  titleBar_->addSubview(cinemaDetailButton_);
  navigationItem().setTitleView(titleBar_);
}

// ---- loads -------------------------------------------------------------------------------------

void VTCinemaScheduleViewController::showReloadView(bool failed, std::function<void()> retry) {
  // The reload view covers the table's area, converted into this controller's view coordinates.
  const Rect frame = v_.table->convertRectToView(v_.table->bounds(), view().get());
  showReloadDataViewWithFrame(frame, std::nullopt, nullptr, failed, std::move(retry));
}

void VTCinemaScheduleViewController::loadFilmList(dates::Date date) {
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  // The search key and value are lists split by ";": the "N" field, the cinema's link id, and the
  // current city (empty when unknown).
  VTFilmService::qrySearchUniqueFilmWithSearchKey(
      "S;C;L", "N;" + attr(cinema_, "^linkId") + ";" + VTGlobal::currentCity().value_or(""),
      [weak, date](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        // On failure, the alert's retry requests the list again with the same argument; the rest
        // of the screen is left untouched.
        if (error || !document) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error{"VTScheduleErrorDomain", -1, "无法读取影片"}, nullptr,
              [weak, date] {
                if (auto me = weak.lock()) me->loadFilmList(date);
              });
          return;
        }
        // The list is replaced and the strip and table reload before anything else, so stale rows
        // from the old list are not shown.
        self->films_ =
            document->valueForKeyPath("filmUs.filmU[]").asList().value_or(VTXMLElementList{});
        self->initFilmImgs();
        self->rightButton_->setEnabled(true);
        self->v_.swipeView->reloadData();
        self->filmShows_.clear();
        self->v_.table->reloadData();
        if (!self->films_.empty()) {
          self->dataTime_ = dates::now();
          self->selectedFilmData_ = self->films_.front();
          // One cache slot is made for each film, in list order. Positions line up with films_ and
          // with the strip, so filmIndexById can address filmShows_.
          self->filmShows_.assign(self->films_.size(), std::nullopt);
          // A new list is a new current film: the date goes back to today, written as of now
          // (the list may come a day or more after the screen was made).
          self->hideReloadDataView();
          self->backToToday();
          // The strip shows the chosen film, wherever it stood in the last list; the film is
          // taken up below, so the move is no film change.
          self->stripFollowsList_ = true;
          self->v_.swipeView->setCurrentItemIndex(0);
          self->stripFollowsList_ = false;
          self->v_.filmNameLabel->setText(attr(self->selectedFilmData_, "^name"));
          self->loadFilmConfigWithFilmData(self->selectedFilmData_);
        } else {
          // An empty list leaves dataTime_ unset, so every later appearance asks again, and the
          // server's message is shown as the title text.
          self->showTitleText(std::nullopt, document->valueForKeyPath("^message").text());
        }
      });
}

void VTCinemaScheduleViewController::initFilmImgs() {
  // Maps each film id to the picture link chosen by imageSelectorByLinks, or to an empty string
  // when there is none. All-films rows read their poster from this map.
  for (const auto& film : films_)
    filmImgs_[attr(film, "^id")] =
        VTFilmService::imageSelectorByLinks(VTFilmService::pictureLinksOfFilm(film), 3)
            .value_or("");
}

void VTCinemaScheduleViewController::slideMarkerTo(double x, double width) {
  auto m = marker();
  // Only x and width change, so the marker keeps its height and row while it slides for 0.3 s.
  View::animate(0.3, [m, x, width] {
    Rect f = m->frame();
    f.origin.x = x;
    f.size.width = width;
    m->setFrame(f);
  });
}

// Rebuilds the buttons for dates after tomorrow, which have no fixed button. Dates are compared as
// year*10000 + month*100 + day, so integer order matches calendar order across month and year
// ends.
void VTCinemaScheduleViewController::buildLaterButtons(const std::vector<dates::Date>& dates) {
  for (const auto& b : laterButtons_) b->removeFromSuperview();
  laterButtons_.clear();
  const auto t = dates::components(dates::addDays(dates::now(), 1));
  const int tomorrow = t.year * 10000 + t.month * 100 + t.day;
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  for (const auto& date : dates) {
    const auto c = dates::components(date);
    if (c.year * 10000 + c.month * 100 + c.day <= tomorrow) continue;
    // Buttons are 75 wide on an 80 step, so the third starts at x 160.
    auto b =
        std::make_shared<Button>(Rect{80 * static_cast<double>(laterButtons_.size()), 3, 75, 35});
    b->setTitle(dates::format(date, "MM月dd日"));
    b->setTitleColor(Color::white());
    b->setTitleColor(Color::white(), ControlStateHighlighted);
    b->setTitleColor(Color::rgb(255, 196, 64), ControlStateDisabled);
    b->titleLabel()->setFont(Font::systemFont(12));
    b->setEnabled(true);
    std::weak_ptr<Button> wb = b;
    b->addTarget(
        this,
        [weak, wb](const std::shared_ptr<Control>&) {
          auto s = weak.lock();
          auto button = wb.lock();
          if (s && button) s->onChangeDate(button);
        },
        ControlEventTouchUpInside);
    v_.dateButtonsView->addSubview(b);
    laterButtons_.push_back(b);
  }
  Rect f = v_.dateButtonsView->frame();
  f.size.width = 80 * static_cast<double>(laterButtons_.size());
  v_.dateButtonsView->setFrame(f);
  const Size strip = v_.dateTimeAreaScrollView->bounds().size;
  // With fewer than three buttons the strip does not scroll. Otherwise it extends 10 past the
  // button row's right edge; for three buttons that is origin.x + 240 + 10.
  v_.dateTimeAreaScrollView->setContentSize(
      laterButtons_.size() < 3 ? strip : Size{f.origin.x + f.size.width + 10, strip.height});
  // The strip is scrolled back to its start and the marker to x 3, the first slot.
  v_.dateTimeAreaScrollView->setContentOffset(Point{0, 0}, true);
  slideMarkerTo(3, marker()->frame().size.width);
}

void VTCinemaScheduleViewController::loadFilmConfigWithFilmData(const VTXMLElementPtr& film) {
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  VTFilmService::qryUniqueFilmConfigWithFilmUId(
      attr(film, "^id"),
      [weak, film](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        // An answer for a film that is no longer the selected one, compared by name, is dropped.
        // Its loading indicator has already been hidden.
        if (attr(self->selectedFilmData_, "^name") != attr(film, "^name")) return;
        auto retry = [weak, film] {
          if (auto me = weak.lock()) me->loadFilmConfigWithFilmData(film);
        };
        if (error || !document) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error{"VTScheduleErrorDomain", -1, "无法读取影片配置"}, nullptr,
              retry);
          return;
        }
        // Only "^result" equal to "0" counts as success. Anything else shows the server message
        // with a retry of this same film.
        if (document->valueForKeyPath("^result").text() != std::optional<std::string>("0")) {
          VTAlertView::showVTAlertViewWithTitle(
              "错误", document->valueForKeyPath("^message").text().value_or(""), nullptr, retry);
          return;
        }
        self->filmConfig_ = document;
        VTXMLElementPtr showDates;
        // If several configs have type "showDate", the last one is used.
        for (const auto& config :
             document->valueForKeyPath("configs.config[]").asList().value_or(VTXMLElementList{}))
          if (config->attributeForName("type") == std::optional<std::string>("showDate"))
            showDates = config;
        std::vector<dates::Date> later;
        const auto t = dates::components(dates::addDays(dates::now(), 1));
        const int tomorrow = t.year * 10000 + t.month * 100 + t.day;
        auto values = showDates ? showDates->valueForKeyPath("value[]").asList() : std::nullopt;
        for (const auto& value : values.value_or(VTXMLElementList{})) {
          // Each value's text content is parsed, falling back to its whole string value. Values
          // that do not parse are skipped, and only dates after tomorrow are kept.
          auto date = VTString::formatDateString(
              value->valueForKeyPath("text.#content").text().value_or(value->stringValue()));
          if (!date) continue;
          const auto c = dates::components(*date);
          if (c.year * 10000 + c.month * 100 + c.day > tomorrow) later.push_back(*date);
        }
        // Stored under the film's name. changeSelectCinemalWay, onChangeDate and the strip handler
        // read it back so later buttons line up with these dates.
        self->filmShowDatesDic_[attr(film, "^name")] = later;
        self->buildLaterButtons(later);
        // The list shown is asked for: a list loaded again in the all-films view lists every film.
        if (self->isShow_)
          self->loadScheduleDataWithDate(self->selectedDate_, self->selectedFilmData_, later);
        else
          self->listAllFilmsOfSelectedDate(later);
      });
}

// A linear search over films_ that returns -1 when no film has this id.
int VTCinemaScheduleViewController::filmIndexById(const std::string& id) const {
  for (size_t i = 0; i < films_.size(); ++i)
    if (attr(films_[i], "^id") == id) return static_cast<int>(i);
  return -1;
}

int VTCinemaScheduleViewController::currentIndex() const {
  return v_.swipeView->currentItemIndex();
}

void VTCinemaScheduleViewController::loadScheduleDataWithDate(
    dates::Date date, const VTXMLElementPtr& film, const std::vector<dates::Date>& showDate) {
  showLoadingWithText(std::nullopt);
  hideReloadDataView();
  // The same date text is used in the request and as the cache key in filmShows_, so the request
  // and filmRows agree on the key.
  const std::string dateKey = convertDateToStringWithDate(date);
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  VTFilmService::qrySearchShowWithSearchKey(
      "C;L;FU;D",
      attr(cinema_, "^linkId") + ";" + VTGlobal::currentCity().value_or("") + ";" +
          attr(film, "^id") + ";" + dateKey,
      [weak, date, film, showDate, dateKey](
          VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        // If the answer's film is no longer at the strip's current position, the answer is dropped
        // and neither table nor cache is touched. This includes the case where the film is missing
        // from films_ (-1).
        const int position = self->filmIndexById(attr(film, "^id"));
        if (position != self->currentIndex()) return;  // the strip moved on
        auto retry = [weak, date, film, showDate] {
          if (auto me = weak.lock()) me->loadScheduleDataWithDate(date, film, showDate);
        };
        // A failed request or a non-"0" result empties the table and offers a retry through the
        // failed reload view.
        if (error || !document ||
            document->valueForKeyPath("^result").text() != std::optional<std::string>("0")) {
          self->shows_.clear();
          self->v_.table->reloadData();
          self->showReloadView(true, retry);
          return;
        }
        self->shows_ =
            document->valueForKeyPath("shows.show[]").asList().value_or(VTXMLElementList{});
        // The shows are cached only if at least one has not started yet. If every show is earlier
        // than now, nothing is stored and the no-data reload view offers a retry.
        bool anyLeft = false;
        for (const auto& show : self->shows_)
          if (!isEarlierThanDateByTimeData(show)) anyLeft = true;
        if (anyLeft) {
          // The bounds check guards against a list that was replaced between request and answer;
          // the film's date map is created on first use.
          if (position >= 0 && position < static_cast<int>(self->filmShows_.size())) {
            auto& entry = self->filmShows_[position];
            if (!entry) entry.emplace();
            (*entry)[dateKey] = self->shows_;
          }
          self->v_.table->reloadData();
        } else {
          self->v_.table->reloadData();
          self->showReloadView(false, retry);
        }
      });
}

void VTCinemaScheduleViewController::loadAllScheduleDataWithDate(
    dates::Date date, const VTXMLElementPtr& film, const std::vector<dates::Date>& showDate) {
  showLoadingWithText(std::nullopt);
  hideReloadDataView();
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  // With no film in the key, the answer holds every film's shows for the date.
  VTFilmService::qrySearchShowWithSearchKey(
      "C;L;D",
      attr(cinema_, "^linkId") + ";" + VTGlobal::currentCity().value_or("") + ";" +
          convertDateToStringWithDate(date),
      [weak, date, film, showDate](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                                   OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        auto retry = [weak, date, film, showDate] {
          if (auto me = weak.lock()) me->loadAllScheduleDataWithDate(date, film, showDate);
        };
        if (error || !document ||
            document->valueForKeyPath("^result").text() != std::optional<std::string>("0")) {
          self->shows_.clear();
          self->v_.table->reloadData();
          self->showReloadView(true, retry);
          return;
        }
        self->allFilmShows_.clear();
        // Shows that have already started are dropped before caching. The result is stored under
        // the date selected when the answer arrives.
        for (const auto& show :
             document->valueForKeyPath("shows.show[]").asList().value_or(VTXMLElementList{}))
          if (!isEarlierThanDateByTimeData(show)) self->allFilmShows_.push_back(show);
        self->allFilmShowsDic_[convertDateToStringWithDate(self->selectedDate_)] =
            self->allFilmShows_;
        self->v_.table->reloadData();
        // An empty result is stored too, but listAllFilmsOfSelectedDate treats an empty entry as
        // missing, so that date is requested again next time.
        if (self->allFilmShows_.empty()) self->showReloadView(false, retry);
      });
}

// ---- actions -----------------------------------------------------------------------------------

void VTCinemaScheduleViewController::hideTopSwipView() {
  const Rect full = view()->bounds();
  const double listHeight = VTCinemaScheduleViews::listHeight(false);
  auto poster = v_.posterArea;
  auto lower = v_.lowerArea;
  auto table = v_.table;
  // The poster area collapses to an empty rect, the lower area takes the whole view, and the table
  // takes the all-films height, all animated together over 0.3 s.
  View::animate(0.3, [poster, lower, table, full, listHeight] {
    poster->setFrame(Rect{0, 0, 0, 0});
    lower->setFrame(full);
    Rect f = table->frame();
    f.size.height = listHeight;
    table->setFrame(f);
  });
}

void VTCinemaScheduleViewController::showTopSwipView() {
  const double listHeight = VTCinemaScheduleViews::listHeight(true);
  auto poster = v_.posterArea;
  auto lower = v_.lowerArea;
  auto table = v_.table;
  // The frames saved in viewDidLoad are copied so the animation restores the film-by-film layout.
  const Rect posterFrame = swipViewFrame_, lowerFrame = selectCinemaViewFrame_;
  View::animate(0.3, [poster, lower, table, posterFrame, lowerFrame, listHeight] {
    poster->setFrame(posterFrame);
    lower->setFrame(lowerFrame);
    Rect f = table->frame();
    f.size.height = listHeight;
    table->setFrame(f);
  });
}

void VTCinemaScheduleViewController::changeSelectCinemalWay() {
  // Later dates come from the selected film's config. They are empty if that film's config has not
  // been read yet.
  const auto later = filmShowDatesDic_.count(attr(selectedFilmData_, "^name"))
                         ? filmShowDatesDic_.at(attr(selectedFilmData_, "^name"))
                         : std::vector<dates::Date>{};
  if (isShow_) {
    hideTopSwipView();
    isShow_ = false;
    // Switching to all films always fetches from the server; it does not consult allFilmShowsDic_.
    loadAllScheduleDataWithDate(selectedDate_, selectedFilmData_, later);
    rightButton_->setImage(Image::named("filmSortWitchName"));
    rightButton_->setImage(Image::named("filmSortWitchNameHighlight"), ControlStateHighlighted);
  } else {
    showTopSwipView();
    isShow_ = true;
    loadScheduleDataWithDate(selectedDate_, selectedFilmData_, later);
    rightButton_->setImage(Image::named("filmSortWitchTime"));
    rightButton_->setImage(Image::named("filmSortWitchTimeHighlight"), ControlStateHighlighted);
  }
  // The table reloads immediately, so its row kind and count follow isShow_ before the request
  // answers.
  v_.table->reloadData();
}

// The tapped button is disabled and the marker slides to it; every other date button is enabled
// again. If the sender is none of these buttons, nothing changes.
void VTCinemaScheduleViewController::onChangeDate(const std::shared_ptr<Button>& sender) {
  hideReloadDataView();
  const std::string filmName = attr(selectedFilmData_, "^name");
  const auto later = filmShowDatesDic_.count(filmName) ? filmShowDatesDic_.at(filmName)
                                                       : std::vector<dates::Date>{};
  std::optional<dates::Date> chosen;
  auto consider = [&](const std::shared_ptr<Button>& button, dates::Date date,
                      const std::shared_ptr<View>& holder) {
    if (!button) return;
    if (button != sender) {
      button->setEnabled(true);
      return;
    }
    button->setEnabled(false);
    chosen = date;
    const Rect f =
        holder ? holder->frame()
               : button->convertRectToView(button->bounds(), v_.dateTimeAreaScrollView.get());
    slideMarkerTo(f.origin.x, f.size.width);
  };
  // Later buttons pair with later[i] by position. This works because buildLaterButtons was given
  // the same dates, already filtered to after tomorrow.
  for (size_t i = 0; i < laterButtons_.size() && i < later.size(); ++i)
    consider(laterButtons_[i], later[i], nullptr);
  const auto now = dates::now();
  consider(todayButton(), now, v_.todayHolder);
  consider(tomorrowButton(), dates::addDays(now, 1), v_.tomorrowHolder);
  if (!chosen) return;
  selectedDate_ = *chosen;
  // With no films, only the date is kept; there is nothing to list.
  if (films_.empty()) return;
  const std::string dateKey = convertDateToStringWithDate(selectedDate_);
  if (isShow_) {
    const int position = filmIndexById(attr(selectedFilmData_, "^id"));
    // A cached answer for this film and date reloads the table without a request.
    const bool stored = position >= 0 && position < static_cast<int>(filmShows_.size()) &&
                        filmShows_[position] && filmShows_[position]->count(dateKey);
    if (stored)
      v_.table->reloadData();
    else
      loadScheduleDataWithDate(selectedDate_, selectedFilmData_, later);
  } else {
    listAllFilmsOfSelectedDate(later);
  }
}

void VTCinemaScheduleViewController::listAllFilmsOfSelectedDate(
    const std::vector<dates::Date>& later) {
  // An empty or missing cache entry for the selected date triggers a request; anything else is
  // shown as it is.
  auto it = allFilmShowsDic_.find(convertDateToStringWithDate(selectedDate_));
  allFilmShows_ = it == allFilmShowsDic_.end() ? VTXMLElementList{} : it->second;
  if (!allFilmShows_.empty())
    v_.table->reloadData();
  else
    loadAllScheduleDataWithDate(selectedDate_, selectedFilmData_, later);
}

void VTCinemaScheduleViewController::onCinemaDetail() {
  // The screen's own storyboard is used, or "VTCinemaStoryboard" if it has none. The info screen
  // gets the title, cinema and config this screen was given.
  auto board = storyboard() ? storyboard() : Storyboard::storyboardWithName("VTCinemaStoryboard");
  auto info = board ? board->instantiateViewControllerWithIdentifier("VTCinemaInfoViewController")
                    : nullptr;
  auto nav = navigationControllerPtr();
  if (!info || !nav) return;
  info->setTitle(title());
  info->setValueForKey("cinema", VTCinemaConfig::elementValue(cinema_));
  info->setValueForKey("cinemaConfig", VTCinemaConfig::value(cinemaConfig_));
  nav->pushViewController(info, true);
}

void VTCinemaScheduleViewController::onFilmInfo() {
  // The film opened is the one at the strip's current position, which can differ from
  // selectedFilmData_ while an answer is pending.
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(films_.size())) return;  // no film to open
  auto board = Storyboard::storyboardWithName("VTFilmStoryboard");
  auto detail = board ? board->instantiateViewControllerWithIdentifier("VTFilmDetailViewController")
                      : nullptr;
  auto nav = navigationControllerPtr();
  if (!detail || !nav) return;
  detail->setValueForKey("film", VTCinemaConfig::elementValue(films_[index]));
  detail->setValueForKey("isHotFilm", Value(false));
  nav->pushViewController(detail, true);
}

void VTCinemaScheduleViewController::onLocationChange() {
  // A change of location drops this screen and everything above the root, without animation.
  if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(false);
}

// ---- poster strip ------------------------------------------------------------------------------

int VTCinemaScheduleViewController::numberOfItemsInSwipeView(SwipeView&) {
  return static_cast<int>(films_.size());
}

// A reused item is kept only if its last subview is an image view. Otherwise a new 92-wide item is
// made with an 82-wide image inset by 7, so one item's width is one drag step. Out-of-range
// indexes get no link, only the default image.
ViewPtr VTCinemaScheduleViewController::viewForItemAtIndex(SwipeView& strip, int index,
                                                           ViewPtr reusingView) {
  const double h = strip.bounds().size.height;
  std::shared_ptr<ImageView> image;
  if (reusingView && !reusingView->subviews().empty())
    image = std::dynamic_pointer_cast<ImageView>(reusingView->subviews().back());
  if (!image) {
    reusingView = View::make(Rect{0, 0, 92, h});
    image = std::make_shared<ImageView>(Rect{7, 0, 82, h});
    image->setContentMode(ContentMode::ScaleAspectFill);
    image->setClipsToBounds(true);
    reusingView->addSubview(image);
  }
  std::optional<std::string> url;
  if (index >= 0 && index < static_cast<int>(films_.size()))
    url = VTFilmService::imageSelectorByLinks(VTFilmService::pictureLinksOfFilm(films_[index]), 3);
  vtcatalogue::loadImage(image, url, "DefaultImageSmall");
  return reusingView;
}

void VTCinemaScheduleViewController::swipeViewCurrentItemIndexDidChange(SwipeView&) {
  // Ignored while loadFilmList moves the strip itself, since that path selects the film and loads
  // its config on its own.
  if (stripFollowsList_) return;
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(films_.size())) return;
  hideReloadDataView();
  selectedFilmData_ = films_[index];
  v_.filmNameLabel->setText(attr(selectedFilmData_, "^name"));
  // A new film always starts on today. The table reloads first, so cached rows for today show at
  // once, or none.
  backToToday();
  v_.table->reloadData();
  const auto& entry =
      index < static_cast<int>(filmShows_.size()) ? filmShows_[index] : DatedShows{};
  // With no cached rows for today, the film's config is fetched; that rebuilds the date buttons
  // and fetches the shows. Otherwise only the date buttons are rebuilt from the stored dates.
  if (!entry || !entry->count(convertDateToStringWithDate(selectedDate_))) {
    loadFilmConfigWithFilmData(selectedFilmData_);
    return;
  }
  const std::string name = attr(selectedFilmData_, "^name");
  buildLaterButtons(filmShowDatesDic_.count(name) ? filmShowDatesDic_.at(name)
                                                  : std::vector<dates::Date>{});
}

// ---- show list ---------------------------------------------------------------------------------

VTXMLElementList* VTCinemaScheduleViewController::filmRowsMutable() {
  // Returns the cached list for the selected film and date, or nullptr when it has not been
  // loaded. The pointer is valid only until filmShows_ is reassigned.
  const int index = filmIndexById(attr(selectedFilmData_, "^id"));
  if (index < 0 || index >= static_cast<int>(filmShows_.size()) || !filmShows_[index])
    return nullptr;
  auto it = filmShows_[index]->find(convertDateToStringWithDate(selectedDate_));
  return it == filmShows_[index]->end() ? nullptr : &it->second;
}

const VTXMLElementList* VTCinemaScheduleViewController::filmRows() const {
  // A read-only view of the same list. It goes through filmRowsMutable, which does not write.
  return const_cast<VTCinemaScheduleViewController*>(this)->filmRowsMutable();
}

int VTCinemaScheduleViewController::numberOfRowsInSection(TableView&, int) {
  // The all-films list was already filtered when it was fetched and is counted as it stands.
  if (!isShow_) return static_cast<int>(allFilmShows_.size());
  auto* list = filmRowsMutable();
  if (!list) return 0;
  // In the film view, every count rewrites the cached list without shows that have started. The
  // stored list shrinks as time passes, and rows and filmRows stay the same length.
  VTXMLElementList kept;
  for (const auto& show : *list)
    if (!isEarlierThanDateByTimeData(show)) kept.push_back(show);
  *list = kept;
  return static_cast<int>(list->size());
}

int VTCinemaScheduleViewController::indexOfTimeArrayWithShow(
    const VTXMLElementPtr& show, const std::optional<VTXMLElementList>& timeShows) {
  return VTCinemaScheduleRows::indexOfTimeArrayWithShow(show, timeShows);
}

void VTCinemaScheduleViewController::configCellIcon(
    const std::shared_ptr<View>& content, const std::shared_ptr<ImageView>& timeImageView,
    const std::shared_ptr<ImageView>& timeLineImageView, int morningScheduleIndex,
    int afternoonScheduleIndex, int nightScheduleIndex) {
  VTCinemaScheduleRows::configCellIcon(content, timeImageView, timeLineImageView,
                                       morningScheduleIndex, afternoonScheduleIndex,
                                       nightScheduleIndex);
}

std::shared_ptr<TableViewCell> VTCinemaScheduleViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  // The cell kind follows the current view. If nothing can be dequeued, a plain cell is made under
  // the all-films id.
  auto cell = table.dequeueReusableCellWithIdentifier(isShow_ ? VTCinemaScheduleRows::kFilmCell
                                                              : VTCinemaScheduleRows::kAllCell);
  if (!cell)
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default,
                                           VTCinemaScheduleRows::kAllCell);
  const VTXMLElementList* list = isShow_ ? filmRows() : &allFilmShows_;
  // A row outside the current list is returned unconfigured.
  if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size())) return cell;
  VTCinemaScheduleRows::configure(cell, (*list)[ip.row], *list,
                                  {isShow_, &filmImgs_, selectedDate_, cinemaConfig_});
  return cell;
}

std::optional<IndexPath> VTCinemaScheduleViewController::willSelectRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const VTXMLElementList* list = isShow_ ? filmRows() : &allFilmShows_;
  if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size())) return std::nullopt;
  // A show still before its cut-off can be selected.
  if (!vtschedule::isPastPurchaseCutOff((*list)[ip.row], cinemaConfig_)) return ip;
  // A shut row takes no touches. One drawn open whose show has passed the cut-off since is told
  // about, and shut.
  if (auto cell = table.cellForRowAtIndexPath(ip); cell && cell->isUserInteractionEnabled()) {
    // The cell is reconfigured so it draws shut before the alert appears.
    VTCinemaScheduleRows::configure(cell, (*list)[ip.row], *list,
                                    {isShow_, &filmImgs_, selectedDate_, cinemaConfig_});
    vtschedule::showPastPurchaseCutOffAlert();
  }
  return std::nullopt;
}

void VTCinemaScheduleViewController::didSelectRowAtIndexPath(TableView& table,
                                                             const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  const VTXMLElementList* list = isShow_ ? filmRows() : &allFilmShows_;
  if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size())) return;
  // A shut row takes no touches; a tap that reaches the table anyway is not a choice.
  if (vtschedule::isPastPurchaseCutOff((*list)[ip.row], cinemaConfig_)) return;
  // The list is copied, so a cache rewrite during the push cannot change what is handed over.
  const VTXMLElementList shows = *list;
  transitionNextControllerWithCinemaShows(shows, ip.row);
}

void VTCinemaScheduleViewController::transitionNextControllerWithCinemaShows(
    const VTXMLElementList& shows, int showIndex) {
  if (showIndex < 0 || showIndex >= static_cast<int>(shows.size())) return;
  const auto& show = shows[showIndex];
  // The order is built from the show, its film id, the cinema's id, link id and name, and the
  // cinema config.
  auto order = vtschedule::makeOrder(
      show, attr(show, "film.^filmUId"),
      {attr(cinema_, "^id"), attr(cinema_, "^linkId"), attr(cinema_, "^name")}, cinemaConfig_);
  VTXMLElementList drawerShows;
  int selected = showIndex;
  // In the film view the drawer gets the whole list at the tapped position. In the all-films view
  // it gets only that film's shows, and the position is remapped. For example, tapping 16:00 among
  // 10:30 F001, 14:00 F002 and 16:00 F001 gives a drawer of 10:30 and 16:00 with index 1.
  if (isShow_) {
    drawerShows = shows;
  } else {
    // If no show matches the order's film, the selection stays at 0.
    selected = 0;
    for (size_t i = 0; i < shows.size(); ++i) {
      if (attr(shows[i], "film.^filmUId") != order->filmUId.value_or("")) continue;
      if (static_cast<int>(i) == showIndex) selected = static_cast<int>(drawerShows.size());
      drawerShows.push_back(shows[i]);
    }
  }
  auto container = vtschedule::makeSeatSelection(order, cinemaConfig_, drawerShows, selected);
  auto nav = navigationControllerPtr();
  // Nothing is pushed when the seat-selection screen cannot be made or there is no navigation
  // controller.
  if (container && nav) nav->pushViewController(container, true);
}
