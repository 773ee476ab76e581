/*
 * Creates one section-menu item: a custom button and a right-aligned 12-point light grey title
 * label. Both get their sizes from the item's defaults, 32×32 and 28×17. setSelected keeps the
 * flag, the button's selected state and the label colour in step.
 */
#include "src/app/VTCircleMenuItem.h"

using namespace rg;

std::shared_ptr<VTCircleMenuItem> VTCircleMenuItem::itemWithTitle(
    const std::string& title, const std::string& normalImage, const std::string& highlightedImage) {
  auto item = std::make_shared<VTCircleMenuItem>();
  item->title_ = title;
  item->control_ = Button::withType(ButtonType::Custom);
  item->control_->setBackgroundImage(Image::named(normalImage), ControlStateNormal);
  auto highlighted = Image::named(highlightedImage);
  // The highlighted picture also serves as the selected picture, so a selected item looks like it
  // is pressed.
  item->control_->setBackgroundImage(highlighted, ControlStateHighlighted);
  item->control_->setBackgroundImage(highlighted, ControlStateSelected);
  // Only the size is set here; the menu places the button later by its centre.
  item->control_->setBounds({0, 0, item->controlSize_.width, item->controlSize_.height});
  // A title of "用户" gives the identifier "menu.用户".
  item->control_->setAccessibilityIdentifier("menu." + title);

  item->titleLabel_ = std::make_shared<Label>(
      Rect{0, 0, item->titleLabelSize_.width, item->titleLabelSize_.height});
  item->titleLabel_->setBackgroundColor(Color::clear());
  item->titleLabel_->setTextColor(Color::lightGray());
  item->titleLabel_->setFont(Font::systemFont(12));
  item->titleLabel_->setTextAlignment(TextAlignment::Right);
  item->titleLabel_->setText(title);
  return item;
}

void VTCircleMenuItem::setSelected(bool selected) {
  selected_ = selected;
  control_->setSelected(selected);
  titleLabel_->setTextColor(selected ? Color::white() : Color::lightGray());
}
