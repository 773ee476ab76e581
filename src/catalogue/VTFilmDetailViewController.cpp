/*
 * Shows one film's detail page inside a vertical scroll view: a poster, one-line fields that
 * scroll sideways in their own strips, duration and release lines, a buy bar shown only for hot
 * films, and an introduction sized to its text. The film element and hot flag arrive as key-value
 * properties that the base class copies in during viewDidLoad. viewDidLoad then fetches the detail
 * with the cache allowed, while a pull to refresh fetches it without the cache. Each successful
 * answer replaces filmDetail_, and setUpFilmInfoView lays out every field from it and resizes the
 * page.
 */
#include "src/catalogue/VTFilmDetailViewController.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/ImageLoader.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextMeasure.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTFilmService.h"

using namespace rg;

namespace {

// Page name passed to beginPage and endPage.
constexpr const char* kPage = "VTFilmDetailViewController";
// Fields start right of the 118-wide poster at x=10 (10 + 118 + 10 = 138). Each row is 172 wide: a
// 44-wide caption, then 128 for the value.
constexpr double kFieldX = 138, kFieldWidth = 172, kCaptionWidth = 44;

// Reads the text content under path + ".text.#content", or empty when there is no document or no
// such node. For example, "filmU.director" reads "filmU.director.text.#content".
std::string detailText(const std::shared_ptr<VTXMLDocument>& detail, const std::string& path) {
  return detail ? detail->valueForKeyPath(path + ".text.#content").text().value_or("")
                : std::string();
}

}  // namespace

VTFilmDetailViewController::VTFilmDetailViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);  // the page starts below the bar
  // Defines "film" and "isHotFilm" as settable keys, so ext values or setValueForKey (as onBuy
  // does on the schedule screen) can fill them. The film element is converted to and from a Value
  // by VTCinemaConfig.
  defineProperty(
      "film", [this](const Value& v) { film_ = VTCinemaConfig::elementFromValue(v); },
      [this] { return VTCinemaConfig::elementValue(film_); });
  defineProperty(
      "isHotFilm", [this](const Value& v) { isHotFilm_ = v.asBool(); },
      [this] { return Value(isHotFilm_); });
}

// Drops the location-change observer that viewDidLoad registered under this pointer.
VTFilmDetailViewController::~VTFilmDetailViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Adds a caption at x=138 and returns the value label inside a 128-wide strip. setUpFilmInfoView
// later widens the label to its text and gives the strip a matching content size, so a long value
// scrolls sideways.
std::shared_ptr<Label> VTFilmDetailViewController::field(const std::string& caption, double y) {
  auto captionLabel = std::make_shared<Label>(Rect{kFieldX, y, kCaptionWidth, 20});
  captionLabel->setText(caption);
  captionLabel->setTextColor(Color::rgb(170, 170, 176));
  captionLabel->setFont(Font::systemFont(13));
  page_->addSubview(captionLabel);
  // Each one-line field scrolls sideways inside its own strip.
  auto strip = std::make_shared<ScrollView>(
      Rect{kFieldX + kCaptionWidth, y, kFieldWidth - kCaptionWidth, 20});
  strip->setShowsHorizontalScrollIndicator(false);
  strip->setBackgroundColor(Color::clear());
  auto label = std::make_shared<Label>(Rect{0, 0, kFieldWidth - kCaptionWidth, 20});
  label->setTextColor(Color::white());
  label->setFont(Font::systemFont(13));
  strip->addSubview(label);
  page_->addSubview(strip);
  return label;
}

void VTFilmDetailViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const double w = view()->bounds().size.width;
  page_ = std::make_shared<ScrollView>(view()->bounds());
  page_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  page_->setAlwaysBounceVertical(true);
  page_->setAccessibilityIdentifier("film.detail.page");
  view()->addSubview(page_);
  setScrollView(page_);
  VTSectionMenuHost::makeRoomForButton(*page_);

  filmImageView_ = std::make_shared<ImageView>(Rect{10, 10, 118, 165});
  filmImageView_->setContentMode(ContentMode::ScaleAspectFill);
  filmImageView_->setClipsToBounds(true);
  page_->addSubview(filmImageView_);
  // Rows are 23 points apart (10, 33, 56, ...), each 20 high, ending with the release line at 148.
  directorLabel_ = field("导演：", 10);
  playersLabel_ = field("主演：", 33);
  typeLabel_ = field("类型：", 56);
  languageLabel_ = field("语言：", 79);
  editionLabel_ = field("版本：", 102);
  // Duration and release date get plain labels with no scrolling strip; their width stays 128.
  auto plain = [this](const std::string& caption, double y) {
    auto c = std::make_shared<Label>(Rect{kFieldX, y, kCaptionWidth, 20});
    c->setText(caption);
    c->setTextColor(Color::rgb(170, 170, 176));
    c->setFont(Font::systemFont(13));
    page_->addSubview(c);
    auto l =
        std::make_shared<Label>(Rect{kFieldX + kCaptionWidth, y, kFieldWidth - kCaptionWidth, 20});
    l->setTextColor(Color::white());
    l->setFont(Font::systemFont(13));
    page_->addSubview(l);
    return l;
  };
  durationLabel_ = plain("片长：", 125);
  dateInLabel_ = plain("上映：", 148);

  // The buy bar sits under the poster (10 + 165 + 10 = 185) and is hidden in viewDidLoad unless
  // the film is hot.
  buyControllView_ = View::make(Rect{10, 185, w - 20, 44});
  auto buy = std::make_shared<Button>(buyControllView_->bounds());
  buy->setTitle("选座购票");
  buy->setTitleColor(Color::white());
  buy->setBackgroundColor(Color::rgb(217, 51, 56));
  buy->layer().cornerRadius = 6;
  buy->setAccessibilityIdentifier("film.detail.buy");
  std::weak_ptr<VTFilmDetailViewController> weak = as<VTFilmDetailViewController>();
  buy->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onBuy();
      },
      ControlEventTouchUpInside);
  buyControllView_->addSubview(buy);
  page_->addSubview(buyControllView_);

  // Starts at y=240 with a placeholder height of 160; setUpFilmInfoView resizes it to its text.
  introductionTextView_ = std::make_shared<TextView>(Rect{10, 240, w - 20, 160});
  introductionTextView_->setEditable(false);
  // Scrolling is off, so the page scrolls the long text instead of the text view.
  introductionTextView_->setScrollEnabled(false);
  introductionTextView_->setBackgroundColor(Color::clear());
  introductionTextView_->setTextColor(Color::rgb(220, 220, 225));
  introductionTextView_->setFont(Font::systemFont(14));
  page_->addSubview(introductionTextView_);
}

void VTFilmDetailViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // copies "film" and "isHotFilm" from ext
  setTitle(film_ ? film_->attributeForName("name").value_or("") : std::string());
  // Read after the base class has copied the properties in, so the buy bar follows the passed
  // flag.
  buyControllView_->setHidden(!isHotFilm_);
  shareButton_ = rightButtonWithImage(Image::named("FilmInfoShareButton"),
                                      Image::named("FilmInfoShareButtonHighlighted"));
  shareButton_->setAccessibilityIdentifier("film.detail.share");
  std::weak_ptr<VTFilmDetailViewController> weak = as<VTFilmDetailViewController>();
  shareButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onSharing();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(shareButton_));
  auto refresh = RefreshControl::attach(page_);
  refresh->setIndicatorStyle(ActivityIndicatorStyle::White);
  refresh->addTarget(
      this,
      [weak](const std::shared_ptr<Control>& sender) {
        if (auto self = weak.lock())
          self->dropViewDidBeginRefreshing(std::dynamic_pointer_cast<RefreshControl>(sender));
      },
      ControlEventValueChanged);
  setRefreshControl(refresh);
  showLoadingWithText(std::nullopt);
  // Sharing reads filmDetail_, so the share button waits until the first load's handler runs. That
  // handler runs on error too.
  shareButton_->setEnabled(false);
  // Passes true so the service may answer from its cache; the pull-to-refresh path passes false.
  loadFilmDetailWithCache(true, [weak] {
    if (auto self = weak.lock()) {
      self->hideLoadingText();
      self->shareButton_->setEnabled(true);
    }
  });
  NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                  [weak](const Notification&) {
                                                    if (auto self = weak.lock())
                                                      self->onLocationChange();
                                                  });
}

void VTFilmDetailViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void VTFilmDetailViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

void VTFilmDetailViewController::loadFilmDetailWithCache(bool cache,
                                                         std::function<void()> handler) {
  // A missing film, or a film without an id, sends an empty id.
  const std::string id = film_ ? film_->attributeForName("id").value_or("") : std::string();
  std::weak_ptr<VTFilmDetailViewController> weak = as<VTFilmDetailViewController>();
  VTFilmService::qryUniqueFilmDetailWithCache(
      cache, id,
      [weak, cache, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                             OptError error) {
        // The handler runs before the error check, so loading state ends before any alert appears.
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          // The retry reloads with the same cache flag and restores the loading state that the
          // handler just cleared. It ends the pull-down only if one was in progress when retry was
          // tapped.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, cache] {
            auto me = weak.lock();
            if (!me) return;
            me->showLoadingWithText(std::nullopt);
            me->shareButton_->setEnabled(false);
            const bool pulling = me->refreshControl() && me->refreshControl()->isRefreshing();
            me->loadFilmDetailWithCache(cache, [weak, pulling] {
              auto again = weak.lock();
              if (!again) return;
              again->hideLoadingText();
              again->shareButton_->setEnabled(true);
              if (pulling && again->refreshControl()) again->refreshControl()->endRefreshing();
            });
          });
          return;
        }
        // Only a successful answer replaces filmDetail_; after an error the previous detail stays
        // on screen.
        self->filmDetail_ = document;
        self->setUpFilmInfoView();
      });
}

std::string VTFilmDetailViewController::editionText(const std::shared_ptr<VTXMLDocument>& detail) {
  // Lists each dimensional value as it is, then each imax value ("0" gives 非IMAX, anything else
  // IMAX), joined by "/". For example, dimensional 2D and 3D with imax 1 give "2D/3D/IMAX"; no
  // entries give "".
  std::vector<std::string> entries;
  if (!detail) return "";
  for (const auto& d : detail->valueForKeyPath("filmU.dimensionalContained.dimensional[]")
                           .asList()
                           .value_or(VTXMLElementList{}))
    entries.push_back(d->stringValue());
  for (const auto& i :
       detail->valueForKeyPath("filmU.imaxContained.imax[]").asList().value_or(VTXMLElementList{}))
    entries.push_back(i->stringValue() == "0" ? "非IMAX" : "IMAX");
  std::string out;
  for (size_t k = 0; k < entries.size(); ++k) out += (k ? "/" : "") + entries[k];
  return out;
}

void VTFilmDetailViewController::setUpFilmInfoView() {
  const auto& d = filmDetail_;
  auto links =
      d ? d->valueForKeyPath("filmU.pictureLinks.link[]").asList().value_or(VTXMLElementList{})
        : VTXMLElementList{};
  // The URL picked from the picture links with selector argument 3 is kept so onSharing can find
  // the same poster on disk.
  posterUrl_ = VTFilmService::imageSelectorByLinks(links, 3);
  vtcatalogue::loadImage(filmImageView_, posterUrl_, "DefaultImage");
  directorLabel_->setText(detailText(d, "filmU.director"));
  playersLabel_->setText(detailText(d, "filmU.player"));
  typeLabel_->setText(detailText(d, "filmU.type"));
  languageLabel_->setText(detailText(d, "filmU.language"));
  editionLabel_->setText(editionText(d));
  // Each strip label is widened to its one-line text width, rounded up plus 1, and its strip's
  // content size matches, so text wider than 128 scrolls. For example, a measured width of 200.3
  // gives 202.
  for (auto& label : {directorLabel_, playersLabel_, typeLabel_, languageLabel_, editionLabel_}) {
    Rect f = label->frame();
    f.size.width = std::ceil(textmeasure::singleLine(label->text(), label->font()).width) + 1;
    label->setFrame(f);
    if (auto strip = dynamic_cast<ScrollView*>(label->superview()))
      strip->setContentSize(Size{f.size.width, f.size.height});
  }
  const std::string duration = detailText(d, "filmU.duration");
  // An empty duration stays empty instead of showing the unit alone.
  durationLabel_->setText(duration.empty() ? "" : duration + "分钟");
  dateInLabel_->setText(detailText(d, "filmU.dateIn"));
  introductionTextView_->setText(detailText(d, "filmU.introduction"));
  Rect intro = introductionTextView_->frame();
  // The height is the wrapped text height at the view's width less 16, plus 24. For example, on a
  // 320-wide screen the view is 300 wide, the text is measured at 284, and 100 points of text give
  // a height of 124.
  intro.size.height = textmeasure::wrapped(introductionTextView_->text(),
                                           introductionTextView_->font(), intro.size.width - 16)
                          .height +
                      24;
  introductionTextView_->setFrame(intro);
  const double bottom = intro.origin.y + intro.size.height;
  // The content height is the larger of the intro's bottom and the page height, plus 10, so the
  // page always scrolls a little. For example, a bottom of 364 (240 + 124) in a 504-high page
  // gives 514.
  page_->setContentSize(
      Size{page_->bounds().size.width, std::max(bottom, page_->bounds().size.height) + 10});
}

void VTFilmDetailViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>&) {
  std::weak_ptr<VTFilmDetailViewController> weak = as<VTFilmDetailViewController>();
  // Refresh skips the cache. endRefreshing runs on every outcome, because the load calls its
  // handler before the error check.
  loadFilmDetailWithCache(false, [weak] {
    if (auto self = weak.lock())
      if (self->refreshControl()) self->refreshControl()->endRefreshing();
  });
}

void VTFilmDetailViewController::onLocationChange() {
  if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(false);
}

void VTFilmDetailViewController::onBuy() {
  auto nav = navigationControllerPtr();
  if (!nav) return;
  // An existing schedule screen in the stack is reused by popping back to it, and its film is left
  // as it was. Only otherwise is a new one created and given this film.
  for (const auto& screen : nav->viewControllers())
    if (screen->storyboardIdentifier() == "VTScheduleViewController") {
      nav->popToViewController(screen.get(), true);
      return;
    }
  // Falls back to the film storyboard by name when this screen did not come from a storyboard.
  auto sb = storyboard() ? storyboard() : Storyboard::storyboardWithName("VTFilmStoryboard");
  auto schedule =
      sb ? sb->instantiateViewControllerWithIdentifier("VTScheduleViewController") : nullptr;
  if (!schedule) return;
  schedule->setValueForKey("film", VTCinemaConfig::elementValue(film_));
  nav->pushViewController(schedule, true);
}

void VTFilmDetailViewController::onSharing() {
  kits::ShareContent content;
  // The film name between two "#" signs serves as both content and title; for example, name X
  // gives "#X#".
  content.content =
      "#" + (film_ ? film_->attributeForName("name").value_or("") : std::string()) + "#";
  content.title = content.content;
  content.description = detailText(filmDetail_, "filmU.introduction");
  content.url = kShareLink;
  content.mediaType = 1;
  // The poster as the image loader keeps it on disk (what the poster view shows).
  if (posterUrl_ && net::ImageLoader::shared().diskExists(*posterUrl_))
    content.imagePath = net::ImageLoader::shared().diskPath(*posterUrl_);
  struct Target {
    const char* title;
    int platform;
  };
  // Each entry pairs a button title with the platform code passed to the share kit.
  static const Target targets[] = {{"腾讯微博", kits::kShareTypeTencentWeibo},
                                   {"新浪微博", kits::kShareTypeSinaWeibo},
                                   {"QQ", kits::kShareTypeQQ},
                                   {"QQ空间", kits::kShareTypeQQSpace},
                                   {"微信好友", kits::kShareTypeWeixiSession},
                                   {"微信朋友圈", kits::kShareTypeWeixiTimeline}};
  auto sheet = Alert::make("内容分享", "", std::string("取消"));
  std::weak_ptr<VTFilmDetailViewController> weak = as<VTFilmDetailViewController>();
  for (const auto& t : targets) {
    const int platform = t.platform;
    // Each button captures its own copy of the content and platform, plus a weak reference, so a
    // share that finishes after the page has closed does nothing.
    sheet->addButton(t.title, [weak, content, platform] {
      kits::ShareKit::shared().share(
          content, {platform}, [weak](int, kits::ShareState state, std::optional<Error> error) {
            auto self = weak.lock();
            if (!self) return;
            // Only success and failure show a note; any other state shows nothing.
            if (state == kits::ShareState::Success)
              self->showTitleText(std::string("提示"), std::string("您已分享成功"));
            else if (state == kits::ShareState::Fail)
              self->showTitleText(std::string("提示"),
                                  "分享失败,原因:" + (error ? error->description : std::string()));
          });
    });
  }
  sheet->show();
}
