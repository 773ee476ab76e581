#pragma once
// One event: title, period, picture and its description (service HTML shown as text and
// pictures; nothing in it runs). Opened from the event list or from the event banner (its
// `event` set by key). Leaves the navigation stack when the city changes.
#include <functional>
#include <memory>

#include "platform/kits/WebTextView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTEventDetailViewController : public VTBaseViewController,
                                    public rg::kits::WebTextViewDelegate {
 public:
  VTEventDetailViewController();
  ~VTEventDetailViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void loadEventDetailWithHandler(std::function<void()> handler);
  void setUpEventDetailView();
  void webViewDidFinishLoad(rg::kits::WebTextView& webView) override;

  // The page around the event's HTML content.
  static std::string pageForContent(const std::string& content);

  const VTXMLElementPtr& event() const { return event_; }
  void setEvent(VTXMLElementPtr event) { event_ = std::move(event); }
  const std::shared_ptr<VTXMLDocument>& eventDetail() const { return eventDetail_; }
  std::shared_ptr<rg::Label> titleLabel() const { return titleLabel_.lock(); }
  std::shared_ptr<rg::Label> timeLabel() const { return timeLabel_.lock(); }
  std::shared_ptr<rg::ImageView> imageView() const { return imageView_.lock(); }
  std::shared_ptr<rg::kits::WebTextView> detailWebView() const { return detailWebView_.lock(); }

 private:
  VTXMLElementPtr event_;
  std::shared_ptr<VTXMLDocument> eventDetail_;
  std::weak_ptr<rg::Label> titleLabel_, timeLabel_;
  std::weak_ptr<rg::ImageView> imageView_;
  std::weak_ptr<rg::kits::WebTextView> detailWebView_;
  std::shared_ptr<rg::ScrollView> page_;
};
