#pragma once
// The favourite cinemas ("常去影院") the service reports for the signed-in user; a tap opens the
// cinema's schedule, switching the current city first (after asking) when the cinema lies in
// another one.
#include <functional>
#include <memory>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTUserFavoriteCinemaViewController : public VTBaseViewController {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void loadFavoriteCinemaWithHandler(std::function<void()> handler);
  void loadCinemaConfigWithCinema(const VTXMLElementPtr& cinema);
  void didSelectCinema(size_t index);
  const std::shared_ptr<VTXMLElementList>& cinemas() const { return cinemas_; }
  const std::shared_ptr<rg::TableView>& cinemaTableView() const { return table_; }

 private:
  void showLoadFailure();
  std::shared_ptr<VTXMLElementList> cinemas_ = std::make_shared<VTXMLElementList>();
  std::shared_ptr<rg::TableView> table_;
};
