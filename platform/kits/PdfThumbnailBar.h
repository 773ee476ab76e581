#pragma once
// The PDF viewer's bottom bar: a strip of small pictures of the document's pages, the page on
// show framed; a tap on one turns to that page. Each picture is drawn when it first comes into
// the strip's sight, so a long document costs only what is looked at.
#include <functional>
#include <memory>
#include <vector>

#include "platform/kits/PdfDocument.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace rg::kits {

class PdfThumbnailBar : public View {
 public:
  static constexpr double kHeight = 44;
  static constexpr double kThumbnailHeight = 32;

  PdfThumbnailBar(std::shared_ptr<PdfDocument> document, const Rect& frame);

  void setCurrentPage(int index);
  int currentPage() const { return current_; }
  // Told the page a tap chose.
  std::function<void(int page)> onSelect;

  const std::vector<std::shared_ptr<Button>>& thumbnails() const { return thumbnails_; }
  // Whether the picture of that page has been drawn.
  bool isDrawn(int index) const;
  const std::shared_ptr<ScrollView>& strip() const { return strip_; }

  void layoutSubviews() override;

 private:
  void drawThumbnailsInSight();
  void markCurrent();
  std::shared_ptr<PdfDocument> document_;
  std::shared_ptr<ScrollView> strip_;
  std::vector<std::shared_ptr<Button>> thumbnails_;
  std::vector<std::shared_ptr<ImageView>> pictures_;
  std::vector<bool> drawn_;
  int current_ = 0;
};

}  // namespace rg::kits
