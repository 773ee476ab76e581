/*
 * Builds the card-password pop-up in code and offers presentOver, which makes it from a
 * storyboard, shows it over a source screen and writes the card number and cinema. loadView lays
 * out two information rows, a white box holding a secure number-pad field, and a confirm button.
 * viewDidLoad hands the field to keyboard controls whose delegate is the base controller. When the
 * pop-up appears, it records its frame and observes the keyboard notifications, sliding up near
 * the top and back to that frame. The observers are removed when it disappears. goBack ends
 * editing before the base class closes the pop-up.
 */
#include "src/payment/VTMemberVerifyViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/KeyboardControls.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

using namespace rg;

namespace {
constexpr double kWidth = 280, kHeight = 236;
// Duration of both keyboard slides, passed to View::animate.
constexpr double kKeyboardMove = 0.4;
}  // namespace

VTMemberVerifyViewController::VTMemberVerifyViewController() = default;

std::shared_ptr<VTMemberVerifyViewController> VTMemberVerifyViewController::presentOver(
    ViewController& source, const std::string& cardNum, const std::string& cinemaName,
    Storyboard* board) {
  if (!board) board = Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto popup = std::dynamic_pointer_cast<VTMemberVerifyViewController>(
      board ? board->instantiateViewControllerWithIdentifier("VTMemberVerifyViewController")
            : nullptr);
  // Null when no storyboard was found or the identifier gives another type; then nothing is
  // presented.
  if (!popup) return nullptr;
  popup->setSourceViewController(source.shared_from_this());
  PopupPresenter::presentPopupViewController(popup, source);
  // The labels are made in loadView, so they are written after presentation, not before.
  popup->cardNumLabel()->setText(cardNum);
  popup->cinemaNameLabel()->setText(cinemaName);
  return popup;
}

void VTMemberVerifyViewController::loadView() {
  buildFrame(kWidth, kHeight);
  cardNumLabel_ = addRow(contentView_, 54, "会员卡号：");
  cinemaNameLabel_ = addRow(contentView_, 86, "所属影院：");

  passwordBox_ = std::make_shared<View>(Rect{16, 126, kWidth - 32, 40});
  passwordBox_->setBackgroundColor(Color::white());
  contentView_->addSubview(passwordBox_);
  // The field is inset 10 points in a box 32 points narrower than the pop-up: a 248-point box
  // holds a 228-point field, with 10 points on each side.
  cardPassTextField_ = std::make_shared<TextField>(Rect{10, 0, kWidth - 52, 40});
  cardPassTextField_->setPlaceholder("请输入会员卡密码");
  cardPassTextField_->setSecureTextEntry(true);
  cardPassTextField_->setKeyboardType(KeyboardType::NumberPad);
  cardPassTextField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  cardPassTextField_->setTextColor(Color::rgb(40, 40, 40));
  passwordBox_->addSubview(cardPassTextField_);

  confirmButton_ = makeButton({16, 180, kWidth - 32, 40}, "确定", true);
  contentView_->addSubview(confirmButton_);
}

void VTMemberVerifyViewController::viewDidLoad() {
  VTPaymentPopupViewController::viewDidLoad();
  setTitle("会员卡密码");
  passwordBox_->layer().cornerRadius = 4;
  // Clipping makes the field's content follow the box's rounded corners.
  passwordBox_->setClipsToBounds(true);
  auto controls = KeyboardControls::withFields({cardPassTextField_});
  // The controller, seen as its base class, handles both the keyboard controls and the field's
  // delegate calls.
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  cardPassTextField_->setDelegate(
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>()));
}

void VTMemberVerifyViewController::viewDidAppear(bool animated) {
  VTPaymentPopupViewController::viewDidAppear(animated);
  // Taken after appearance. This is the resting frame that keyboardWillHide restores;
  // keyboardWillShow keeps its x and size.
  frame_ = view()->frame();
  auto weak = weakSelf<VTMemberVerifyViewController>();
  auto& center = NotificationCenter::defaultCenter();
  // Both observers are registered under `this`, so the single removeObserver(this) in
  // viewDidDisappear drops them both. Each appearance registers them again.
  center.addObserver(this, kKeyboardWillShowNotification, [weak](const Notification&) {
    if (auto self = weak.lock()) self->keyboardWillShow();
  });
  center.addObserver(this, kKeyboardWillHideNotification, [weak](const Notification&) {
    if (auto self = weak.lock()) self->keyboardWillHide();
  });
  kits::Analytics::shared().beginLogPageView("VTMemberVerifyViewController");
}

void VTMemberVerifyViewController::viewDidDisappear(bool animated) {
  VTPaymentPopupViewController::viewDidDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTMemberVerifyViewController");
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTMemberVerifyViewController::keyboardWillShow() {
  // Screens taller than 480 points move the pop-up to y = 60, shorter ones to y = 30.
  const double top = Screen::main().bounds().size.height > 480 ? 60 : 30;
  const Rect target{frame_.origin.x, top, frame_.size.width, frame_.size.height};
  auto v = view();
  View::animate(kKeyboardMove, [v, target] { v->setFrame(target); });
}

void VTMemberVerifyViewController::keyboardWillHide() {
  auto v = view();
  const Rect target = frame_;
  View::animate(kKeyboardMove, [v, target] { v->setFrame(target); });
}

void VTMemberVerifyViewController::goBack() {
  // The keyboard goes first.
  if (cardPassTextField_) cardPassTextField_->resignFirstResponder();
  VTPaymentPopupViewController::goBack();
}
