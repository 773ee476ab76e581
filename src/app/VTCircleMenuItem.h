#pragma once
// One item of the section menu: an icon button and a title label.
#include <memory>
#include <string>

#include "platform/ui/Control.h"

class VTCircleMenuItem {
 public:
  static std::shared_ptr<VTCircleMenuItem> itemWithTitle(const std::string& title,
                                                         const std::string& normalImage,
                                                         const std::string& highlightedImage);

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::shared_ptr<rg::Button>& control() const { return control_; }
  rg::Size controlSize() const { return controlSize_; }
  const std::shared_ptr<rg::Label>& titleLabel() const { return titleLabel_; }
  rg::Size titleLabelSize() const { return titleLabelSize_; }
  bool isSelected() const { return selected_; }
  // The icon shows its selected picture and the title turns white; light grey otherwise.
  void setSelected(bool selected);

 private:
  std::string title_;
  std::shared_ptr<rg::Button> control_;
  rg::Size controlSize_{32, 32};
  std::shared_ptr<rg::Label> titleLabel_;
  rg::Size titleLabelSize_{28, 17};
  bool selected_ = false;
};
