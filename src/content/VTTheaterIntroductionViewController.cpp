/*
 * Shows a theater's name, logo and introduction on a scroll page, with the introduction in a box
 * that folds to its header and unfolds to fit its text. loadView builds the views and keeps only
 * weak references to them, and viewDidLoad wires the header button and starts the fetch. A
 * successful fetch stores the document and calls setupView, which fills the views and lays the box
 * out unfolded. A failed fetch hides the page and shows a reload view that retries the same fetch.
 * expandStatus_ tracks the box: 1 is unfolded, 2 is folded, and each header tap switches between
 * them.
 */
#include "src/content/VTTheaterIntroductionViewController.h"

#include <cmath>

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "src/Utility/VTGlobalTools.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTTheaterService.h"

using namespace rg;

namespace {

// The page name passed to analytics on appear and disappear, so that both calls pair under the
// same key.
const char* const kPageName = "VTTheaterIntroductionViewController";
// The duration handed to View::animate for both folding and unfolding.
constexpr double kAnimation = 0.65;

}  // namespace

void VTTheaterIntroductionViewController::loadView() {
  VTBaseViewController::loadView();
  // Every width below comes from the view's width at load time; of the views built here, only the
  // page gets an autoresizing mask.
  const Rect b = view()->bounds();
  const double w = b.size.width;
  auto page = std::make_shared<ScrollView>(b);
  page->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view()->addSubview(page);
  VTSectionMenuHost::makeRoomForButton(*page);
  contentScrollView_ = page;

  // The name bar is 60 tall, and unfold reads that height back as the space above the box.
  auto nameBar = View::make(Rect{0, 0, w, 60});
  auto logo = std::make_shared<ImageView>(Rect{10, 10, 40, 40});
  nameBar->addSubview(logo);
  theaterLogoImageView_ = logo;
  auto name = std::make_shared<Label>(Rect{60, 10, w - 70, 40});
  name->setFont(Font::boldSystemFont(18));
  name->setTextColor(Color::white());
  nameBar->addSubview(name);
  theaterNameLabel_ = name;
  page->addSubview(nameBar);

  // The box clips, so folding it to its 36-tall header hides the text view below; its 300 height
  // lasts only until setupView unfolds it.
  auto box = View::make(Rect{10, 70, w - 20, 300});
  box->setClipsToBounds(true);
  box->setBackgroundColor(Color::white(1, 0.08));
  box->layer().cornerRadius = 4;
  auto header = View::make(Rect{0, 0, w - 20, 36});
  auto caption = std::make_shared<Label>(Rect{10, 0, w - 70, 36});
  caption->setText("院线简介");
  caption->setFont(Font::systemFont(15));
  caption->setTextColor(Color::white());
  header->addSubview(caption);
  auto arrow = std::make_shared<ImageView>(Rect{w - 50, 0, 14, 36});
  arrow->setImage(Image::named("Theater_scroll_right_indicator"));
  header->addSubview(arrow);
  arrowImageView_ = arrow;
  // The button covers the whole header, so a tap anywhere on it toggles the box.
  auto toggle = std::make_shared<Button>(header->bounds());
  toggle->setAccessibilityIdentifier("theater.intro.expand");
  header->addSubview(toggle);
  expandButton_ = toggle;
  box->addSubview(header);
  // The text view starts right under the header at y 36, and unfold sets its height from the text.
  auto intro = std::make_shared<TextView>(Rect{5, 36, w - 30, 200});
  intro->setEditable(false);
  intro->setFont(Font::systemFont(14));
  intro->setTextColor(Color::white());
  intro->setBackgroundColor(Color::clear());
  box->addSubview(intro);
  theaterIntroTextView_ = intro;
  page->addSubview(box);
}

void VTTheaterIntroductionViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  VTRemoveSharedBackground(*view());
  // With scrolling off, the text is laid out at the height unfold measures rather than scrolling
  // inside the box.
  if (auto intro = theaterIntroTextView()) intro->setScrollEnabled(false);
  // The button holds only a weak reference, so a tap after the controller is gone does nothing.
  std::weak_ptr<VTTheaterIntroductionViewController> weakSelf =
      as<VTTheaterIntroductionViewController>();
  if (auto toggle = expandButton())
    toggle->addTarget(
        this,
        [weakSelf](const std::shared_ptr<Control>& sender) {
          if (auto self = weakSelf.lock()) self->onExpandTheaterIntroClick(sender);
        },
        ControlEventTouchUpInside);
  // 1 means unfolded, which matches the lay-out setupView gives once the fetch succeeds.
  expandStatus_ = 1;
  loadTheaterDetail();
}

void VTTheaterIntroductionViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
}

void VTTheaterIntroductionViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTTheaterIntroductionViewController::loadTheaterDetail() {
  showLoadingWithText(std::nullopt);
  hideReloadDataView();
  std::weak_ptr<VTTheaterIntroductionViewController> weakSelf =
      as<VTTheaterIntroductionViewController>();
  VTTheaterService::qryTheaterDetailWithHandler(
      [weakSelf](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->hideLoadingText();
        auto page = self->contentScrollView();
        // An error or a missing document both count as failure; the retry closure holds a weak
        // reference and calls this method again.
        if (error || !doc) {
          if (page) page->setHidden(true);
          self->showReloadDataViewWithFrame(self->view()->frame(), std::nullopt, nullptr, true,
                                            [weakSelf] {
                                              if (auto s = weakSelf.lock()) s->loadTheaterDetail();
                                            });
          return;
        }
        if (page) page->setHidden(false);
        // The document is kept so that setupView can read its fields.
        self->theaterDetail_ = doc;
        self->setupView();
      });
}

void VTTheaterIntroductionViewController::unfold(bool animateBox) {
  auto intro = theaterIntroTextView();
  auto arrow = arrowImageView();
  auto page = contentScrollView();
  // A missing view, or a text view not yet inside its box, leaves the lay-out untouched.
  if (!intro || !arrow || !page || !intro->superview()) return;
  View* box = intro->superview();
  // Example: text 100 tall under the 36-tall header gives a box 176 tall and a text view 120 tall,
  // leaving 20 below the text view inside the box.
  const double T =
      VTGlobalTools::textViewHeightForAttributedText(intro->text(), intro->frame().size.width);
  const double H = arrow->superview()->frame().size.height;
  const double N = theaterNameLabel()->superview()->frame().size.height;
  Rect f = box->frame();
  f.size.height = H + T + 40;
  Rect textFrame = intro->frame();
  textFrame.size.height = T + 20;
  auto layOut = [&] {
    box->setFrame(f);
    intro->setFrame(textFrame);
    page->setContentSize({page->bounds().size.width, H + T + 20 + N});
  };
  // The first lay-out stands at once and only the arrow turns; unfolding animates it all.
  if (!animateBox) layOut();
  View::animate(kAnimation, [&] {
    if (animateBox) layOut();
    // A quarter turn of the arrow marks the unfolded state; folding turns it back to identity.
    arrow->setTransform(AffineTransform::rotation(M_PI / 2));
  });
}

void VTTheaterIntroductionViewController::setupView() {
  auto text = [this](const std::string& path) {
    // A missing document or key gives an empty string.
    return theaterDetail_ ? VTTextOf(theaterDetail_->valueForKeyPath(path)).value_or("")
                          : std::string();
  };
  if (auto name = theaterNameLabel()) name->setText(text("theater.name"));
  if (auto intro = theaterIntroTextView()) intro->setText(text("theater.introduction"));
  // This lay-out has no box animation, and expandStatus_ keeps the 1 set in viewDidLoad.
  unfold(false);
  const std::string logo = text("theater.logoUrl");
  // No image request is made when the logo address is empty.
  if (auto logoView = theaterLogoImageView(); logoView && !logo.empty())
    VTSetImageWithURL(logoView, logo, std::nullopt);
}

void VTTheaterIntroductionViewController::onExpandTheaterIntroClick(
    const std::shared_ptr<Control>&) {
  auto intro = theaterIntroTextView();
  auto arrow = arrowImageView();
  auto page = contentScrollView();
  if (!intro || !arrow || !page || !intro->superview()) return;
  if (expandStatus_ == 1) {
    expandStatus_ = 2;
    View* box = intro->superview();
    Rect f = box->frame();
    // Folding keeps only the header's height of 36, so the clipping box hides the text view.
    f.size.height = arrow->superview()->frame().size.height;
    // The content shrinks to the view's size, so nothing scrolls past the folded box.
    const Size size = view()->bounds().size;
    View::animate(kAnimation, [&] {
      box->setFrame(f);
      page->setContentSize(size);
      arrow->setTransform(AffineTransform::identity());
    });
  } else {
    expandStatus_ = 1;
    unfold(true);
  }
}
