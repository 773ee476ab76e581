#pragma once
// The joint-show pop-up: the films one show plays in a row with their languages over a dimmed
// background; confirming closes it and continues to seat selection, cancelling or tapping beside
// the panel only closes it. Shown as a child screen whose view lies over the schedule screen.
#include <functional>
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTJoinShowViewController : public rg::ViewController {
 public:
  VTJoinShowViewController();
  void loadView() override;
  void viewDidLoad() override;
  // On screen from being added to the schedule screen until it closes: its analytics page.
  void willMoveToParentViewController(rg::ViewController* parent) override;
  void didMoveToParentViewController(rg::ViewController* parent) override;

  const VTXMLElementList& films() const { return films_; }
  void setFilms(VTXMLElementList films) { films_ = std::move(films); }
  void setAffirmBlock(std::function<void()> block) { affirmBlock_ = std::move(block); }

  void cancelAction();
  void affirmAction();
  void tapBackground() { cancelAction(); }
  void initFilms();

  const std::shared_ptr<rg::View>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<rg::ScrollView>& filmScrollView() const { return filmScrollView_; }
  const std::shared_ptr<rg::View>& filmsView() const { return filmsView_; }
  const std::shared_ptr<rg::View>& panel() const { return panel_; }
  const std::shared_ptr<rg::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<rg::Button>& affirmButton() const { return affirmButton_; }

 private:
  void close();
  void layoutPanel();
  VTXMLElementList films_;
  std::function<void()> affirmBlock_;
  std::shared_ptr<rg::View> backgroundView_, filmsView_, panel_;
  std::shared_ptr<rg::ScrollView> filmScrollView_;
  std::shared_ptr<rg::Button> cancelButton_, affirmButton_;
};
