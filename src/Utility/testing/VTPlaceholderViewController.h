#pragma once
// A stand-in screen for tests that need one to push, present or register: it shows its title and
// nothing else. Section roots among them bring the main menu back as they come on screen, as every
// section root does; a placeholder presented on its own offers "关闭" so that it never traps the
// user.
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

class VTPlaceholderViewController : public rg::ViewController {
 public:
  VTPlaceholderViewController(std::string title, bool sectionRoot);
  // A storyboard factory of fresh placeholders.
  static rg::Storyboard::Factory factory(std::string title, bool sectionRoot);
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  const std::shared_ptr<rg::Label>& titleLabel() const { return titleLabel_; }
  // The event of the event detail placeholder, the values set by key on any placeholder.
  const rg::ValueDict& values() const { return values_; }

 private:
  bool sectionRoot_;
  std::shared_ptr<rg::Label> titleLabel_;
  rg::ValueDict values_;
};
