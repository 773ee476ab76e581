/*
 * Implements the base screen. viewDidLoad builds the shared pieces in order: the background behind
 * everything, the back button, the title label, the pull-to-refresh control, field tints and the
 * `ext` values. Touches on embedded controls go through one target, onEmbeddedClick, which runs
 * whatever closure the control carries under kBindingKeyEmbeddedClick; the reload view's button
 * works this way. performSegue stores parameters by identifier, and prepareForSegue hands them to
 * the destination's `ext` property. Keyboard notifications, toolbar callbacks and field delegates
 * all feed VTKeyboardLift, together with the scroll view and the toolbar's active field.
 */
#include "src/Utility/VTBaseViewController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTImageAdditions.h"

using namespace rg;

// Declares `ext` by key so that prepareForSegue and applyExt can reach it through
// hasKey/setValueForKey, just like a subclass's own properties.
VTBaseViewController::VTBaseViewController() {
  defineProperty(
      "ext",
      [this](const Value& v) {
        // Only a dictionary is kept; any other value, including an empty Value, clears `ext_`. The
        // getter gives back an empty Value when nothing is set.
        if (v.isDict())
          ext_ = v.asDict();
        else
          ext_.reset();
      },
      [this]() { return ext_ ? Value(*ext_) : Value(); });
}

VTBaseViewController::~VTBaseViewController() {
  // Removes every entry the center holds for this screen, including the keyboard observers from
  // registerForKeyboardNotifications, so none are left behind for a destroyed screen.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTBaseViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // The background goes first and is inserted at index 0, so it ends up behind anything a subclass
  // adds later.
  settingBackgroundView();
  settingBackbutton();
  settingTitleView();
  loading_.clear();
  identityDictionary_.clear();
  // tableView() is only set at this point when the subclass connected its table in loadView.
  // Otherwise no refresh control is made.
  if (auto table = tableView()) {
    auto control = RefreshControl::attach(table);
    control->setIndicatorStyle(ActivityIndicatorStyle::White);
    // The control belongs to the screen. Capturing the screen weakly keeps the control's action
    // from holding the screen alive.
    auto weak = weakSelf<VTBaseViewController>();
    control->addTarget(
        this,
        [weak](const std::shared_ptr<Control>& sender) {
          if (auto self = weak.lock())
            self->dropViewDidBeginRefreshing(std::dynamic_pointer_cast<RefreshControl>(sender));
        },
        ControlEventValueChanged);
    refreshControl_ = control;
  }
  applyFieldTints();
  // Runs last in the base, and before the body of a subclass's viewDidLoad that called the base
  // first. The subclass therefore already sees its properties filled from `ext`.
  applyExt();
}

void VTBaseViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  auto& share = kits::ShareKit::shared();
  // Runs on every appearance. It connects only when the weixin scheme can be opened and neither
  // share type is connected yet.
  if (Application::shared().canOpenURL("weixin://") &&
      !share.isConnected(kits::kShareTypeWeixiSession) &&
      !share.isConnected(kits::kShareTypeWeixiTimeline))
    share.connectWeChat(VTConfigHelper::stringForKey("WeChatAppKey"));
  // Tinting again on each appearance reaches fields that a subclass added after the base
  // viewDidLoad had run.
  applyFieldTints();
}

// The phone applies these tints to every field through the appearance proxies; here the fields
// of the screen's own tree get them.
void VTBaseViewController::applyFieldTints() {
  // Returns at once, so an unloaded screen is left as it is.
  if (!isViewLoaded()) return;
  // A std::function, so the lambda can call itself. It walks depth first through every subview,
  // including fields nested in scroll views.
  std::function<void(View&)> walk = [&](View& v) {
    if (dynamic_cast<TextField*>(&v))
      v.setTintColor(Color::rgb(70, 130, 180));
    else if (dynamic_cast<TextView*>(&v))
      v.setTintColor(Color::systemBlue());
    for (const auto& sub : v.subviews()) walk(*sub);
  };
  walk(*view());
}

// Each key of `ext` that this screen knows becomes its property of the same name.
void VTBaseViewController::applyExt() {
  if (!ext_) return;
  // Skips "ext" itself: setting it would replace the dictionary being iterated. hasKey drops keys
  // the screen never declared; for example, "unknown" stays in `ext` but sets nothing.
  for (const auto& [key, value] : *ext_)
    if (key != "ext" && hasKey(key)) setValueForKey(key, value);
}

void VTBaseViewController::onEmbeddedClick(const std::shared_ptr<Control>& sender) {
  // Controls that cannot carry bindings are ignored.
  auto bindable = std::dynamic_pointer_cast<PXBindable>(sender);
  if (!bindable) return;
  // The binding can be missing or hold an empty function. Both cases run nothing.
  if (auto block = bindable->bindingForKeyAs<VTEmbeddedClickBlock>(kBindingKeyEmbeddedClick);
      block && *block)
    (*block)(sender);
}

void VTBaseViewController::addEmbeddedClickTarget(const std::shared_ptr<Control>& control) {
  if (!control) return;
  auto weak = weakSelf<VTBaseViewController>();
  control->addTarget(
      this,
      [weak](const std::shared_ptr<Control>& sender) {
        if (auto self = weak.lock()) self->onEmbeddedClick(sender);
      },
      ControlEventTouchUpInside);
}

void VTBaseViewController::mainViewPresentViewController(const ViewControllerPtr& screen,
                                                         bool /*animated*/,
                                                         std::function<void()> completion) {
  // The animated flag is ignored: the presentation below always passes true, so `completion` runs
  // only after the animation.
  auto navigation = std::make_shared<NavigationController>(screen);
  configureNavigationController(navigation.get());
  navigation->view()->setBackgroundColor(Color::clear());
  auto main = shareMainViewController();
  auto presenter = main ? main->navigationControllerPtr() : nullptr;
  // With no main screen, it logs and returns. The new navigation controller is dropped and
  // `completion` is never called.
  if (!presenter) {
    log("WARN", "no main screen to present from");
    return;
  }
  presenter->presentViewController(navigation, true, std::move(completion));
}

void VTBaseViewController::dismissViewControllerMainViewAnimated(bool /*animated*/,
                                                                 std::function<void()> completion) {
  // The presented navigation controller is this screen's own, so dismissing through it takes down
  // the whole presented stack. The animated flag is ignored here too.
  if (auto navigation = navigationControllerPtr())
    navigation->dismissViewControllerAnimated(true, std::move(completion));
}

void VTBaseViewController::addADViewAtTableView(const std::shared_ptr<TableView>& table) {
  banner_.show(*this, table);
}

void VTBaseViewController::showTitleText(const std::optional<std::string>& title,
                                         const std::optional<std::string>& detail) {
  // hud_ is replaced only when a toast was made, so a failed show leaves the previous toast
  // reachable.
  if (auto toast = VTLoadingOverlays::showToast(title, detail)) hud_ = toast;
}

void VTBaseViewController::showLoadingWithText(const std::optional<std::string>& text) {
  loading_.show(view(), text);
}

void VTBaseViewController::hideLoadingText() { loading_.hideNewest(); }

void VTBaseViewController::showReloadDataViewWithFrame(
    const Rect& frame, const std::optional<Color>& backgroundColor,
    const std::shared_ptr<Image>& backgroundImage, bool failed, std::function<void()> handler) {
  double w = frame.size.width, h = frame.size.height;
  // The view is made once and then reused. Later calls only stack new pieces on top and never
  // remove the old ones. A second show on the same view goes from 2 to 5 subviews.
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
  // Centres the picture by fixed offsets. For a 320x300 frame, failed gives {105, 95, 111, 73};
  // otherwise {80, 105, 169, 24}.
  auto picture = std::make_shared<ImageView>(failed ? Rect{w / 2 - 55, h / 2 - 55, 111, 73}
                                                    : Rect{w / 2 - 80, h / 2 - 45, 169, 24});
  picture->setBackgroundColor(Color::clear());
  picture->setImage(Image::named(failed ? "reload_data" : "Refresh_without_data"));
  // Covers the whole reload view and is added last, so every tap inside the view lands on it.
  auto button = std::make_shared<VTBindableButton>(Rect{0, 0, w, h});
  button->setBackgroundColor(Color::clear());
  button->setAccessibilityIdentifier("base.reload.button");
  if (handler) {
    auto weak = weakSelf<VTBaseViewController>();
    // Hides the view before running the handler. A handler that shows the reload view again
    // therefore gets a fresh view, which is not removed afterwards.
    button->setBinding(VTEmbeddedClickBlock([weak, handler](const std::shared_ptr<Control>&) {
                         if (auto self = weak.lock()) self->hideReloadDataView();
                         handler();
                       }),
                       kBindingKeyEmbeddedClick);
  }
  // Added even without a handler; a tap then finds no binding and does nothing.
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
  // A later call with the same identifier replaces the kept parameters. Entries are never erased,
  // so a later segue with that identifier hands the same values over again.
  identityDictionary_[identifier] = params;
  performSegueWithIdentifier(identifier, Value());
}

void VTBaseViewController::prepareForSegue(StoryboardSegue& segue, const Value& /*sender*/) {
  auto found = identityDictionary_.find(segue.identifier);
  // Segues with no kept parameters, or without a destination, hand nothing over. Only destinations
  // that declare `ext` receive the parameters, and every VTBaseViewController does.
  if (found == identityDictionary_.end() || !segue.destination) return;
  if (segue.destination->hasKey("ext"))
    segue.destination->setValueForKey("ext", Value(found->second));
}

void VTBaseViewController::settingBackgroundView() {
  auto main = shareMainViewController();
  std::shared_ptr<Image> picture;
  // The main screen's background picture view is the rearmost view of its tree.
  if (main && main.get() != this && main->isViewLoaded() && !main->view()->subviews().empty())
    if (auto back = std::dynamic_pointer_cast<ImageView>(main->view()->subviews().front()))
      picture = back->image();
  Rect b = view()->bounds();
  // Starts 70 points above the view and reaches its bottom. A 320x568 view gives {0, -70, 320,
  // 638}.
  auto background = std::make_shared<ImageView>(Rect{0, -70, b.size.width, b.size.height + 70});
  background->setImage(picture);
  background->setAccessibilityIdentifier("base.background");
  // Index 0 places it behind every other subview.
  view()->insertSubview(background, 0);
}

std::shared_ptr<Button> VTBaseViewController::backbutton() {
  auto button = std::make_shared<Button>(Rect{0, 0, 44, 44});
  button->setImage(Image::named("BackButton"));
  button->setImage(Image::named("BackButtonHighlighted"), ControlStateHighlighted);
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  // The negative left inset shifts the picture into the bar's margin. With the bar's 16-point
  // margin and -20, the picture starts 4 points left of the screen edge.
  button->setImageEdgeInsets(EdgeInsets{0, kSystemVersion >= 7 ? -20.0 : -10.0, 0, 0});
  button->setAccessibilityIdentifier("base.back");
  auto weak = weakSelf<VTBaseViewController>();
  button->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->goBack();
      },
      ControlEventTouchUpInside);
  return button;
}

std::shared_ptr<Button> VTBaseViewController::rightButtonWithImage(
    const std::shared_ptr<Image>& image, const std::shared_ptr<Image>& highlightedImage) {
  auto button = std::make_shared<Button>(Rect{0, 0, 44, 44});
  button->setImage(image);
  button->setImage(highlightedImage, ControlStateHighlighted);
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  // On versions below 7 the picture keeps its default position.
  if (kSystemVersion >= 7) button->setImageEdgeInsets(EdgeInsets{0, 10, 0, -10});
  return button;
}

void VTBaseViewController::settingBackbutton() {
  auto navigation = navigationController();
  // Only screens above the root of their stack get a back button. A stack's root screen gets none.
  if (navigation && navigation->viewControllers().size() > 1)
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(backbutton()));
}

void VTBaseViewController::settingTitleView() {
  // A fixed 200x22 label replaces the bar's title view. It starts from the current title, and
  // setTitle keeps it in step afterwards.
  titleLabel_ = std::make_shared<Label>(Rect{0, 0, 200, 22});
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setText(title());
  navigationItem().setTitleView(titleLabel_);
}

void VTBaseViewController::setTitle(std::string title) {
  // Before viewDidLoad the label does not exist yet. The base still stores the title, and
  // settingTitleView reads it later.
  if (titleLabel_) titleLabel_->setText(title);
  ViewController::setTitle(std::move(title));
}

void VTBaseViewController::goBack() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void VTBaseViewController::hideBackButton() {
  navigationItem().setLeftBarButtonItem(nullptr);
  // Also hides the system back button, so removing the custom one does not bring back the default.
  navigationItem().setHidesBackButton(true);
}

// Rebuilds the button from scratch, so it does nothing on a stack's root screen.
void VTBaseViewController::showBackButton() { settingBackbutton(); }

void VTBaseViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  std::weak_ptr<RefreshControl> weakControl = control;
  // Ends refreshing 3 seconds later, but only when the control still exists. The screen itself is
  // not captured.
  RunLoop::main().postAfter(3, [weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

void VTBaseViewController::setKeyboardControls(std::shared_ptr<KeyboardControls> k) {
  keyboardControls_ = std::move(k);
}

void VTBaseViewController::textFieldDidBeginEditing(TextField& field) {
  // shared_from_this needs the field to be owned by a shared_ptr, which is true when it was made
  // with make_shared.
  if (keyboardControls_) keyboardControls_->setActiveField(field.shared_from_this());
}

bool VTBaseViewController::textViewShouldBeginEditing(TextView& v) {
  if (keyboardControls_) keyboardControls_->setActiveField(v.shared_from_this());
  // Always allows editing. It only records the field.
  return true;
}

void VTBaseViewController::textViewDidBeginEditing(TextView& v) {
  if (keyboardControls_) keyboardControls_->setActiveField(v.shared_from_this());
}

void VTBaseViewController::selectedField(KeyboardControls&, View*, KeyboardControlsDirection) {
  // The arguments are ignored; the lift uses the toolbar's current active field. In the test,
  // moving the toolbar while the keyboard is down leaves the offset as it was.
  keyboardLift_.fieldChanged(scrollView(), activeField());
}

void VTBaseViewController::donePressed(KeyboardControls& controls) {
  // Giving up first responder hides the keyboard, and that leads to keyboardWillBeHidden.
  if (auto field = controls.activeField()) field->resignFirstResponder();
}

void VTBaseViewController::registerForKeyboardNotifications() {
  auto weak = weakSelf<VTBaseViewController>();
  auto& center = NotificationCenter::defaultCenter();
  // Both handlers hold the screen weakly, so a notification after the screen has gone does
  // nothing.
  center.addObserver(this, kKeyboardWillShowNotification, [weak](const Notification& n) {
    if (auto self = weak.lock()) self->keyboardWasShown(n);
  });
  center.addObserver(this, kKeyboardWillHideNotification, [weak](const Notification& n) {
    if (auto self = weak.lock()) self->keyboardWillBeHidden(n);
  });
}

void VTBaseViewController::keyboardWasShown(const Notification& notification) {
  keyboardLift_.keyboardWillShow(notification, scrollView(), activeField());
}

void VTBaseViewController::keyboardWillBeHidden(const Notification&) {
  keyboardLift_.keyboardWillHide(scrollView());
}

std::shared_ptr<View> VTBaseViewController::activeField() const {
  // Without a toolbar there is no active field, so the lift gets nullptr.
  return keyboardControls_ ? keyboardControls_->activeField() : nullptr;
}

rg::ViewControllerPtr VTBaseViewController::shareMainViewController() {
  auto window = Application::shared().window();
  // Found only when the window's root is a NavigationController with at least one screen. The main
  // screen is the top of that stack.
  auto root = window ? std::dynamic_pointer_cast<NavigationController>(window->rootViewController())
                     : nullptr;
  if (!root || root->viewControllers().empty()) return nullptr;
  return root->viewControllers().back();
}

void VTBaseViewController::configureNavigationController(
    NavigationController* navigationController) {
  if (!navigationController) return;
  if (!navigationController->navigationBar())
    navigationController->view();  // the bar comes with the view
  // Returns when loading the view still produced no bar.
  if (!navigationController->navigationBar()) return;
  navigationController->navigationBar()->setBackgroundImage(defaultNarBackground());
}
