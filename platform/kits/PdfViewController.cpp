#include "platform/kits/PdfViewController.h"

#include <cmath>

namespace rg::kits {

namespace {
constexpr double kBarHeight = 44;
}

// Hears the pager's swipes and gives each page's scroller its picture to zoom.
class PdfViewController::Relay : public ScrollViewDelegate {
 public:
  explicit Relay(PdfViewController* owner) : owner_(owner) {}
  void scrollViewDidEndDecelerating(ScrollView& s) override {
    if (&s == owner_->pager_.get()) owner_->pageChanged();
  }
  void scrollViewDidEndScrollingAnimation(ScrollView& s) override {
    if (&s == owner_->pager_.get()) owner_->pageChanged();
  }
  ViewPtr viewForZoomingInScrollView(ScrollView& s) override {
    for (size_t i = 0; i < owner_->zoomers_.size(); ++i)
      if (owner_->zoomers_[i].get() == &s) return owner_->pages_[i];
    return nullptr;
  }
  PdfViewController* owner_;
};

PdfViewController::PdfViewController(const std::string& path) {
  Error error;
  document_ = PdfDocument::open(path, &error);
  if (!document_) errorMessage_ = error.description;
  setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

PdfViewController::PdfViewController(std::shared_ptr<PdfDocument> document)
    : document_(std::move(document)) {
  if (!document_) errorMessage_ = "无法打开文件";
  setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

void PdfViewController::loadView() {
  ViewController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::black());
  relay_ = std::make_shared<Relay>(this);

  pager_ = std::make_shared<ScrollView>(root->bounds());
  pager_->setPagingEnabled(true);
  pager_->setShowsHorizontalScrollIndicator(false);
  pager_->setDelegate(relay_);
  root->addSubview(pager_);
  const int count = document_ ? document_->pageCount() : 0;
  for (int i = 0; i < count; ++i) {
    auto zoomer = std::make_shared<ScrollView>();
    zoomer->setMinimumZoomScale(1);
    zoomer->setMaximumZoomScale(kMaximumZoom);
    zoomer->setDelegate(relay_);
    auto page = std::make_shared<ImageView>();
    page->setContentMode(ContentMode::ScaleAspectFit);
    page->setBackgroundColor(Color::white());
    zoomer->addSubview(page);
    pager_->addSubview(zoomer);
    zoomers_.push_back(zoomer);
    pages_.push_back(page);
  }

  auto bar = std::make_shared<View>(Rect{0, 0, root->bounds().width(), kBarHeight});
  bar->setBackgroundColor(Color::white(0, 0.6));
  bar->setAutoresizingMask(AutoresizingFlexibleWidth);
  root->addSubview(bar);
  done_ = std::make_shared<Button>(Rect{6, 6, 60, 32});
  done_->setTitle("完成");
  done_->setTitleColor(Color::white());
  std::weak_ptr<ViewController> weak = shared_from_this();
  done_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        auto self = std::static_pointer_cast<PdfViewController>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->dismissReaderViewController(*self);
      },
      ControlEventTouchUpInside);
  bar->addSubview(done_);
  pageLabel_ = std::make_shared<Label>(Rect{root->bounds().width() - 96, 6, 90, 32});
  pageLabel_->setTextColor(Color::white());
  pageLabel_->setTextAlignment(TextAlignment::Right);
  pageLabel_->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
  bar->addSubview(pageLabel_);

  if (!document_) {
    messageLabel_ = std::make_shared<Label>(
        Rect{20, root->bounds().height() / 2 - 40, root->bounds().width() - 40, 80});
    messageLabel_->setText(errorMessage_);
    messageLabel_->setTextColor(Color::white());
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextAlignment(TextAlignment::Center);
    root->addSubview(messageLabel_);
  }
  layoutPages();
  pageChanged();
}

void PdfViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (pager_ && pager_->frame() != view()->bounds()) {
    pager_->setFrame(view()->bounds());
    layoutPages();
  }
}

void PdfViewController::layoutPages() {
  const Size screen = pager_->bounds().size;
  for (size_t i = 0; i < zoomers_.size(); ++i) {
    zoomers_[i]->setZoomScale(1);
    zoomers_[i]->setFrame(
        Rect{screen.width * static_cast<double>(i), 0, screen.width, screen.height});
    Size page = document_->pageSize(static_cast<int>(i));
    double h = page.width > 0 ? std::round(page.height * screen.width / page.width) : screen.height;
    double y = h < screen.height ? (screen.height - h) / 2 : 0;
    pages_[i]->setFrame(Rect{0, y, screen.width, h});
    zoomers_[i]->setContentSize({screen.width, std::max(h, screen.height)});
  }
  pager_->setContentSize({screen.width * static_cast<double>(zoomers_.size()), screen.height});
  pager_->setContentOffset({screen.width * current_, 0});
}

void PdfViewController::pageChanged() {
  const double w = pager_->bounds().width();
  const int count = static_cast<int>(pages_.size());
  if (count > 0 && w > 0)
    current_ =
        std::clamp(static_cast<int>(std::lround(pager_->contentOffset().x / w)), 0, count - 1);
  for (int i = current_ - 1; i <= current_ + 1; ++i) ensureRendered(i);
  if (pageLabel_)
    pageLabel_->setText(count > 0 ? std::to_string(current_ + 1) + "/" + std::to_string(count)
                                  : "");
}

void PdfViewController::ensureRendered(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size()) || pages_[index]->image()) return;
  if (auto bitmap = document_->renderPage(index, kRenderScale))
    pages_[index]->setImage(Image::fromBitmap(bitmap, kRenderScale));
}

void PdfViewController::showPage(int index, bool animated) {
  view();
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  pager_->setContentOffset({pager_->bounds().width() * index, 0}, animated);
  if (!animated) pageChanged();
}

double PdfViewController::zoomScale() const {
  return current_ < static_cast<int>(zoomers_.size()) ? zoomers_[current_]->zoomScale() : 1;
}

void PdfViewController::setZoomScale(double scale) {
  if (current_ < static_cast<int>(zoomers_.size())) zoomers_[current_]->setZoomScale(scale);
}

std::shared_ptr<Image> PdfViewController::pageImage(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index]->image() : nullptr;
}

}  // namespace rg::kits
