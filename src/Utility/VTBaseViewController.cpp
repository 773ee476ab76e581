#include "src/Utility/VTBaseViewController.h"

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/ImageLoader.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/service/VTWebService.h"
#include "src/service/VTWebServiceRequest.h"

using namespace rg;

namespace {

constexpr double kBannerHeight = 50;

std::shared_ptr<Window> applicationWindow() {
  if (auto delegate = Application::shared().delegate(); delegate && delegate->window) return delegate->window;
  return Window::keyWindow();
}

// The picture link of an event the banner shows: the last one of type "ATVT_640x88".
std::optional<std::string> bannerPictureAddress(const VTXMLElementPtr& event) {
  auto links = event->valueForKeyPath("pictureLinks.link[]").asList();
  std::optional<std::string> address;
  if (!links) return address;
  for (const auto& link : *links)
    if (link->attributeForName("type") == "ATVT_640x88") address = link->stringValue();
  return address;
}

// Fetches the banner pictures one after another ("DefaultBanner" for one that cannot be had).
struct BannerPictures : std::enable_shared_from_this<BannerPictures> {
  std::vector<std::string> addresses;
  std::vector<std::shared_ptr<Image>> pictures;
  std::function<void(std::vector<std::shared_ptr<Image>>)> done;
  void next() {
    if (pictures.size() >= addresses.size()) {
      done(std::move(pictures));
      return;
    }
    auto self = shared_from_this();
    net::ImageLoader::shared().load(addresses[pictures.size()], {},
                                    [self](std::shared_ptr<Bitmap> bitmap, OptError) {
                                      self->pictures.push_back(bitmap ? Image::fromBitmap(bitmap, 2.0)
                                                                      : Image::named("DefaultBanner"));
                                      self->next();
                                    });
  }
};

}  // namespace

VTBaseViewController::VTBaseViewController() {
  defineProperty(
      "ext",
      [this](const Value& v) {
        if (v.isDict()) ext_ = v.asDict();
        else ext_.reset();
      },
      [this]() { return ext_ ? Value(*ext_) : Value(); });
}

VTBaseViewController::~VTBaseViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void VTBaseViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  settingBackgroundView();
  settingBackbutton();
  settingTitleView();
  huds_.clear();
  identityDictionary_.clear();
  if (auto table = tableView()) {
    auto control = RefreshControl::attach(table);
    control->setIndicatorStyle(ActivityIndicatorStyle::White);
    std::weak_ptr<VTBaseViewController> weakSelf = as<VTBaseViewController>();
    control->addTarget(
        this,
        [weakSelf](const std::shared_ptr<Control>& sender) {
          if (auto self = weakSelf.lock())
            self->dropViewDidBeginRefreshing(std::dynamic_pointer_cast<RefreshControl>(sender));
        },
        ControlEventValueChanged);
    refreshControl_ = control;
  }
  applyFieldTints();
  applyExt();
}

void VTBaseViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  auto& share = kits::ShareKit::shared();
  if (Application::shared().canOpenURL("weixin://") && !share.isConnected(kits::kShareTypeWeixiSession) &&
      !share.isConnected(kits::kShareTypeWeixiTimeline))
    share.connectWeChat(VTConfigHelper::stringForKey("WeChatAppKey"));
  applyFieldTints();
}

// The phone applies these tints to every field through the appearance proxies; here the fields
// of the screen's own tree get them.
void VTBaseViewController::applyFieldTints() {
  if (!isViewLoaded()) return;
  std::function<void(View&)> walk = [&](View& v) {
    if (dynamic_cast<TextField*>(&v)) v.setTintColor(Color::rgb(70, 130, 180));
    else if (dynamic_cast<TextView*>(&v)) v.setTintColor(Color::systemBlue());
    for (const auto& sub : v.subviews()) walk(*sub);
  };
  walk(*view());
}

// Each key of `ext` that this screen knows becomes its property of the same name.
void VTBaseViewController::applyExt() {
  if (!ext_) return;
  for (const auto& [key, value] : *ext_)
    if (key != "ext" && hasKey(key)) setValueForKey(key, value);
}

void VTBaseViewController::onEmbeddedClick(const std::shared_ptr<Control>& sender) {
  auto bindable = std::dynamic_pointer_cast<PXBindable>(sender);
  if (!bindable) return;
  if (auto block = bindable->bindingForKeyAs<VTEmbeddedClickBlock>(kBindingKeyEmbeddedClick); block && *block)
    (*block)(sender);
}

void VTBaseViewController::addEmbeddedClickTarget(const std::shared_ptr<Control>& control) {
  if (!control) return;
  std::weak_ptr<VTBaseViewController> weakSelf = as<VTBaseViewController>();
  control->addTarget(
      this,
      [weakSelf](const std::shared_ptr<Control>& sender) {
        if (auto self = weakSelf.lock()) self->onEmbeddedClick(sender);
      },
      ControlEventTouchUpInside);
}

void VTBaseViewController::mainViewPresentViewController(const ViewControllerPtr& screen, bool /*animated*/,
                                                         std::function<void()> completion) {
  auto navigation = std::make_shared<NavigationController>(screen);
  configureNavigationController(navigation.get());
  navigation->view()->setBackgroundColor(Color::clear());
  auto main = shareMainViewController();
  auto presenter = main ? main->navigationControllerPtr() : nullptr;
  if (!presenter) {
    log("WARN", "no main screen to present from");
    return;
  }
  presenter->presentViewController(navigation, true, std::move(completion));
}

void VTBaseViewController::dismissViewControllerMainViewAnimated(bool /*animated*/, std::function<void()> completion) {
  if (auto navigation = navigationControllerPtr()) navigation->dismissViewControllerAnimated(true, std::move(completion));
}

void VTBaseViewController::addADViewAtTableView(const std::shared_ptr<TableView>& table) {
  if (!table) return;
  table->setTableHeaderView(nullptr);
  double width = table->bounds().size.width;
  auto container = View::make(Rect{0, 0, width, kBannerHeight});
  container->setAccessibilityIdentifier("base.banner");
  auto pager = std::make_shared<ScrollView>(container->bounds());
  pager->setPagingEnabled(true);
  pager->setBackgroundColor(Color::clear());
  pager->setShowsHorizontalScrollIndicator(false);
  container->addSubview(pager);
  auto close = std::make_shared<VTBindableButton>(Rect{width - 31, 5, 26, 26});
  close->setBackgroundImage(Image::named("ADCloseButton"));
  close->setAccessibilityIdentifier("base.banner.close");
  std::weak_ptr<TableView> weakTable = table;
  close->setBinding(VTEmbeddedClickBlock([weakTable](const std::shared_ptr<Control>&) {
                      if (auto t = weakTable.lock()) t->setTableHeaderView(nullptr);
                    }),
                    kBindingKeyEmbeddedClick);
  addEmbeddedClickTarget(close);
  container->addSubview(close);

  // Only the latest banner may fill the header: an older answer (another city) is dropped.
  uint64_t serial = ++bannerSerial_;
  std::string city = VTGlobal::currentCity().value_or("(null)");
  auto request = VTWebServiceRequest::phoneRequestWithAction("qryCinemaAtivity",
                                                              {{"searchKey", "L;O"}, {"searchValue", city + ";N"}});
  std::weak_ptr<VTBaseViewController> weakSelf = as<VTBaseViewController>();
  VTWebService::asyncWebServiceCallWithRequest(
      request, [weakSelf, weakTable, container, pager, serial](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                                                              OptError error) {
        auto self = weakSelf.lock();
        if (!self || self->bannerSerial_ != serial || error || !doc) return;
        auto events = doc->valueForKeyPath("activities.list.single[]").asList();
        if (!events || events->empty()) return;
        struct Page {
          VTXMLElementPtr event;
          std::string address;
          std::shared_ptr<Image> picture;
        };
        auto pages = std::make_shared<std::vector<Page>>();
        for (const auto& event : *events)
          if (auto address = bannerPictureAddress(event)) pages->push_back({event, *address, nullptr});
        if (pages->empty()) return;

        // The pictures come one after another; the banner shows once all are in.
        auto finish = [weakSelf, weakTable, container, pager, pages, serial]() {
          auto self = weakSelf.lock();
          auto table = weakTable.lock();
          if (!self || !table || self->bannerSerial_ != serial) return;
          Size size = pager->bounds().size;
          for (size_t i = 0; i < pages->size(); ++i) {
            const auto& page = (*pages)[i];
            auto button = std::make_shared<VTBindableButton>(Rect{i * size.width, 0, size.width, size.height});
            button->setBackgroundImage(page.picture);
            button->setAccessibilityIdentifier("base.banner.page");
            VTXMLElementPtr event = page.event;
            button->setBinding(VTEmbeddedClickBlock([weakSelf, event](const std::shared_ptr<Control>&) {
                                 auto self = weakSelf.lock();
                                 auto board = self ? Storyboard::storyboardWithName("VTMoreStoryboard") : nullptr;
                                 auto detail =
                                     board ? board->instantiateViewControllerWithIdentifier("VTEventDetailViewController")
                                           : nullptr;
                                 if (!detail) return;
                                 detail->setValueForKey("event", Value::object(event));
                                 if (auto navigation = self->navigationControllerPtr())
                                   navigation->pushViewController(detail, true);
                               }),
                               kBindingKeyEmbeddedClick);
            self->addEmbeddedClickTarget(button);
            pager->addSubview(button);
          }
          pager->setContentSize({pages->size() * size.width, size.height});
          table->setTableHeaderView(container);
        };
        auto load = std::make_shared<BannerPictures>();
        load->addresses.reserve(pages->size());
        for (const auto& page : *pages) load->addresses.push_back(page.address);
        load->done = [pages, finish](std::vector<std::shared_ptr<Image>> pictures) {
          for (size_t i = 0; i < pictures.size(); ++i) (*pages)[i].picture = pictures[i];
          finish();
        };
        load->next();
      });
}

void VTBaseViewController::showTitleText(const std::optional<std::string>& title,
                                         const std::optional<std::string>& detail) {
  auto window = applicationWindow();
  if (!window) return;
  auto overlay = std::make_shared<ProgressOverlay>(window);
  overlay->setMode(ProgressOverlayMode::Text);
  overlay->setRemoveFromSuperViewOnHide(true);
  if (title) {
    overlay->setLabelText(*title);
    overlay->setLabelFont(Font::systemFont(17));
  }
  overlay->setDetailsLabelText(detail.value_or(""));
  overlay->setDetailsLabelFont(Font::systemFont(15));
  window->addOverlay(overlay);
  hud_ = overlay;
  overlay->show(true);
  overlay->hide(true, ProgressOverlay::kToastDuration);
}

void VTBaseViewController::showLoadingWithText(const std::optional<std::string>& text) {
  auto overlay = std::make_shared<ProgressOverlay>(view());
  if (text) overlay->setLabelText(*text);
  overlay->setMode(ProgressOverlayMode::CustomView);
  overlay->setRemoveFromSuperViewOnHide(true);
  auto spinner = std::make_shared<ImageView>(Rect{0, 0, 47, 47});
  spinner->setBackgroundColor(Color::clear());
  spinner->setImage(Image::named("loading"));
  LayerAnimation rotation;
  rotation.keyPath = "transform.rotation.z";
  rotation.byValue = 2 * M_PI;
  rotation.duration = 0.5;
  rotation.cumulative = true;
  rotation.repeatCount = 100000;
  rotation.removedOnCompletion = false;
  spinner->layer().addAnimation(rotation, "rotationAnimation");
  overlay->setCustomView(spinner);
  view()->addSubview(overlay);
  overlay->show(true);
  huds_.push_back(overlay);
}

void VTBaseViewController::hideLoadingText() {
  if (huds_.empty()) return;
  huds_.back()->hide(true);
  huds_.pop_back();
}

void VTBaseViewController::showReloadDataViewWithFrame(const Rect& frame, const std::optional<Color>& backgroundColor,
                                                       const std::shared_ptr<Image>& backgroundImage, bool failed,
                                                       std::function<void()> handler) {
  double w = frame.size.width, h = frame.size.height;
  if (!reloadView_) {
    reloadView_ = View::make(frame);
    reloadView_->setAccessibilityIdentifier("base.reload");
  }
  reloadView_->setBackgroundColor(backgroundColor.value_or(Color::clear()));
  if (backgroundImage) {
    // Fills the reload view (its own bounds, wherever the view stands on the screen).
    auto back = std::make_shared<ImageView>(reloadView_->bounds());
    back->setImage(backgroundImage);
    reloadView_->addSubview(back);
  }
  auto picture = std::make_shared<ImageView>(failed ? Rect{w / 2 - 55, h / 2 - 55, 111, 73}
                                                    : Rect{w / 2 - 80, h / 2 - 45, 169, 24});
  picture->setBackgroundColor(Color::clear());
  picture->setImage(Image::named(failed ? "reload_data" : "Refresh_without_data"));
  auto button = std::make_shared<VTBindableButton>(Rect{0, 0, w, h});
  button->setBackgroundColor(Color::clear());
  button->setAccessibilityIdentifier("base.reload.button");
  if (handler) {
    std::weak_ptr<VTBaseViewController> weakSelf = as<VTBaseViewController>();
    button->setBinding(VTEmbeddedClickBlock([weakSelf, handler](const std::shared_ptr<Control>&) {
                         if (auto self = weakSelf.lock()) self->hideReloadDataView();
                         handler();
                       }),
                       kBindingKeyEmbeddedClick);
  }
  addEmbeddedClickTarget(button);
  reloadView_->addSubview(picture);
  reloadView_->addSubview(button);
  view()->addSubview(reloadView_);
}

void VTBaseViewController::hideReloadDataView() {
  if (reloadView_) reloadView_->removeFromSuperview();
  reloadView_.reset();
}

void VTBaseViewController::performSegue(const std::string& identifier, const ValueDict& params) {
  identityDictionary_[identifier] = params;
  performSegueWithIdentifier(identifier, Value());
}

void VTBaseViewController::prepareForSegue(StoryboardSegue& segue, const Value& /*sender*/) {
  auto found = identityDictionary_.find(segue.identifier);
  if (found == identityDictionary_.end() || !segue.destination) return;
  if (segue.destination->hasKey("ext")) segue.destination->setValueForKey("ext", Value(found->second));
}

void VTBaseViewController::settingBackgroundView() {
  auto main = shareMainViewController();
  std::shared_ptr<Image> picture;
  // The main screen's background picture view is the rearmost view of its tree.
  if (main && main.get() != this && main->isViewLoaded() && !main->view()->subviews().empty())
    if (auto back = std::dynamic_pointer_cast<ImageView>(main->view()->subviews().front())) picture = back->image();
  Rect b = view()->bounds();
  auto background = std::make_shared<ImageView>(Rect{0, -70, b.size.width, b.size.height + 70});
  background->setImage(picture);
  background->setAccessibilityIdentifier("base.background");
  view()->insertSubview(background, 0);
}

std::shared_ptr<Button> VTBaseViewController::backbutton() {
  auto button = std::make_shared<Button>(Rect{0, 0, 44, 44});
  button->setImage(Image::named("BackButton"));
  button->setImage(Image::named("BackButtonHighlighted"), ControlStateHighlighted);
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  button->setImageEdgeInsets(EdgeInsets{0, kSystemVersion >= 7 ? -20.0 : -10.0, 0, 0});
  button->setAccessibilityIdentifier("base.back");
  std::weak_ptr<VTBaseViewController> weakSelf = as<VTBaseViewController>();
  button->addTarget(
      this,
      [weakSelf](const std::shared_ptr<Control>&) {
        if (auto self = weakSelf.lock()) self->goBack();
      },
      ControlEventTouchUpInside);
  return button;
}

std::shared_ptr<Button> VTBaseViewController::rightButtonWithImage(const std::shared_ptr<Image>& image,
                                                                   const std::shared_ptr<Image>& highlightedImage) {
  auto button = std::make_shared<Button>(Rect{0, 0, 44, 44});
  button->setImage(image);
  button->setImage(highlightedImage, ControlStateHighlighted);
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  if (kSystemVersion >= 7) button->setImageEdgeInsets(EdgeInsets{0, 10, 0, -10});
  return button;
}

void VTBaseViewController::settingBackbutton() {
  auto navigation = navigationController();
  if (navigation && navigation->viewControllers().size() > 1)
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(backbutton()));
}

void VTBaseViewController::settingTitleView() {
  titleLabel_ = std::make_shared<Label>(Rect{0, 0, 200, 22});
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setText(title());
  navigationItem().setTitleView(titleLabel_);
}

void VTBaseViewController::setTitle(std::string title) {
  if (titleLabel_) titleLabel_->setText(title);
  ViewController::setTitle(std::move(title));
}

void VTBaseViewController::goBack() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void VTBaseViewController::hideBackButton() {
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
}

void VTBaseViewController::showBackButton() { settingBackbutton(); }

void VTBaseViewController::dropViewDidBeginRefreshing(const std::shared_ptr<RefreshControl>& control) {
  std::weak_ptr<RefreshControl> weakControl = control;
  RunLoop::main().postAfter(3, [weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

void VTBaseViewController::setKeyboardControls(std::shared_ptr<KeyboardControls> k) {
  keyboardControls_ = std::move(k);
}

void VTBaseViewController::textFieldDidBeginEditing(TextField& field) {
  if (keyboardControls_) keyboardControls_->setActiveField(field.shared_from_this());
}

bool VTBaseViewController::textViewShouldBeginEditing(TextView& v) {
  if (keyboardControls_) keyboardControls_->setActiveField(v.shared_from_this());
  return true;
}

void VTBaseViewController::textViewDidBeginEditing(TextView& v) {
  if (keyboardControls_) keyboardControls_->setActiveField(v.shared_from_this());
}

void VTBaseViewController::selectedField(KeyboardControls&, View*, KeyboardControlsDirection) {
  if (kbNotification_) scrollActiveFieldIntoView();
}

void VTBaseViewController::donePressed(KeyboardControls& controls) {
  if (auto field = controls.activeField()) field->resignFirstResponder();
}

void VTBaseViewController::registerForKeyboardNotifications() {
  std::weak_ptr<VTBaseViewController> weakSelf = as<VTBaseViewController>();
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kKeyboardWillShowNotification, [weakSelf](const Notification& n) {
    if (auto self = weakSelf.lock()) self->keyboardWasShown(n);
  });
  center.addObserver(this, kKeyboardWillHideNotification, [weakSelf](const Notification& n) {
    if (auto self = weakSelf.lock()) self->keyboardWillBeHidden(n);
  });
}

void VTBaseViewController::keyboardWasShown(const Notification& notification) {
  kbNotification_ = notification;
  scrollActiveFieldIntoView();
}

void VTBaseViewController::keyboardWillBeHidden(const Notification&) {
  kbNotification_.reset();
  if (auto s = scrollView()) s->setContentOffset(Point{0, 0}, true);
}

// Lifts the active field until its bottom is 10 points above the keyboard, or lets the view
// move back down, never below offset 0.
void VTBaseViewController::scrollActiveFieldIntoView() {
  auto s = scrollView();
  auto field = keyboardControls_ ? keyboardControls_->activeField() : nullptr;
  auto window = Window::keyWindow();
  if (!kbNotification_ || !s || !field || !window || !field->superview()) return;
  auto found = kbNotification_->userInfo.find(kKeyboardFrameBeginUserInfoKey);
  if (found == kbNotification_->userInfo.end()) return;
  double k = rectFromValue(found->second).size.height;
  double H = window->bounds().size.height;
  Rect f = field->frame();
  double b = field->superview()->convertPointToView(Point{f.origin.x, f.origin.y + f.size.height}, nullptr).y;
  double o = s->contentOffset().y - (H - b - (k + 10));
  if (o < 0) o = 0;
  s->setContentOffset(Point{0, o}, true);
}

rg::ViewControllerPtr VTBaseViewController::shareMainViewController() {
  auto window = applicationWindow();
  auto root = window ? std::dynamic_pointer_cast<NavigationController>(window->rootViewController()) : nullptr;
  if (!root || root->viewControllers().empty()) return nullptr;
  return root->viewControllers().back();
}

void VTBaseViewController::configureNavigationController(NavigationController* navigationController) {
  if (!navigationController) return;
  if (!navigationController->navigationBar()) navigationController->view();  // the bar comes with the view
  if (!navigationController->navigationBar()) return;
  navigationController->navigationBar()->setBackgroundImage(defaultNarBackground());
}
