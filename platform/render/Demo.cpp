/*
 * Builds the demonstration screens. showDemo makes a window the size of the main screen, puts the
 * controller from makeHomeScreen inside a navigation controller, styles the loaded bar and makes
 * the window key and visible. HomeScreen lays out fixed frames on a 320-point-wide root in
 * viewDidLoad, tagging the views tests find with the Tag values. Its two button handlers hold only
 * weak pointers, and the second pushes a DetailScreen onto the navigation controller.
 */
#include "platform/render/Demo.h"

#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace rg::render::demo {

namespace {

// Shared by the buy button, the status text after a tap, the rotated square and the next button's
// title.
const Color kRed = Color::rgb(217, 51, 56);

std::shared_ptr<Label> makeLabel(const Rect& frame, std::string text, Font font, Color color) {
  auto label = std::make_shared<Label>(frame);
  label->setText(std::move(text));
  label->setFont(font);
  label->setTextColor(color);
  return label;
}

// A poster fitted into 200 x 300 without distortion, above a label cut to two lines.
class DetailScreen : public ViewController {
 public:
  void viewDidLoad() override {
    setTitle("影片详情");
    const ViewPtr& root = view();
    root->setBackgroundColor(Color::white());
    auto poster = std::make_shared<ImageView>(Image::named("GuideUser002"));
    poster->setFrame({60, 80, 200, 300});
    poster->setContentMode(ContentMode::ScaleAspectFit);
    root->addSubview(poster);
    auto text =
        makeLabel({20, 390, 280, 60},
                  "这是第二个演示画面：图片按比例缩放，文字按词换行，超出两行的部分以省略号结束。",
                  Font::systemFont(14), Color::darkGray());
    text->setNumberOfLines(2);
    root->addSubview(text);
  }
};

class HomeScreen : public ViewController {
 public:
  void viewDidLoad() override {
    setTitle("演示");
    const ViewPtr& root = view();
    root->setBackgroundColor(Color::white(0.96));

    auto banner = std::make_shared<ImageView>(Image::named("DefaultBanner"));
    banner->setFrame({0, 64, 320, 120});
    banner->setTag(kBanner);
    root->addSubview(banner);

    auto title = makeLabel({15, 192, 290, 24}, "今日热映 Now Showing", Font::boldSystemFont(18),
                           Color::black());
    title->setTag(kTitleLabel);
    root->addSubview(title);

    auto intro = makeLabel({15, 218, 290, 20},
                           "选座购票、会员卡与优惠，一个应用全部搞定，欢迎使用本演示画面！",
                           Font::systemFont(14), Color::gray());
    // The intro shrinks toward 60% of its 14 points (8.4) rather than run past its 290-point
    // width.
    intro->setAdjustsFontSizeToFitWidth(true);
    intro->setMinimumScaleFactor(0.6);
    root->addSubview(intro);

    const char* names[] = {"user_module_0", "user_module_1", "user_module_2", "user_module_3"};
    const char* captions[] = {"选座", "影片", "我的", "更多"};
    // Icons and captions share centres at 50 + 72i: an icon starts at 27.5 + 72i and is 45 wide; a
    // caption starts at 15 + 72i and is 70 wide.
    for (int i = 0; i < 4; ++i) {
      auto icon = std::make_shared<ImageView>(Image::named(names[i]));
      icon->setFrame({27.5 + i * 72, 248, 45, 45});
      icon->setContentMode(ContentMode::ScaleAspectFit);
      root->addSubview(icon);
      auto caption = makeLabel({15.0 + i * 72, 296, 70, 16}, captions[i], Font::systemFont(12),
                               Color::darkGray());
      caption->setTextAlignment(TextAlignment::Center);
      root->addSubview(caption);
    }

    auto field = std::make_shared<TextField>(Rect{15, 324, 290, 36});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("请输入手机号");
    // With this field first responder, keyboardKeys returns the 3 x 4 digit pad.
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setTag(kPhoneField);
    root->addSubview(field);

    auto buy = std::make_shared<Button>(Rect{15, 372, 290, 44});
    buy->setTitle("选座购票");
    buy->setTitleColor(Color::white());
    buy->titleLabel()->setFont(Font::boldSystemFont(17));
    buy->setBackgroundColor(kRed);
    buy->layer().cornerRadius = 6;
    buy->setTag(kBuyButton);
    buy->setAccessibilityIdentifier("demo.buy");
    root->addSubview(buy);

    auto status =
        makeLabel({15, 424, 290, 20}, "请点按上面的按钮", Font::systemFont(14), Color::darkGray());
    status->setTextAlignment(TextAlignment::Center);
    status->setTag(kStatusLabel);
    root->addSubview(status);

    // The button is held by the same root as the label and field; weak captures keep its handler
    // from holding them alive.
    std::weak_ptr<Label> weakStatus = status;
    std::weak_ptr<TextField> weakField = field;
    buy->addTarget(
        this,
        [weakStatus, weakField](const std::shared_ptr<Control>& sender) {
          auto label = weakStatus.lock();
          // A gone label makes the tap do nothing; a gone field counts as an empty number.
          if (!label) return;
          auto field = weakField.lock();
          std::string phone = field ? field->text() : std::string();
          // A typed number is appended in parentheses; empty input leaves the plain message.
          label->setText(phone.empty() ? "已点击：选座购票" : "已点击：选座购票（" + phone + "）");
          label->setTextColor(kRed);
          // The button darkens and stays darkened on later taps.
          sender->setBackgroundColor(Color::rgb(153, 26, 31));
        },
        ControlEventTouchUpInside);

    // Three small squares the drawing tests read: hidden, half transparent, turned by 45°.
    auto hidden = View::make(Rect{20, 460, 60, 60});
    hidden->setBackgroundColor(Color::green());
    hidden->setHidden(true);
    hidden->setTag(kHiddenView);
    root->addSubview(hidden);

    auto half = View::make(Rect{130, 460, 60, 60});
    half->setBackgroundColor(Color::blue());
    half->setAlpha(0.5);
    half->setTag(kHalfView);
    root->addSubview(half);

    auto turned = View::make(Rect{240, 460, 60, 60});
    turned->setBackgroundColor(kRed);
    turned->setTransform(AffineTransform::rotation(M_PI / 4));
    turned->setTag(kRotatedView);
    root->addSubview(turned);

    // A picture that does not exist: drawn as the placeholder, never a crash.
    auto missing = std::make_shared<ImageView>(Image::named("demo_picture_that_is_missing"));
    missing->setFrame({20, 530, 24, 24});
    missing->setTag(kMissingPicture);
    root->addSubview(missing);

    auto next = std::make_shared<Button>(Rect{200, 528, 110, 28});
    next->setTitle("下一页 ›");
    next->setTitleColor(kRed);
    next->titleLabel()->setFont(Font::systemFont(15));
    next->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
    root->addSubview(next);
    // shared_from_this requires this controller to be owned by a shared_ptr already, as
    // makeHomeScreen arranges.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    next->addTarget(
        this,
        [weakSelf](const std::shared_ptr<Control>&) {
          auto self = weakSelf.lock();
          // Without a navigation controller the tap does nothing.
          if (self && self->navigationController())
            self->navigationController()->pushViewController(std::make_shared<DetailScreen>(),
                                                             true);
        },
        ControlEventTouchUpInside);
  }
  StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
};

}  // namespace

std::shared_ptr<ViewController> makeHomeScreen() { return std::make_shared<HomeScreen>(); }

std::shared_ptr<Window> showDemo() {
  auto window = std::make_shared<Window>(Screen::main().bounds());
  auto nav = std::make_shared<NavigationController>(makeHomeScreen());
  nav->view();  // the bar exists once the view is loaded
  // A null bar leaves the default styling.
  if (auto bar = nav->navigationBar()) {
    bar->setBackgroundImage(Image::named("HomeNarBackground128"));
    bar->setTitleColor(Color::white());
  }
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  return window;
}

}  // namespace rg::render::demo
