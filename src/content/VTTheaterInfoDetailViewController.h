#pragma once
// One news item of the operator: title, date and its HTML content shown as text and pictures
// (nothing in it runs), the page as long as the content.
#include <memory>

#include "platform/kits/WebTextView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTTheaterInfoDetailViewController : public VTBaseViewController,
                                          public rg::kits::WebTextViewDelegate {
 public:
  VTTheaterInfoDetailViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void setupDetailView();
  void webViewDidFinishLoad(rg::kits::WebTextView& webView) override;

  const std::shared_ptr<VTXMLDocument>& theaterInfoDetailDic() const {
    return theaterInfoDetailDic_;
  }
  std::shared_ptr<rg::Label> infoDetailTitleLabel() const { return infoDetailTitleLabel_.lock(); }
  std::shared_ptr<rg::Label> infoDetailDateLabel() const { return infoDetailDateLabel_.lock(); }
  std::shared_ptr<rg::kits::WebTextView> infoContentWebView() const {
    return infoContentWebView_.lock();
  }
  std::shared_ptr<rg::ScrollView> contentScrollView() const { return contentScrollView_.lock(); }

 private:
  std::shared_ptr<VTXMLDocument> theaterInfoDetailDic_;
  std::weak_ptr<rg::Label> infoDetailTitleLabel_, infoDetailDateLabel_;
  std::weak_ptr<rg::kits::WebTextView> infoContentWebView_;
  std::weak_ptr<rg::ScrollView> contentScrollView_;
};
