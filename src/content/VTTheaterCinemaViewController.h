#pragma once
// The cinemas tab of the operator home: the operator's cinemas in the current city. The list is
// loaded again only when the tab comes on screen in another city, on pull-to-refresh or through
// the reload view; choosing a cinema fetches its rules of sale and opens its schedule.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTTheaterCinemaViewController : public VTBaseViewController,
                                      public rg::TableViewDataSource,
                                      public rg::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 64;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void loadCinemaDataWithHandler(std::function<void()> handler);
  void loadCinemaConfigWitHandler(std::function<void()> handler, int index);

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const std::shared_ptr<VTXMLDocument>& cinemasData() const { return cinemasData_; }
  const std::optional<std::string>& currentLocation() const { return currentLocation_; }
  const std::shared_ptr<rg::TableView>& table() const { return table_; }

 private:
  VTXMLElementList cinemas() const;
  std::shared_ptr<VTBaseViewController> home() const;
  std::shared_ptr<VTXMLDocument> cinemasData_;
  std::optional<std::string> currentLocation_;
  std::shared_ptr<rg::TableView> table_;
};
