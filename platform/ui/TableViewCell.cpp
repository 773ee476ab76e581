/*
 * Builds and lays out a table row's views: the content view made in the constructor, the standard
 * labels and picture made on first access, the two backgrounds, the accessory, and the editing
 * mark and delete control. Each setter only records state and asks for layout, and layoutSubviews
 * places everything from that state on every pass. The mark and control are built the first time
 * they must show. Their taps go to whatever table holds the cell, through tellTableOnTap, and the
 * table decides what each tap does.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"

namespace rg {

namespace {
// The phone's red of destructive actions.
const Color kDeleteRed = Color::rgb(255, 59, 48);
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::white());
  // Clipping keeps content that slides left for the delete control from drawing outside the row.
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
    // Value1 makes the detail a gray, right-aligned label; layoutSubviews gives it the right half
    // of the content.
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
  // Index 0 keeps the background under every other subview, the selected background and content
  // included.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(ViewPtr v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  // Below the content view, so the selected look sits between the plain background and the
  // content.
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
  // Laying out at once makes the mark appear or go now rather than at the next layout pass.
  layoutIfNeeded();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
  // The early return spares a layout pass when the table sets the same style again.
  if (editingStyle_ == style) return;
  editingStyle_ = style;
  setNeedsLayout();
}

void TableViewCell::setShowingDeleteConfirmation(bool showing) {
  if (showingDeleteConfirmation_ == showing) return;
  showingDeleteConfirmation_ = showing;
  setNeedsLayout();
  layoutIfNeeded();
}

// The closure holds the cell only weakly and finds the table through the cell's superview at tap
// time. So the call reaches whichever table holds the cell then, and a cell outside any table,
// such as one back in the pool, ignores the tap.
void TableViewCell::tellTableOnTap(Button& button, void (TableView::*tapped)(TableViewCell&)) {
  std::weak_ptr<TableViewCell> weak = weakSelf<TableViewCell>();
  button.addTarget(
      this,
      [weak, tapped](const std::shared_ptr<Control>&) {
        auto self = weak.lock();
        if (auto* table = self ? dynamic_cast<TableView*>(self->superview()) : nullptr)
          (table->*tapped)(*self);
      },
      ControlEventTouchUpInside);
}

// The button covers the whole left indent, with its frame set in layoutSubviews. A 22-point disc
// with radius 11 is a circle, and a centered 12x2 white bar makes the minus. Neither takes
// touches, so a tap lands on the button.
void TableViewCell::makeDeleteMark() {
  deleteMark_ = std::make_shared<Button>();
  auto disc = deleteDisc_ = std::make_shared<View>(Rect{8, 0, 22, 22});
  disc->setBackgroundColor(kDeleteRed);
  disc->layer().cornerRadius = 11;
  disc->setUserInteractionEnabled(false);
  auto bar = std::make_shared<View>(Rect{5, 10, 12, 2});
  bar->setBackgroundColor(Color::white());
  bar->setUserInteractionEnabled(false);
  disc->addSubview(bar);
  deleteMark_->addSubview(disc);
  tellTableOnTap(*deleteMark_, &TableView::deleteMarkTapped);
  addSubview(deleteMark_);
}

void TableViewCell::makeDeleteControl() {
  deleteControl_ = std::make_shared<Button>();
  deleteControl_->setBackgroundColor(kDeleteRed);
  deleteControl_->setTitle(std::string("删除"));
  deleteControl_->setTitleColor(Color::white());
  deleteControl_->setTitleColor(Color::white(0.7), ControlStateHighlighted);
  deleteControl_->titleLabel()->setFont(Font::systemFont(16));
  tellTableOnTap(*deleteControl_, &TableView::deleteControlTapped);
  addSubview(deleteControl_);
}

// The look shows while selected or highlighted unless the style is None. Without a set selected
// background, a gray one is made on first need and afterwards only hidden, never removed.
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
  // An accessory view sits 15 points from the right edge and reserves its width plus 15: a 30-wide
  // view in a 320 row sits at x 275, right = 45.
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
  // The mark hides when a custom view replaced it or the type went back to None.
  if (accessoryMark_)
    accessoryMark_->setHidden(accessoryView_ || accessoryType_ == TableViewCellAccessoryType::None);
  // The control comes in at the right end; the row's content, its mark with it, slides aside.
  const double slide = showingDeleteConfirmation_ ? kDeleteControlWidth : 0;
  if (showingDeleteConfirmation_) {
    if (!deleteControl_) makeDeleteControl();
    deleteControl_->setFrame({b.maxX() - kDeleteControlWidth, 0, kDeleteControlWidth, b.height()});
    // Brought to the front so it covers the content that slides under it.
    bringSubviewToFront(deleteControl_.get());
  }
  if (deleteControl_) deleteControl_->setHidden(!showingDeleteConfirmation_);
  double left = 0;
  // Example with no accessory in a 320 row: editing gives the mark x 0 and the content x 38, width
  // 282. With the control showing, slide is 74, so the mark moves to -74 and the content to -36
  // with the same width, ending at 246 = 320 - 74.
  const bool marked = editing_ && editingStyle_ == TableViewCellEditingStyle::Delete;
  if (marked) {
    if (!deleteMark_) makeDeleteMark();
    deleteMark_->setFrame({-slide, 0, kEditingIndent, b.height()});
    deleteDisc_->setCenter({8 + 11, b.height() / 2});
    left = kEditingIndent;
  }
  if (deleteMark_) deleteMark_->setHidden(!marked);
  contentView_->setFrame({left - slide, 0, b.width() - left - right, b.height()});

  Rect c = contentView_->bounds();
  // Standard layout in content coordinates with 15-point margins. With a 40-wide image in 320 of
  // content, labels start at 70 with w = 235; w stays at zero or more for narrow content.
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
      // Value1 and Value2 split the width evenly between the two labels.
      if (textLabel_) textLabel_->setFrame({x, 0, w / 2, c.height()});
      if (detailTextLabel_) detailTextLabel_->setFrame({x + w / 2, 0, w / 2, c.height()});
      break;
    case TableViewCellStyle::Subtitle:
      // In a 44-point row the text label takes y 4 to 24 and the detail y 22 to 40.
      if (textLabel_) textLabel_->setFrame({x, 4, w, c.height() / 2 - 2});
      if (detailTextLabel_) detailTextLabel_->setFrame({x, c.height() / 2, w, c.height() / 2 - 4});
      break;
  }
}

}  // namespace rg
