/*
 * Declares the catalogue controller, which acts as its own table data source and delegate and
 * exposes read-only accessors to its state for outside callers.
 */
#pragma once
// The concession catalogue ("卖品"): a cinema's goods by class, each class folding open and
// loading its goods the first time it opens; counts within stock; confirm hands the very count
// lists to the goods checkout, which writes its changes back into them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Utility/VTBaseViewController.h"
#include "src/goods/VTGoodsLists.h"

class VTGoodsViewController : public VTBaseViewController,
                              public rg::TableViewDataSource,
                              public rg::TableViewDelegate {
 public:
  VTGoodsViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void loadPosGoodsClassWithHandler(std::function<void()> handler);
  void loadPosGoodsWithIndex(int index, std::function<void()> handler);
  void onConfirm();
  void onHeader(int section);
  void onMinus(const rg::IndexPath& ip);
  void onPlus(const rg::IndexPath& ip);

  int numberOfSectionsInTableView(rg::TableView&) override;
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  // Fixed 36-point headers, matching the height of the header button built in
  // viewForHeaderInSection.
  double heightForHeaderInSection(rg::TableView&, int) override { return 36; }
  rg::ViewPtr viewForHeaderInSection(rg::TableView&, int section) override;
  void didSelectRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override;

  const std::optional<std::string>& cinemaId() const { return cinemaId_; }
  const std::optional<std::string>& cinemaLinkId() const { return cinemaLinkId_; }
  const std::optional<VTXMLElementList>& goodsClasses() const { return goodsClasses_; }
  const std::vector<bool>& classesStatus() const { return classesStatus_; }
  const std::shared_ptr<VTGoodsClassList>& goods() const { return goods_; }
  const std::shared_ptr<VTGoodsCountLists>& goodsNums() const { return goodsNums_; }
  bool isLogining() const { return isLogining_; }
  const std::shared_ptr<rg::TableView>& goodsTableView() const { return table_; }
  const std::shared_ptr<rg::Button>& confirmButton() const { return confirm_; }

 private:
  std::optional<std::string> cinemaId_, cinemaLinkId_, cinemaName_;
  rg::Value cinemaConfig_;
  // Absent until the first successful class load; its size sets the section count and the sizes of
  // the three lists below.
  std::optional<VTXMLElementList> goodsClasses_;
  // Open flag per class, kept the same length as goodsClasses_.
  std::vector<bool> classesStatus_;
  // One entry per class, null until that class's goods load. It starts empty, so table queries
  // before the first load find no rows.
  std::shared_ptr<VTGoodsClassList> goods_ = std::make_shared<VTGoodsClassList>();
  // One count list per class, filled with zeros as each class's goods arrive, so counts line up
  // with goods_ by row.
  std::shared_ptr<VTGoodsCountLists> goodsNums_ = std::make_shared<VTGoodsCountLists>();
  // Set true after the first appearance, so the login prompt is shown at most once per screen.
  bool isLogining_ = false;
  std::shared_ptr<rg::TableView> table_;
  std::shared_ptr<rg::Button> confirm_;
};
