/*
 * Builds the wallet's confirmation screen and lays it over the key window as an overlay, leaving
 * the screen below in place. `present()` keeps the screen in a single static holder; if another
 * screen is already held, that one is first answered NO. `loadView()` lays out a title bar, an
 * amount and subject card, an optional outcome picker bound to `AlipayKit`, and the confirm and
 * cancel buttons. `answer()` runs the callback at most once, removes the overlay and releases the
 * holder before handing back the result.
 */
#include "platform/kits/standins/WalletConfirmViewController.h"

#include "platform/kits/standins/AlipayKit.h"
#include "platform/ui/Window.h"

namespace rg::kits {
namespace {
// The wallet is another program on the phone: its screen lies over the window like an overlay,
// and the paying screen below it stays shown (no disappearance), so it keeps waiting for the
// answer. Held here until answered.
std::shared_ptr<WalletConfirmViewController>& shown() {
  // A function-local static, so the one held screen outlives `present()`; `present()` replaces it
  // and `answer()` empties it.
  static std::shared_ptr<WalletConfirmViewController> s;
  return s;
}
const Color kBlue = Color::rgb(0, 160, 232);
}  // namespace

WalletConfirmViewController::WalletConfirmViewController(Request request,
                                                         std::function<void(bool)> answer)
    : request_(std::move(request)), answer_(std::move(answer)) {}

const std::vector<std::string>& WalletConfirmViewController::outcomeTitles() {
  static const std::vector<std::string> titles = {"成功", "未确认", "8000", "6001", "6004", "失败"};
  return titles;
}

void WalletConfirmViewController::loadView() {
  ViewController::loadView();
  auto root = view();
  const double width = root->bounds().size.width;
  root->setBackgroundColor(Color::rgb(242, 242, 244));

  auto bar = std::make_shared<View>(Rect{0, 0, width, 64});
  bar->setBackgroundColor(kBlue);
  root->addSubview(bar);
  auto title = std::make_shared<Label>(Rect{0, 20, width, 44});
  title->setText(request_.title);
  title->setTextAlignment(TextAlignment::Center);
  title->setTextColor(Color::white());
  title->setFont(Font::boldSystemFont(18));
  bar->addSubview(title);

  auto card = std::make_shared<View>(Rect{0, 84, width, 150});
  card->setBackgroundColor(Color::white());
  root->addSubview(card);
  amountLabel_ = std::make_shared<Label>(Rect{0, 18, width, 50});
  amountLabel_->setText(request_.amount);
  amountLabel_->setTextAlignment(TextAlignment::Center);
  amountLabel_->setFont(Font::boldSystemFont(34));
  amountLabel_->setTextColor(Color::rgb(30, 30, 30));
  amountLabel_->setHidden(request_.amount.empty());
  card->addSubview(amountLabel_);
  // With no amount (a sign-in), the subject moves up to y 30 and grows to 90 high to fill the
  // card; otherwise it sits under the amount at 76, 50 high, ending at 126 within the card's 150.
  subjectLabel_ = std::make_shared<Label>(Rect{16, request_.amount.empty() ? 30.0 : 76.0,
                                               width - 32, request_.amount.empty() ? 90.0 : 50.0});
  subjectLabel_->setText(request_.subject);
  subjectLabel_->setTextAlignment(TextAlignment::Center);
  subjectLabel_->setNumberOfLines(0);
  subjectLabel_->setFont(Font::systemFont(15));
  subjectLabel_->setTextColor(Color::rgb(110, 110, 110));
  card->addSubview(subjectLabel_);

  // The card's top (84) plus its height (150) plus a 20 gap.
  double y = 254;
  if (request_.choosesOutcome) {
    auto caption = std::make_shared<Label>(Rect{16, y, width - 32, 20});
    caption->setText("钱包应答（测试用）");
    caption->setFont(Font::systemFont(12));
    caption->setTextColor(Color::rgb(141, 141, 141));
    root->addSubview(caption);
    outcomeControl_ = std::make_shared<SegmentedControl>(outcomeTitles());
    outcomeControl_->setFrame({12, y + 24, width - 24, 30});
    // The segment index equals the `Outcome` value, so the control opens on the kit's current
    // answer.
    outcomeControl_->setSelectedSegmentIndex(static_cast<int>(AlipayKit::shared().outcome()));
    outcomeControl_->addTarget(
        this,
        [](const std::shared_ptr<Control>& sender) {
          auto control = std::static_pointer_cast<SegmentedControl>(sender);
          // An index of -1 (nothing selected) is skipped rather than cast into an `Outcome`.
          if (control->selectedSegmentIndex() >= 0)
            AlipayKit::shared().setOutcome(
                static_cast<AlipayKit::Outcome>(control->selectedSegmentIndex()));
        },
        ControlEventValueChanged);
    root->addSubview(outcomeControl_);
    // Caption 20, gap 4, control 30, gap 20: the buttons start 74 below.
    y += 74;
  }

  // The button handlers hold the controller only weakly, so the views it owns do not keep it
  // alive.
  auto weak = weakSelf<WalletConfirmViewController>();
  auto make = [&](const Rect& frame, const std::string& text, bool primary) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(text);
    b->setTitleColor(primary ? Color::white() : kBlue);
    b->setBackgroundColor(primary ? kBlue : Color::white());
    b->layer().cornerRadius = 5;
    b->layer().borderWidth = primary ? 0 : 1;
    b->layer().borderColor = kBlue;
    b->titleLabel()->setFont(Font::boldSystemFont(17));
    b->addTarget(
        this,
        [weak, primary](auto&&) {
          // The confirm button answers YES and the cancel button answers NO.
          if (auto self = weak.lock()) self->answer(primary);
        },
        ControlEventTouchUpInside);
    root->addSubview(b);
    return b;
  };
  payButton_ = make({16, y, width - 32, 44}, request_.confirmTitle, true);
  // 44 for the button above plus a 12 gap.
  cancelButton_ = make({16, y + 56, width - 32, 44}, "取消", false);
}

void WalletConfirmViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setTitle(request_.title);
}

void WalletConfirmViewController::answer(bool yes) {
  // The stored callback is cleared before it runs, so a second or re-entrant call returns here.
  // The explicit `nullptr` is needed because a moved-from `std::function` is left unspecified.
  auto answer = std::move(answer_);
  answer_ = nullptr;
  if (!answer) return;  // answered already
  view()->removeFromSuperview();
  // The holder is emptied only if it holds this screen. `keep` holds the reference until return,
  // so the controller survives its own callback.
  auto keep = shown() == shared_from_this() ? std::move(shown()) : nullptr;
  // Runs after the overlay and holder are cleared, so the callback may present another screen.
  answer(yes);
}

bool WalletConfirmViewController::present(
    const std::shared_ptr<WalletConfirmViewController>& screen) {
  auto window = Window::keyWindow();
  if (!window || !window->visibleViewController()) return false;
  // Answering the held screen NO also empties the holder, because that screen is the shown one.
  if (shown()) shown()->answer(false);
  shown() = screen;
  screen->view()->setFrame(window->bounds());
  window->addOverlay(screen->view());
  return true;
}

std::shared_ptr<WalletConfirmViewController> WalletConfirmViewController::visible() {
  return shown();
}

}  // namespace rg::kits
