#pragma once
// The current city's events: title, period, state and picture per row; a row opens the event's
// detail. Reloads on pull-to-refresh and when the city changes.
#include <functional>
#include <memory>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTEventViewController : public VTBaseViewController,
                              public rg::TableViewDataSource,
                              public rg::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 100;
  ~VTEventViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void loadEventsDataWithHandler(std::function<void()> handler);

  int numberOfRowsInSection(rg::TableView&, int) override {
    return static_cast<int>(events_.size());
  }
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  // "时间：MM月dd日-MM月dd日", "时间：… 开始", "时间：… 结束" or "时间：无限制".
  static std::string periodText(const VTXMLElementPtr& event);
  // The text of the last "ATVT_240x320" picture link, or nothing.
  static std::optional<std::string> listPictureAddress(const VTXMLElementPtr& event);
  // A "yyyy-MM-dd" text as "MM月dd日"; nothing when absent or unreadable.
  static std::optional<std::string> shortDate(const std::optional<std::string>& text);

  const VTXMLElementList& events() const { return events_; }
  std::shared_ptr<rg::Label> hint() const { return hint_.lock(); }
  const std::shared_ptr<rg::TableView>& table() const { return table_; }

 private:
  VTXMLElementList events_;
  std::weak_ptr<rg::Label> hint_;
  std::shared_ptr<rg::TableView> table_;
};
