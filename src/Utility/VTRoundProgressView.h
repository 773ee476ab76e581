#pragma once
// A round progress view: a full ring behind and a growing pie slice of a second picture in
// front, from 12 o'clock clockwise, with the whole percentage as a number in the middle.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "src/Utility/VTBinding.h"

class VTRoundProgressView : public rg::View, public PXBindable {
 public:
  VTRoundProgressView();  // 37 x 37 at the origin
  explicit VTRoundProgressView(const rg::Rect& frame);

  float progress() const { return progress_; }
  void setProgress(float progress);
  const std::shared_ptr<rg::Image>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<rg::Image> image);
  const std::shared_ptr<rg::Image>& progressImage() const { return progressImage_; }
  void setProgressImage(std::shared_ptr<rg::Image> image);

  std::shared_ptr<rg::ImageView> backgroundImageView() const { return backgroundImageView_.lock(); }
  std::shared_ptr<rg::ImageView> progressImageView() const { return progressImageView_.lock(); }
  std::shared_ptr<rg::Label> progressLabel() const { return progressLabel_.lock(); }

  // The slice of the progress picture for the current progress; null without a picture.
  std::shared_ptr<rg::Image> circleProgressImage() const;

  void layoutSubviews() override;

 private:
  void build();
  float progress_ = 0;
  std::shared_ptr<rg::Image> backgroundImage_, progressImage_;
  std::weak_ptr<rg::ImageView> backgroundImageView_, progressImageView_;
  std::weak_ptr<rg::Label> progressLabel_;
};
