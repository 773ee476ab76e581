#include "src/catalogue/VTCinemaScheduleViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTStringUtility.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTFilmSchedule.h"
#include "src/catalogue/VTFilmService.h"
#include "src/catalogue/VTShowHandOff.h"

using namespace rg;
using vtschedule::attr;

namespace {
constexpr const char* kPage = "VTCinemaScheduleViewController";
constexpr const char* kFilmCell = "schedule_cell";
constexpr const char* kAllCell = "all_film_cell";
constexpr int kNotInPart = -1000;

std::shared_ptr<Label> addLabel(const std::shared_ptr<View>& to, int tag, Rect frame,
                                const Font& font, Color color,
                                TextAlignment align = TextAlignment::Left) {
  auto l = std::make_shared<Label>(frame);
  l->setTag(tag);
  l->setFont(font);
  l->setTextColor(color);
  l->setTextAlignment(align);
  to->addSubview(l);
  return l;
}

void addMarks(const std::shared_ptr<View>& content, double hallY) {
  auto icon = std::make_shared<ImageView>(Rect{3, 3, 13, 7});
  icon->setTag(247);
  content->addSubview(icon);
  auto line = std::make_shared<ImageView>(Rect{9, 0, 1, 0});
  line->setTag(248);
  line->setContentMode(ContentMode::ScaleToFill);
  content->addSubview(line);
  auto hall = std::make_shared<ImageView>(Rect{0, hallY, 14, 14});
  hall->setTag(245);
  content->addSubview(hall);
}

std::shared_ptr<TableViewCell> makeFilmCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  auto c = cell->contentView();
  const Color grey = Color::rgb(180, 180, 188);
  addLabel(c, 240, Rect{22, 10, 64, 26}, Font::boldSystemFont(20), Color::white());
  addLabel(c, 246, Rect{22, 40, 64, 18}, Font::systemFont(12), grey);
  addLabel(c, 241, Rect{96, 12, 60, 18}, Font::systemFont(13), grey);
  addLabel(c, 242, Rect{156, 12, 80, 18}, Font::systemFont(13), grey);
  addLabel(c, 244, Rect{114, 40, 130, 18}, Font::systemFont(12), grey);
  addLabel(c, 243, Rect{236, 22, 74, 24}, Font::boldSystemFont(16), Color::rgb(255, 196, 64),
           TextAlignment::Right);
  addMarks(c, 42);
  c->viewWithTag(245)->setFrame(Rect{96, 42, 14, 14});
  return cell;
}

std::shared_ptr<TableViewCell> makeAllCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  auto c = cell->contentView();
  const Color grey = Color::rgb(180, 180, 188);
  auto poster = std::make_shared<ImageView>(Rect{22, 8, 68, 92});
  poster->setTag(201);
  poster->setContentMode(ContentMode::ScaleAspectFill);
  poster->setClipsToBounds(true);
  c->addSubview(poster);
  addLabel(c, 202, Rect{100, 8, 210, 22}, Font::boldSystemFont(15), Color::white());
  addLabel(c, 203, Rect{100, 34, 64, 26}, Font::boldSystemFont(20), Color::white());
  addLabel(c, 204, Rect{100, 62, 64, 18}, Font::systemFont(12), grey);
  addLabel(c, 205, Rect{170, 38, 50, 18}, Font::systemFont(12), grey);
  addLabel(c, 207, Rect{222, 38, 60, 18}, Font::systemFont(12), grey);
  addLabel(c, 208, Rect{188, 62, 120, 18}, Font::systemFont(12), grey);
  addLabel(c, 206, Rect{230, 80, 80, 22}, Font::boldSystemFont(16), Color::rgb(255, 196, 64),
           TextAlignment::Right);
  addMarks(c, 64);
  c->viewWithTag(245)->setFrame(Rect{170, 64, 14, 14});
  return cell;
}
}  // namespace

VTCinemaScheduleViewController::VTCinemaScheduleViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);
  defineProperty(
      "cinema", [this](const Value& v) { cinema_ = VTCinemaConfig::elementFromValue(v); },
      [this] { return VTCinemaConfig::elementValue(cinema_); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = VTCinemaConfig::fromValue(v); },
      [this] { return VTCinemaConfig::value(cinemaConfig_); });
}

VTCinemaScheduleViewController::~VTCinemaScheduleViewController() {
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
  const double w = view()->bounds().size.width, h = view()->bounds().size.height;
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();

  posterArea_ = View::make(Rect{0, 0, w, kStripHeight});
  posterArea_->setTag(101);
  posterArea_->setClipsToBounds(true);
  posterArea_->setBackgroundColor(Color::rgb(18, 19, 25));
  view()->addSubview(posterArea_);
  swipeView_ = std::make_shared<SwipeView>(Rect{0, 6, w, 116});
  swipeView_->setAccessibilityIdentifier("cinemaSchedule.posters");
  posterArea_->addSubview(swipeView_);
  filmNameLabel_ = addLabel(posterArea_, 0, Rect{10, 124, w - 60, 22}, Font::boldSystemFont(15),
                            Color::white(), TextAlignment::Center);
  filmNameLabel_->setFrame(Rect{40, 124, w - 80, 22});
  filmNameLabel_->setAccessibilityIdentifier("cinemaSchedule.filmName");
  filmInfoButton_ = std::make_shared<Button>(Rect{w - 44, 120, 34, 30});
  filmInfoButton_->setTitle("详情");
  filmInfoButton_->titleLabel()->setFont(Font::systemFont(12));
  filmInfoButton_->setTitleColor(Color::rgb(255, 196, 64));
  filmInfoButton_->setAccessibilityIdentifier("cinemaSchedule.filmInfo");
  filmInfoButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onFilmInfo();
      },
      ControlEventTouchUpInside);
  posterArea_->addSubview(filmInfoButton_);

  lowerArea_ = View::make(Rect{0, kStripHeight, w, h - kStripHeight});
  lowerArea_->setTag(102);
  lowerArea_->setClipsToBounds(true);
  view()->addSubview(lowerArea_);
  dateTimeAreaScrollView_ = std::make_shared<ScrollView>(Rect{0, 0, w, kDateStripHeight});
  dateTimeAreaScrollView_->setBackgroundColor(Color::rgb(36, 38, 48));
  dateTimeAreaScrollView_->setShowsHorizontalScrollIndicator(false);
  dateTimeAreaScrollView_->setAccessibilityIdentifier("cinemaSchedule.dates");
  lowerArea_->addSubview(dateTimeAreaScrollView_);
  auto markerView = View::make(Rect{3, kDateStripHeight - 4, 75, 3});
  markerView->setTag(248);
  markerView->setBackgroundColor(Color::rgb(217, 51, 56));
  dateTimeAreaScrollView_->addSubview(markerView);
  auto holder = [&](double x, int tag, const std::string& title) {
    auto v = View::make(Rect{x, 0, 75, kDateStripHeight - 4});
    auto b = std::make_shared<Button>(Rect{0, 0, 75, 24});
    b->setTag(tag);
    b->setAccessibilityIdentifier(tag == 240 ? "cinemaSchedule.today" : "cinemaSchedule.tomorrow");
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->setTitleColor(Color::rgb(255, 196, 64), ControlStateDisabled);
    b->titleLabel()->setFont(Font::boldSystemFont(14));
    std::weak_ptr<Button> wb = b;
    b->addTarget(
        this,
        [weak, wb](const std::shared_ptr<Control>&) {
          auto s = weak.lock();
          auto button = wb.lock();
          if (s && button) s->onChangeDate(button);
        },
        ControlEventTouchUpInside);
    v->addSubview(b);
    dateTimeAreaScrollView_->addSubview(v);
    return v;
  };
  todayHolder_ = holder(3, 240, "今天");
  tomorrowHolder_ = holder(83, 241, "明天");
  // Captions: today and tomorrow under their buttons; the next two kept for the strip's set.
  const double captionX[] = {3, 83, 0, 0};
  for (int i = 0; i < 4; ++i) {
    auto l = addLabel(dateTimeAreaScrollView_, 244 + i, Rect{captionX[i], 22, 75, 16},
                      Font::systemFont(11), Color::rgb(180, 180, 188), TextAlignment::Center);
    l->setUserInteractionEnabled(false);
    if (i >= 2) l->setHidden(true);
  }
  dateButtonsView_ = View::make(Rect{163, 0, 0, kDateStripHeight - 4});
  dateTimeAreaScrollView_->addSubview(dateButtonsView_);

  const double listHeight = Screen::main().applicationFrame().size.height > 460 ? 280 : 200;
  table_ = std::make_shared<TableView>(Rect{0, kDateStripHeight, w, listHeight});
  table_->setBackgroundColor(Color::clear());
  table_->setSeparatorColor(Color::rgb(50, 52, 62));
  table_->registerCell(kFilmCell, makeFilmCell);
  table_->registerCell(kAllCell, makeAllCell);
  table_->setAccessibilityIdentifier("cinemaSchedule.table");
  lowerArea_->addSubview(table_);
}

std::shared_ptr<Button> VTCinemaScheduleViewController::todayButton() const {
  return std::dynamic_pointer_cast<Button>(todayHolder_->viewWithTag(240));
}
std::shared_ptr<Button> VTCinemaScheduleViewController::tomorrowButton() const {
  return std::dynamic_pointer_cast<Button>(tomorrowHolder_->viewWithTag(241));
}
std::shared_ptr<View> VTCinemaScheduleViewController::marker() const {
  return dateTimeAreaScrollView_->viewWithTag(248);
}

void VTCinemaScheduleViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // copies "cinema" and "cinemaConfig" from ext
  isShow_ = true;
  swipViewFrame_ = posterArea_->frame();
  selectCinemaViewFrame_ = lowerArea_->frame();
  allFilmShowsDic_.clear();
  allFilmShows_.clear();
  filmImgs_.clear();
  filmShowDatesDic_.clear();
  setTitle(attr(cinema_, "^name"));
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
  rightButton_->setEnabled(false);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(rightButton_));
  selectedDate_ = dates::now();
  initDateTimeButton();
  swipeView_->setPagingEnabled(true);
  swipeView_->setWrapEnabled(false);
  swipeView_->setAlignment(SwipeViewAlignment::Center);
  swipeView_->setDataSource(as<SwipeViewDataSource>());
  swipeView_->setDelegate(as<SwipeViewDelegate>());
  table_->setDataSource(as<TableViewDataSource>());
  table_->setTableDelegate(as<TableViewDelegate>());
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
  if (!dataTime_ || *dataTime_ + std::chrono::hours(12) < now || films_.empty()) loadFilmList(now);
  reSetTitleBar();
}

void VTCinemaScheduleViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  if (cinemaTitle_) cinemaTitle_->removeFromSuperview();
  if (cinemaDetailButton_) cinemaDetailButton_->removeFromSuperview();
}

void VTCinemaScheduleViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

void VTCinemaScheduleViewController::initDateTimeButton() {
  if (auto today = todayButton()) today->setEnabled(false);
  const auto now = dates::now();
  for (int i = 0; i < 4; ++i)
    if (auto l = std::dynamic_pointer_cast<Label>(dateTimeAreaScrollView_->viewWithTag(244 + i)))
      l->setText(dates::format(dates::addDays(now, i), "MM月dd日"));
}

void VTCinemaScheduleViewController::reSetTitleBar() {
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  const std::string name = attr(cinema_, "^name");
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
  titleBar_ = View::make(Rect{0, 0, cinemaTitle_->frame().size.width + 40, 21});
  titleBar_->addSubview(cinemaTitle_);
  titleBar_->addSubview(cinemaDetailButton_);
  navigationItem().setTitleView(titleBar_);
}

// ---- loads -------------------------------------------------------------------------------------

void VTCinemaScheduleViewController::showReloadView(bool failed, std::function<void()> retry) {
  const Rect frame = table_->convertRectToView(table_->bounds(), view().get());
  showReloadDataViewWithFrame(frame, std::nullopt, nullptr, failed, std::move(retry));
}

void VTCinemaScheduleViewController::loadFilmList(dates::Date date) {
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  VTFilmService::qrySearchUniqueFilmWithSearchKey(
      "S;C;L", "N;" + attr(cinema_, "^linkId") + ";" + VTGlobal::currentCity().value_or(""),
      [weak, date](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (error || !document) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error{"VTScheduleErrorDomain", -1, "无法读取影片"}, nullptr,
              [weak, date] {
                if (auto me = weak.lock()) me->loadFilmList(date);
              });
          return;
        }
        self->films_ =
            document->valueForKeyPath("filmUs.filmU[]").asList().value_or(VTXMLElementList{});
        self->initFilmImgs();
        self->rightButton_->setEnabled(true);
        self->swipeView_->reloadData();
        self->filmShows_.clear();
        self->table_->reloadData();
        if (!self->films_.empty()) {
          self->dataTime_ = dates::now();
          self->selectedFilmData_ = self->films_.front();
          self->filmShows_.assign(self->films_.size(), std::nullopt);
          self->filmNameLabel_->setText(attr(self->selectedFilmData_, "^name"));
          self->loadFilmConfigWithFilmData(self->selectedFilmData_);
        } else {
          self->showTitleText(std::nullopt, document->valueForKeyPath("^message").text());
        }
      });
}

void VTCinemaScheduleViewController::initFilmImgs() {
  for (const auto& film : films_)
    filmImgs_[attr(film, "^id")] =
        VTFilmService::imageSelectorByLinks(VTFilmService::pictureLinksOfFilm(film), 3)
            .value_or("");
}

void VTCinemaScheduleViewController::slideMarkerTo(double x, double width) {
  auto m = marker();
  View::animate(0.3, [m, x, width] {
    Rect f = m->frame();
    f.origin.x = x;
    f.size.width = width;
    m->setFrame(f);
  });
}

void VTCinemaScheduleViewController::buildLaterButtons(const std::vector<dates::Date>& dates) {
  for (const auto& b : laterButtons_) b->removeFromSuperview();
  laterButtons_.clear();
  const auto t = dates::components(dates::addDays(dates::now(), 1));
  const int tomorrow = t.year * 10000 + t.month * 100 + t.day;
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
  for (const auto& date : dates) {
    const auto c = dates::components(date);
    if (c.year * 10000 + c.month * 100 + c.day <= tomorrow) continue;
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
    dateButtonsView_->addSubview(b);
    laterButtons_.push_back(b);
  }
  Rect f = dateButtonsView_->frame();
  f.size.width = 80 * static_cast<double>(laterButtons_.size());
  dateButtonsView_->setFrame(f);
  const Size strip = dateTimeAreaScrollView_->bounds().size;
  dateTimeAreaScrollView_->setContentSize(
      laterButtons_.size() < 3 ? strip : Size{f.origin.x + f.size.width + 10, strip.height});
  dateTimeAreaScrollView_->setContentOffset(Point{0, 0}, true);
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
        if (document->valueForKeyPath("^result").text() != std::optional<std::string>("0")) {
          VTAlertView::showVTAlertViewWithTitle(
              "错误", document->valueForKeyPath("^message").text().value_or(""), nullptr, retry);
          return;
        }
        self->filmConfig_ = document;
        VTXMLElementPtr showDates;
        for (const auto& config :
             document->valueForKeyPath("configs.config[]").asList().value_or(VTXMLElementList{}))
          if (config->attributeForName("type") == std::optional<std::string>("showDate"))
            showDates = config;
        std::vector<dates::Date> later;
        const auto t = dates::components(dates::addDays(dates::now(), 1));
        const int tomorrow = t.year * 10000 + t.month * 100 + t.day;
        auto values = showDates ? showDates->valueForKeyPath("value[]").asList() : std::nullopt;
        for (const auto& value : values.value_or(VTXMLElementList{})) {
          auto date = VTString::formatDateString(
              value->valueForKeyPath("text.#content").text().value_or(value->stringValue()));
          if (!date) continue;
          const auto c = dates::components(*date);
          if (c.year * 10000 + c.month * 100 + c.day > tomorrow) later.push_back(*date);
        }
        self->filmShowDatesDic_[attr(film, "^name")] = later;
        self->buildLaterButtons(later);
        self->loadScheduleDataWithDate(self->selectedDate_, self->selectedFilmData_, later);
      });
}

int VTCinemaScheduleViewController::filmIndexById(const std::string& id) const {
  for (size_t i = 0; i < films_.size(); ++i)
    if (attr(films_[i], "^id") == id) return static_cast<int>(i);
  return -1;
}

int VTCinemaScheduleViewController::currentIndex() const { return swipeView_->currentItemIndex(); }

void VTCinemaScheduleViewController::loadScheduleDataWithDate(
    dates::Date date, const VTXMLElementPtr& film, const std::vector<dates::Date>& showDate) {
  showLoadingWithText(std::nullopt);
  hideReloadDataView();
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
        const int position = self->filmIndexById(attr(film, "^id"));
        if (position != self->currentIndex()) return;  // the strip moved on
        auto retry = [weak, date, film, showDate] {
          if (auto me = weak.lock()) me->loadScheduleDataWithDate(date, film, showDate);
        };
        if (error || !document ||
            document->valueForKeyPath("^result").text() != std::optional<std::string>("0")) {
          self->shows_.clear();
          self->table_->reloadData();
          self->showReloadView(true, retry);
          return;
        }
        self->shows_ =
            document->valueForKeyPath("shows.show[]").asList().value_or(VTXMLElementList{});
        bool anyLeft = false;
        for (const auto& show : self->shows_)
          if (!isEarlierThanDateByTimeData(show)) anyLeft = true;
        if (anyLeft) {
          if (position >= 0 && position < static_cast<int>(self->filmShows_.size())) {
            auto& entry = self->filmShows_[position];
            if (!entry) entry.emplace();
            (*entry)[dateKey] = self->shows_;
          }
          self->table_->reloadData();
        } else {
          self->table_->reloadData();
          self->showReloadView(false, retry);
        }
      });
}

void VTCinemaScheduleViewController::loadAllScheduleDataWithDate(
    dates::Date date, const VTXMLElementPtr& film, const std::vector<dates::Date>& showDate) {
  showLoadingWithText(std::nullopt);
  hideReloadDataView();
  std::weak_ptr<VTCinemaScheduleViewController> weak = as<VTCinemaScheduleViewController>();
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
          self->table_->reloadData();
          self->showReloadView(true, retry);
          return;
        }
        self->allFilmShows_.clear();
        for (const auto& show :
             document->valueForKeyPath("shows.show[]").asList().value_or(VTXMLElementList{}))
          if (!isEarlierThanDateByTimeData(show)) self->allFilmShows_.push_back(show);
        self->allFilmShowsDic_[convertDateToStringWithDate(self->selectedDate_)] =
            self->allFilmShows_;
        self->table_->reloadData();
        if (self->allFilmShows_.empty()) self->showReloadView(false, retry);
      });
}

// ---- actions -----------------------------------------------------------------------------------

void VTCinemaScheduleViewController::hideTopSwipView() {
  const Rect full = view()->bounds();
  const double listHeight = Screen::main().applicationFrame().size.height > 460 ? 450 : 360;
  auto poster = posterArea_;
  auto lower = lowerArea_;
  auto table = table_;
  View::animate(0.3, [poster, lower, table, full, listHeight] {
    poster->setFrame(Rect{0, 0, 0, 0});
    lower->setFrame(full);
    Rect f = table->frame();
    f.size.height = listHeight;
    table->setFrame(f);
  });
}

void VTCinemaScheduleViewController::showTopSwipView() {
  const double listHeight = Screen::main().applicationFrame().size.height > 460 ? 280 : 200;
  auto poster = posterArea_;
  auto lower = lowerArea_;
  auto table = table_;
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
  const auto later = filmShowDatesDic_.count(attr(selectedFilmData_, "^name"))
                         ? filmShowDatesDic_.at(attr(selectedFilmData_, "^name"))
                         : std::vector<dates::Date>{};
  if (isShow_) {
    hideTopSwipView();
    isShow_ = false;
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
  table_->reloadData();
}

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
    const Rect f = holder
                       ? holder->frame()
                       : button->convertRectToView(button->bounds(), dateTimeAreaScrollView_.get());
    slideMarkerTo(f.origin.x, f.size.width);
  };
  for (size_t i = 0; i < laterButtons_.size() && i < later.size(); ++i)
    consider(laterButtons_[i], later[i], nullptr);
  const auto now = dates::now();
  consider(todayButton(), now, todayHolder_);
  consider(tomorrowButton(), dates::addDays(now, 1), tomorrowHolder_);
  if (!chosen) return;
  selectedDate_ = *chosen;
  if (films_.empty()) return;
  const std::string dateKey = convertDateToStringWithDate(selectedDate_);
  if (isShow_) {
    const int position = filmIndexById(attr(selectedFilmData_, "^id"));
    const bool stored = position >= 0 && position < static_cast<int>(filmShows_.size()) &&
                        filmShows_[position] && filmShows_[position]->count(dateKey);
    if (stored)
      table_->reloadData();
    else
      loadScheduleDataWithDate(selectedDate_, selectedFilmData_, later);
  } else {
    auto it = allFilmShowsDic_.find(dateKey);
    allFilmShows_ = it == allFilmShowsDic_.end() ? VTXMLElementList{} : it->second;
    if (!allFilmShows_.empty())
      table_->reloadData();
    else
      loadAllScheduleDataWithDate(selectedDate_, selectedFilmData_, later);
  }
}

void VTCinemaScheduleViewController::onCinemaDetail() {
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
  if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(false);
}

// ---- poster strip ------------------------------------------------------------------------------

int VTCinemaScheduleViewController::numberOfItemsInSwipeView(SwipeView&) {
  return static_cast<int>(films_.size());
}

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
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(films_.size())) return;
  hideReloadDataView();
  selectedFilmData_ = films_[index];
  filmNameLabel_->setText(attr(selectedFilmData_, "^name"));
  selectedDate_ = dates::now();
  todayButton()->setEnabled(false);
  tomorrowButton()->setEnabled(true);
  table_->reloadData();
  const auto& entry =
      index < static_cast<int>(filmShows_.size()) ? filmShows_[index] : DatedShows{};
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
  const int index = filmIndexById(attr(selectedFilmData_, "^id"));
  if (index < 0 || index >= static_cast<int>(filmShows_.size()) || !filmShows_[index])
    return nullptr;
  auto it = filmShows_[index]->find(convertDateToStringWithDate(selectedDate_));
  return it == filmShows_[index]->end() ? nullptr : &it->second;
}

const VTXMLElementList* VTCinemaScheduleViewController::filmRows() const {
  return const_cast<VTCinemaScheduleViewController*>(this)->filmRowsMutable();
}

int VTCinemaScheduleViewController::numberOfRowsInSection(TableView&, int) {
  if (!isShow_) return static_cast<int>(allFilmShows_.size());
  auto* list = filmRowsMutable();
  if (!list) return 0;
  VTXMLElementList kept;
  for (const auto& show : *list)
    if (!isEarlierThanDateByTimeData(show)) kept.push_back(show);
  *list = kept;
  return static_cast<int>(list->size());
}

int VTCinemaScheduleViewController::indexOfTimeArrayWithShow(
    const VTXMLElementPtr& show, const std::optional<VTXMLElementList>& timeShows) {
  if (!timeShows) return kNotInPart;
  const std::string seqNo = attr(show, "^seqNo");
  int found = kNotInPart;
  for (size_t i = 0; i < timeShows->size(); ++i)
    if (attr((*timeShows)[i], "^seqNo") == seqNo) found = static_cast<int>(i);
  return found;
}

void VTCinemaScheduleViewController::configCellIcon(
    const std::shared_ptr<View>& content, const std::shared_ptr<ImageView>& timeImageView,
    const std::shared_ptr<ImageView>& timeLineImageView, int morningScheduleIndex,
    int afternoonScheduleIndex, int nightScheduleIndex) {
  struct Part {
    int index;
    Size size;
    const char *icon, *line;
  };
  const Part parts[] = {
      {morningScheduleIndex, {13, 7}, "FilmScheduleMorning", "FilmScheduleYellowLine"},
      {afternoonScheduleIndex, {13, 13}, "FilmScheduleAfternoon", "FilmScheduleYellowLine"},
      {nightScheduleIndex, {10, 9}, "FilmScheduleNight", "FilmScheduleBlueLine"},
  };
  timeImageView->setHidden(true);
  timeLineImageView->setHidden(true);
  const double height = content->bounds().size.height;
  for (const auto& part : parts) {
    if (part.index == kNotInPart) continue;
    timeLineImageView->setHidden(false);
    timeLineImageView->setImage(Image::named(part.line));
    if (part.index == 0) {
      timeImageView->setHidden(false);
      timeImageView->setFrame(Rect{3, 3, part.size.width, part.size.height});
      timeImageView->setImage(Image::named(part.icon));
      const double top = 3 + part.size.height + 3;
      timeLineImageView->setFrame(Rect{9, top, 1, std::max(0.0, height - top)});
    } else {
      timeImageView->setHidden(true);
      timeLineImageView->setFrame(Rect{9, 0, 1, height});
    }
  }
}

void VTCinemaScheduleViewController::configureRow(const std::shared_ptr<TableViewCell>& cell,
                                                  const VTXMLElementPtr& show,
                                                  const VTXMLElementList& list) {
  auto content = cell->contentView();
  auto label = [&](int tag) { return std::dynamic_pointer_cast<Label>(content->viewWithTag(tag)); };
  const std::string start = vtschedule::startTimeText(show);
  const std::string end = "-" + vtschedule::endTimeText(show);
  const std::string price =
      VTMoney::fromCents(vtschedule::highestStandardCents(show)).displayText();
  const std::string dims = attr(show, "film.^dimensional");
  if (isShow_) {
    if (auto l = label(240)) l->setText(start);
    if (auto l = label(241)) l->setText(attr(show, "film.^language"));
    if (auto l = label(242)) l->setText(attr(show, "film.^imax") == "1" ? dims + " IMAX" : dims);
    if (auto l = label(243)) l->setText(price);
    if (auto l = label(244)) l->setText(attr(show, "^hallName"));
    if (auto l = label(246)) l->setText(end);
  } else {
    if (auto poster = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(201))) {
      auto it = filmImgs_.find(attr(show, "film.^filmUId"));
      if (it != filmImgs_.end())
        vtcatalogue::loadImage(poster, it->second, "DefaultImageSmall");
      else
        vtcatalogue::loadImage(poster, std::nullopt, "DefaultImageSmall");
    }
    if (auto l = label(202)) l->setText(attr(show, "film.^name"));
    if (auto l = label(203)) l->setText(start);
    if (auto l = label(204)) l->setText(end);
    if (auto l = label(205)) l->setText(attr(show, "film.^language"));
    if (auto l = label(206)) l->setText(price);
    if (auto l = label(207)) l->setText(dims);
    if (auto l = label(208)) l->setText(attr(show, "^hallName"));
  }
  cell->setBackgroundColor(Color::clear());
  content->setFrame(Rect{0, 0, cell->bounds().size.width, isShow_ ? 70.0 : 108.0});
  auto& splitter = VTFilmSchedule::sharedFilmSchedule();
  configCellIcon(
      content, std::dynamic_pointer_cast<ImageView>(content->viewWithTag(247)),
      std::dynamic_pointer_cast<ImageView>(content->viewWithTag(248)),
      indexOfTimeArrayWithShow(show, splitter.numberOfFilmScheduleByTime(1, list, selectedDate_)),
      indexOfTimeArrayWithShow(show, splitter.numberOfFilmScheduleByTime(2, list, selectedDate_)),
      indexOfTimeArrayWithShow(show, splitter.numberOfFilmScheduleByTime(3, list, selectedDate_)));
  const bool shut = vtschedule::isPastPurchaseCutOff(show, cinemaConfig_);
  cell->setUserInteractionEnabled(!shut);
  for (const auto& sub : content->subviews())
    if (auto l = std::dynamic_pointer_cast<Label>(sub)) l->setEnabled(!shut);
  if (auto hall = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(245)))
    hall->setImage(Image::named(shut ? "CinemaScheduleHallIcon_gray" : "CinemaScheduleHallIcon"));
}

std::shared_ptr<TableViewCell> VTCinemaScheduleViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(isShow_ ? kFilmCell : kAllCell);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kAllCell);
  const VTXMLElementList* list = isShow_ ? filmRows() : &allFilmShows_;
  if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size())) return cell;
  configureRow(cell, (*list)[ip.row], *list);
  return cell;
}

std::optional<IndexPath> VTCinemaScheduleViewController::willSelectRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const VTXMLElementList* list = isShow_ ? filmRows() : &allFilmShows_;
  if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size())) return std::nullopt;
  if (!vtschedule::isPastPurchaseCutOff((*list)[ip.row], cinemaConfig_)) return ip;
  // A shut row takes no touches. One drawn open whose show has passed the cut-off since is told
  // about, and shut.
  if (auto cell = table.cellForRowAtIndexPath(ip); cell && cell->isUserInteractionEnabled()) {
    configureRow(cell, (*list)[ip.row], *list);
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
  const VTXMLElementList shows = *list;
  transitionNextControllerWithCinemaShows(shows, ip.row);
}

void VTCinemaScheduleViewController::transitionNextControllerWithCinemaShows(
    const VTXMLElementList& shows, int showIndex) {
  if (showIndex < 0 || showIndex >= static_cast<int>(shows.size())) return;
  const auto& show = shows[showIndex];
  auto order = vtschedule::makeOrder(
      show, attr(show, "film.^filmUId"),
      {attr(cinema_, "^id"), attr(cinema_, "^linkId"), attr(cinema_, "^name")}, cinemaConfig_);
  VTXMLElementList drawerShows;
  int selected = showIndex;
  if (isShow_) {
    drawerShows = shows;
  } else {
    selected = 0;
    for (size_t i = 0; i < shows.size(); ++i) {
      if (attr(shows[i], "film.^filmUId") != order->filmUId.value_or("")) continue;
      if (static_cast<int>(i) == showIndex) selected = static_cast<int>(drawerShows.size());
      drawerShows.push_back(shows[i]);
    }
  }
  auto container = vtschedule::makeSeatSelection(order, cinemaConfig_, drawerShows, selected);
  auto nav = navigationControllerPtr();
  if (container && nav) nav->pushViewController(container, true);
}
