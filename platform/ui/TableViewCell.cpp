#include "platform/ui/TableViewCell.h"

namespace rg {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  contentView_ = std::make_shared<View>();
  contentView_->setOpaque(false);
  addSubview(contentView_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(style_ == TableViewCellStyle::Subtitle ? Font::systemFont(16)
                                                               : Font::systemFont(17));
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(style_ == TableViewCellStyle::Subtitle ? Font::systemFont(12)
                                                                     : Font::systemFont(17));
    detailTextLabel_->setTextColor(style_ == TableViewCellStyle::Value1 ? Color::rgb(142, 142, 147)
                                                                        : Color::black());
    if (style_ == TableViewCellStyle::Value1)
      detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::setBackgroundView(ViewPtr v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(ViewPtr v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  if (selectedBackgroundView_) insertSubviewBelow(selectedBackgroundView_, contentView_.get());
  updateSelectionLook();
  setNeedsLayout();
}

void TableViewCell::setAccessoryView(ViewPtr v) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  updateSelectionLook();
}

void TableViewCell::setEditing(bool editing, bool) {
  editing_ = editing;
  setNeedsLayout();
  layoutIfNeeded();
}

void TableViewCell::updateSelectionLook() {
  bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (on && !selectedBackgroundView_) {
    auto v = std::make_shared<View>();
    v->setBackgroundColor(Color::rgb(217, 217, 217));
    selectedBackgroundView_ = v;
    insertSubviewBelow(v, contentView_.get());
    setNeedsLayout();
  }
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!on);
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  double right = 0;
  if (accessoryView_) {
    Rect f = accessoryView_->frame();
    accessoryView_->setFrame(
        {b.maxX() - f.width() - 15, (b.height() - f.height()) / 2, f.width(), f.height()});
    right = f.width() + 15;
  } else if (accessoryType_ != TableViewCellAccessoryType::None) {
    if (!accessoryMark_) {
      auto mark = std::make_shared<Label>();
      mark->setTextColor(Color::rgb(199, 199, 204));
      mark->setTextAlignment(TextAlignment::Center);
      accessoryMark_ = mark;
      addSubview(mark);
    }
    auto mark = std::static_pointer_cast<Label>(accessoryMark_);
    mark->setText(accessoryType_ == TableViewCellAccessoryType::Checkmark ? "✓" : "›");
    mark->setFrame({b.maxX() - 33, 0, 33, b.height()});
    right = 33;
  }
  if (accessoryMark_)
    accessoryMark_->setHidden(accessoryView_ || accessoryType_ == TableViewCellAccessoryType::None);
  double left = 0;
  if (editing_) {
    if (!deleteButton_) {
      deleteButton_ = std::make_shared<View>();
      deleteButton_->setBackgroundColor(Color::red());
      deleteButton_->layer().cornerRadius = 11;
      addSubview(deleteButton_);
    }
    deleteButton_->setFrame({8, (b.height() - 22) / 2, 22, 22});
    left = 38;
  }
  if (deleteButton_) deleteButton_->setHidden(!editing_);
  contentView_->setFrame({left, 0, b.width() - left - right, b.height()});

  Rect c = contentView_->bounds();
  double x = 15;
  if (imageView_ && imageView_->image()) {
    Size is = imageView_->image()->size();
    imageView_->setFrame({15, (c.height() - is.height) / 2, is.width, is.height});
    x = 15 + is.width + 15;
  }
  double w = std::max(0.0, c.width() - x - 15);
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame({x, 0, w, c.height()});
      break;
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2:
      if (textLabel_) textLabel_->setFrame({x, 0, w / 2, c.height()});
      if (detailTextLabel_) detailTextLabel_->setFrame({x + w / 2, 0, w / 2, c.height()});
      break;
    case TableViewCellStyle::Subtitle:
      if (textLabel_) textLabel_->setFrame({x, 4, w, c.height() / 2 - 2});
      if (detailTextLabel_) detailTextLabel_->setFrame({x, c.height() / 2, w, c.height() / 2 - 4});
      break;
  }
}

}  // namespace rg
