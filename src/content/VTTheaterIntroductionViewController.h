#pragma once
// The introduction tab of the operator home: the operator's name, logo and introduction in a box
// that folds and unfolds. Loaded once per screen life; a failed load offers the reload view.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTTheaterIntroductionViewController : public VTBaseViewController {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void loadTheaterDetail();
  void setupView();
  void onExpandTheaterIntroClick(const std::shared_ptr<rg::Control>& sender);

  int expandStatus() const { return expandStatus_; }
  const std::shared_ptr<VTXMLDocument>& theaterDetail() const { return theaterDetail_; }
  std::shared_ptr<rg::Label> theaterNameLabel() const { return theaterNameLabel_.lock(); }
  std::shared_ptr<rg::ImageView> theaterLogoImageView() const {
    return theaterLogoImageView_.lock();
  }
  std::shared_ptr<rg::ImageView> arrowImageView() const { return arrowImageView_.lock(); }
  std::shared_ptr<rg::TextView> theaterIntroTextView() const {
    return theaterIntroTextView_.lock();
  }
  std::shared_ptr<rg::ScrollView> contentScrollView() const { return contentScrollView_.lock(); }
  std::shared_ptr<rg::Button> expandButton() const { return expandButton_.lock(); }

 private:
  // The unfolded lay-out; `animateBox` false lays the box at once and turns only the arrow.
  void unfold(bool animateBox);
  int expandStatus_ = 1;
  std::shared_ptr<VTXMLDocument> theaterDetail_;
  std::weak_ptr<rg::Label> theaterNameLabel_;
  std::weak_ptr<rg::ImageView> theaterLogoImageView_, arrowImageView_;
  std::weak_ptr<rg::TextView> theaterIntroTextView_;
  std::weak_ptr<rg::ScrollView> contentScrollView_;
  std::weak_ptr<rg::Button> expandButton_;
};
