#include "platform/ui/PickerView.h"

#include <algorithm>

namespace rg {

PickerView::PickerView() {
  setFrame({0, 0, 320, 216});
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  band_ = std::make_shared<View>();
  band_->setUserInteractionEnabled(false);
  band_->layer().borderWidth = 0.5;
  band_->layer().borderColor = Color::lightGray();
  addSubview(band_);
}
PickerView::PickerView(const Rect& frame) : PickerView() { setFrame(frame); }

int PickerView::numberOfComponents() const {
  auto ds = dataSource_.lock();
  return ds ? std::max(0, ds->numberOfComponentsInPickerView(*const_cast<PickerView*>(this))) : 0;
}

int PickerView::numberOfRowsInComponent(int component) const {
  auto ds = dataSource_.lock();
  if (!ds || component < 0 || component >= numberOfComponents()) return 0;
  return std::max(0, ds->numberOfRowsInComponent(*const_cast<PickerView*>(this), component));
}

void PickerView::reloadAllComponents() {
  int n = numberOfComponents();
  selected_.resize(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c)
    selected_[c] = std::clamp(selected_[c], 0, std::max(0, numberOfRowsInComponent(c) - 1));
  rebuild();
}

void PickerView::reloadComponent(int) { reloadAllComponents(); }

void PickerView::selectRow(int row, int component, bool) {
  if (component < 0 || component >= static_cast<int>(selected_.size())) return;
  int rows = numberOfRowsInComponent(component);
  if (rows == 0) return;
  selected_[component] = std::clamp(row, 0, rows - 1);
  rebuild();
}

int PickerView::selectedRowInComponent(int component) const {
  if (component < 0 || component >= static_cast<int>(selected_.size()) ||
      numberOfRowsInComponent(component) == 0)
    return -1;
  return selected_[component];
}

void PickerView::userSelectRow(int row, int component) {
  if (component < 0 || component >= static_cast<int>(selected_.size()) ||
      numberOfRowsInComponent(component) == 0)
    return;
  selectRow(row, component, true);
  if (auto d = delegate_.lock()) d->didSelectRow(*this, selected_[component], component);
}

ViewPtr PickerView::viewForRow(int row, int component) const {
  if (component < 0 || component >= static_cast<int>(shown_.size())) return nullptr;
  auto it = shown_[component].find(row);
  return it == shown_[component].end() ? nullptr : it->second;
}

void PickerView::rebuild() {
  auto d = delegate_.lock();
  std::vector<std::map<int, ViewPtr>> old = std::move(shown_);
  for (auto& m : old)
    for (auto& [r, v] : m) v->removeFromSuperview();
  shown_.assign(selected_.size(), {});
  for (int c = 0; c < static_cast<int>(selected_.size()); ++c) {
    int rows = numberOfRowsInComponent(c);
    for (int r = std::max(0, selected_[c] - 2); r <= std::min(rows - 1, selected_[c] + 2); ++r) {
      ViewPtr reuse;
      if (c < static_cast<int>(old.size())) {
        auto it = old[c].find(r);
        if (it != old[c].end()) reuse = it->second;
      }
      ViewPtr v = d ? d->viewForRow(*this, r, c, reuse) : nullptr;
      if (!v) {
        auto l = std::make_shared<Label>();
        l->setText(d ? d->titleForRow(*this, r, c).value_or("?") : "?");
        l->setTextAlignment(TextAlignment::Center);
        l->setFont(Font::systemFont(21));
        v = l;
      }
      shown_[c][r] = v;
      addSubview(v);
    }
  }
  setNeedsLayout();
  layoutIfNeeded();
}

void PickerView::layoutSubviews() {
  auto d = delegate_.lock();
  Rect b = bounds();
  int n = static_cast<int>(shown_.size());
  double w = n > 0 ? b.width() / n : b.width();
  double bandH = 32;
  for (int c = 0; c < n; ++c) {
    double h = d ? d->rowHeightForComponent(*this, c) : 32;
    if (c == 0) bandH = h;
    for (auto& [r, v] : shown_[c])
      v->setFrame({w * c, b.midY() - h / 2 + (r - selected_[c]) * h, w, h});
  }
  band_->setFrame({0, b.midY() - bandH / 2, b.width(), bandH});
  bringSubviewToFront(band_.get());
}

}  // namespace rg
