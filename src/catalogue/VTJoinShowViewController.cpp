/*
 * Builds the joint-show pop-up: a dimmed background over the whole view and a centred, rounded
 * panel that holds a scrolling film list above two half-width buttons. The list arrives through
 * the "films" property, which converts film elements to and from values. initFilms, run from
 * viewDidLoad, lays out a name and language row for each film and grows the list area or its
 * scroll content. layoutPanel then places the buttons under the list and centres the panel. Every
 * way out goes through close, and only confirm runs the stored block, after closing.
 */
#include "src/catalogue/VTJoinShowViewController.h"

#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"

using namespace rg;

namespace {
constexpr double kPanelWidth = 260;
constexpr double kScrollHeight = 220;  // the panel's list area before any resizing
constexpr double kButtonHeight = 44;
}  // namespace

VTJoinShowViewController::VTJoinShowViewController() {
  // The setter clears the list first, so a non-array value leaves it empty, and items that do not
  // convert to an element are skipped. The getter rebuilds the array from the current list.
  defineProperty(
      "films",
      [this](const Value& v) {
        films_.clear();
        if (v.isArray())
          for (const auto& item : v.asArray())
            if (auto film = VTCinemaConfig::elementFromValue(item)) films_.push_back(film);
      },
      [this] {
        ValueArray list;
        for (const auto& f : films_) list.push_back(VTCinemaConfig::elementValue(f));
        return Value(std::move(list));
      });
}

void VTJoinShowViewController::loadView() {
  ViewController::loadView();
  view()->setBackgroundColor(Color::clear());
  backgroundView_ = View::make(view()->bounds());
  backgroundView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  backgroundView_->setBackgroundColor(Color::rgb(0, 0, 0, 0.6));
  backgroundView_->setAccessibilityIdentifier("joinshow.background");
  view()->addSubview(backgroundView_);

  // The panel starts as the list area plus one button row, 264 tall, and layoutPanel gives it its
  // final size.
  panel_ = View::make(Rect{0, 0, kPanelWidth, kScrollHeight + kButtonHeight});
  panel_->setBackgroundColor(Color::rgb(34, 36, 46));
  panel_->layer().cornerRadius = 8;
  panel_->setClipsToBounds(true);
  view()->addSubview(panel_);
  filmScrollView_ = std::make_shared<ScrollView>(Rect{0, 0, kPanelWidth, kScrollHeight});
  filmScrollView_->setAccessibilityIdentifier("joinshow.films");
  panel_->addSubview(filmScrollView_);
  filmsView_ = View::make(Rect{0, 0, kPanelWidth, kScrollHeight});
  filmsView_->setBackgroundColor(Color::clear());
  filmScrollView_->addSubview(filmsView_);
  auto title = std::make_shared<Label>(Rect{7, 12, kPanelWidth - 14, 22});
  title->setText("联映场次");
  title->setTextColor(Color::white());
  title->setFont(Font::boldSystemFont(16));
  title->setTextAlignment(TextAlignment::Center);
  filmsView_->addSubview(title);
  auto note = std::make_shared<Label>(Rect{7, 38, kPanelWidth - 14, 18});
  note->setText("本场连续放映以下影片");
  note->setTextColor(Color::rgb(170, 170, 178));
  note->setFont(Font::systemFont(12));
  note->setTextAlignment(TextAlignment::Center);
  filmsView_->addSubview(note);

  // Buttons start at the list's initial height, and layoutPanel moves them once the list's final
  // height is known.
  auto button = [this](const std::string& text, double x, Color color) {
    auto b = std::make_shared<Button>(Rect{x, kScrollHeight, kPanelWidth / 2, kButtonHeight});
    b->setTitle(text);
    b->setTitleColor(Color::white());
    b->setBackgroundColor(color);
    panel_->addSubview(b);
    return b;
  };
  cancelButton_ = button("取消", 0, Color::rgb(70, 72, 84));
  affirmButton_ = button("确定", kPanelWidth / 2, Color::rgb(217, 51, 56));
  // The buttons' targets hold the controller only weakly, so the controller is not kept alive by
  // its own buttons.
  std::weak_ptr<VTJoinShowViewController> weak = as<VTJoinShowViewController>();
  cancelButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->cancelAction();
      },
      ControlEventTouchUpInside);
  affirmButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->affirmAction();
      },
      ControlEventTouchUpInside);
}

void VTJoinShowViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  std::weak_ptr<VTJoinShowViewController> weak = as<VTJoinShowViewController>();
  backgroundView_->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto s = weak.lock()) s->tapBackground();
      }));
  initFilms();
}

void VTJoinShowViewController::initFilms() {
  double sum = 0;
  for (size_t i = 0; i < films_.size(); ++i) {
    const auto& film = films_[i];
    // A row's top is 63, which clears the title and the note, plus an 8 gap for each earlier row,
    // plus the heights of the earlier names. For example, the third film after names 20 and 40
    // tall lands at 63 + 16 + 60 = 139.
    const double y = 63 + 8 * static_cast<double>(i) + sum;
    // The label starts with zero height, and sizeToFit measures the wrapped text to give it one.
    auto name = std::make_shared<Label>(Rect{7, y, 172, 0});
    name->setTextColor(Color::white());
    name->setTextAlignment(TextAlignment::Left);
    name->setNumberOfLines(0);
    name->setText(film->attributeForName("name").value_or(""));
    name->sizeToFit();
    auto language = std::make_shared<Label>(Rect{209, y, 44, 0});
    language->setTextColor(Color{0, 0.78, 1, 1});
    language->setTextAlignment(TextAlignment::Center);
    language->setNumberOfLines(0);
    language->setText(film->attributeForName("language").value_or(""));
    language->sizeToFit();
    filmsView_->addSubview(name);
    filmsView_->addSubview(language);
    const double bottom = name->frame().origin.y + name->frame().size.height;
    // Only the name's bottom is checked. Between 150 and 250 the list area grows to bottom + 70
    // (bottom 200 gives 270). From 250 up the area stays as it is and the content grows, so the
    // list scrolls. At or below 150 the area stays 220.
    if (bottom > 150 && bottom < 250) {
      Rect f = filmScrollView_->frame();
      f.size.height = bottom + 70;
      filmScrollView_->setFrame(f);
    } else if (bottom >= 250) {
      const Size content{filmScrollView_->frame().size.width, bottom + 70};
      filmScrollView_->setContentSize(content);
      filmsView_->setFrame(Rect{Point{0, 0}, content});
    }
    sum += name->frame().size.height;
  }
  layoutPanel();
}

void VTJoinShowViewController::layoutPanel() {
  const double listHeight = filmScrollView_->frame().size.height;
  cancelButton_->setFrame(Rect{0, listHeight, kPanelWidth / 2, kButtonHeight});
  affirmButton_->setFrame(Rect{kPanelWidth / 2, listHeight, kPanelWidth / 2, kButtonHeight});
  const Rect b = view()->bounds();
  const double h = listHeight + kButtonHeight;
  // The panel is centred, but its top never goes above the view's top when the panel is taller
  // than the view.
  panel_->setFrame(Rect{(b.size.width - kPanelWidth) / 2, std::max(0.0, (b.size.height - h) / 2),
                        kPanelWidth, h});
}

void VTJoinShowViewController::willMoveToParentViewController(ViewController* parent) {
  // The analytics page begins when the pop-up is added to a parent and ends when it is removed,
  // which is when parent is null.
  if (parent) vtcatalogue::beginPage("VTJoinShowViewController");
}

void VTJoinShowViewController::didMoveToParentViewController(ViewController* parent) {
  if (!parent) vtcatalogue::endPage("VTJoinShowViewController");
}

void VTJoinShowViewController::close() {
  // The view leaves the screen before the controller detaches from its parent.
  view()->removeFromSuperview();
  removeFromParentViewController();
}

void VTJoinShowViewController::cancelAction() { close(); }

void VTJoinShowViewController::affirmAction() {
  auto keep = shared_from_this();  // the closure may outlive the parent's reference
  auto block = affirmBlock_;
  close();
  // The block runs after close, so the pop-up is already gone when whatever it opens appears. An
  // empty block means confirming only closes.
  if (block) block();
}
