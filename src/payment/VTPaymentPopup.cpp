/*
 * Builds the frame the card pop-ups share: a clipped, clear root view, a dark body that fills it,
 * and a 44-point navigation bar at the body's top. viewDidLoad then fills that bar with the close
 * button and the base's title label itself, because no navigation controller hosts the pop-up. The
 * presenting screen arrives through the `sourceViewController` property and is held weakly.
 * Closing asks that screen's pop-up presenter to dismiss the pop-up with a fade. addRow and
 * makeButton give subclasses the caption/value rows and the styled buttons of the body.
 */
#include "src/payment/VTPaymentPopup.h"

#include "platform/kits/PopupPresenter.h"
#include "platform/ui/Image.h"

using namespace rg;

namespace {
constexpr double kBarHeight = 44;
}  // namespace

VTPaymentPopupViewController::VTPaymentPopupViewController() {
  // The setter accepts an object stored either as a ViewController or as a VTBaseViewController;
  // any other value clears the source. Either way it is kept only as a weak pointer, so the pop-up
  // does not keep its presenter alive.
  defineProperty(
      "sourceViewController",
      [this](const Value& v) {
        if (auto s = v.asObject<ViewController>())
          source_ = s;
        else if (auto b = v.asObject<VTBaseViewController>())
          source_ = b;
        else
          source_.reset();
      },
      [this] { return Value::object<ViewController>(source_.lock()); });
}

// Must run before viewDidLoad, which uses `navigationBar_` and `contentView_` without checking
// them.
void VTPaymentPopupViewController::buildFrame(double width, double height) {
  auto root = std::make_shared<View>(Rect{0, 0, width, height});
  root->setBackgroundColor(Color::clear());
  root->setClipsToBounds(true);
  setView(root);

  contentView_ = std::make_shared<View>(Rect{0, 0, width, height});
  contentView_->setBackgroundColor(Color::rgb(40, 42, 50));
  root->addSubview(contentView_);

  navigationBar_ = std::make_shared<NavigationBar>();
  navigationBar_->setFrame({0, 0, width, kBarHeight});
  contentView_->addSubview(navigationBar_);
}

void VTPaymentPopupViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // The pop-up has no navigation controller: its bar shows its own items.
  closeButton_ = rightButtonWithImage(Image::named("ModelViewCloseButton"),
                                      Image::named("ModelViewCloseButtonHighlighted"));
  // If the close image is missing, the button falls back to a text title so it stays visible and
  // tappable.
  if (!closeButton_->currentImage()) closeButton_->setTitle(std::string("✕"));
  // The target captures a weak pointer, so the button does not keep its own controller alive.
  std::weak_ptr<VTPaymentPopupViewController> weak = as<VTPaymentPopupViewController>();
  closeButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->goBack();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(closeButton_));
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);

  // The base's title label (200 x 22, centred, white on clear) is the bar's title view.
  titleLabel()->setFont(Font::boldSystemFont(17));
  navigationItem().setTitleView(titleLabel());
  auto background = Image::named("PaymentNav");
  if (background)
    navigationBar_->setBackgroundImage(background);
  else
    navigationBar_->setBarTintColor(Color::rgb(214, 40, 40));
  // With no navigation controller, the bar has to be handed the item directly to draw the title
  // and the close button.
  navigationBar_->show(&navigationItem(), false, {});

  contentView_->layer().cornerRadius = 6;
  contentView_->setClipsToBounds(true);
  view()->setClipsToBounds(true);
}

void VTPaymentPopupViewController::setTitle(std::string title) {
  VTBaseViewController::setTitle(std::move(title));
  // The bar is shown again so a new title appears at once; the check covers a setTitle before
  // buildFrame has made the bar.
  if (navigationBar_) navigationBar_->show(&navigationItem(), false, {});
}

void VTPaymentPopupViewController::goBack() {
  auto source = source_.lock();
  // Without a live presenter the pop-up cannot be dismissed, so the call does nothing.
  if (!source) return;
  PopupPresenter::dismissPopupViewController(*source, PopupAnimation::Fade);
}

std::shared_ptr<Label> VTPaymentPopupViewController::addRow(const std::shared_ptr<View>& parent,
                                                            double y, const std::string& caption,
                                                            int captionTag) {
  const double width = parent->bounds().size.width;
  auto captionLabel = std::make_shared<Label>(Rect{16, y, 100, 30});
  captionLabel->setText(caption);
  captionLabel->setTextColor(Color::rgb(170, 170, 176));
  captionLabel->setFont(Font::systemFont(14));
  captionLabel->setTag(captionTag);
  parent->addSubview(captionLabel);
  // The value column starts right after the 100-wide caption at x 16 and keeps a 12-point right
  // margin: on a 300-wide parent it is 172 wide.
  auto value = std::make_shared<Label>(Rect{116, y, width - 116 - 12, 30});
  value->setTextColor(VTPopupValueColor());
  value->setFont(Font::systemFont(15));
  // A long value ("1388.89点（余额不足）") shrinks to the row's width instead of being cut short.
  value->setAdjustsFontSizeToFitWidth(true);
  value->setMinimumScaleFactor(0.7);
  parent->addSubview(value);
  return value;
}

std::shared_ptr<Button> VTPaymentPopupViewController::makeButton(const Rect& frame,
                                                                 const std::string& title,
                                                                 bool primary) {
  // In the disabled state the white title drops to 40% alpha; primary buttons are orange, the
  // others grey.
  auto button = std::make_shared<VTBindableButton>(frame);
  button->setTitle(title);
  button->setTitleColor(Color::white());
  button->setTitleColor(Color::white(1, 0.4), ControlStateDisabled);
  button->setBackgroundColor(primary ? Color::rgb(235, 97, 0) : Color::rgb(88, 90, 100));
  button->layer().cornerRadius = 4;
  button->titleLabel()->setFont(Font::boldSystemFont(16));
  return button;
}
