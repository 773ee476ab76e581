/*
 * Declares the news tab controller, which serves as both the data source and the delegate of its
 * own table. Public accessors expose the held items, the last first-page document and the paging
 * status for reading, while totalCount and home stay private helpers.
 */
#pragma once
// The news tab of the operator home: the operator's news ten at a time with a row that fetches
// the next ten; an item opens its detail over the home.
#include <functional>
#include <memory>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTTheaterInfoViewController : public VTBaseViewController,
                                    public rg::TableViewDataSource,
                                    public rg::TableViewDelegate {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void loadTheaterNewsWithHandler(std::function<void()> handler);
  void loadMoreDataWithHandler(std::function<void()> handler);
  void loadTheaterInfoDetailWithNewsId(const std::string& newsId, std::function<void()> handler);
  void addInfoParamWithSingleArray(const VTXMLElementList& items);

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const VTXMLElementList& infoArray() const { return infoArray_; }
  const std::shared_ptr<VTXMLDocument>& loadAllResultDic() const { return loadAllResultDic_; }
  int loadMoreDataStatus() const { return loadMoreDataStatus_; }
  const std::shared_ptr<rg::TableView>& table() const { return table_; }

 private:
  long totalCount() const;
  std::shared_ptr<VTBaseViewController> home() const;
  VTXMLElementList infoArray_;
  std::shared_ptr<VTXMLDocument> loadAllResultDic_;
  // 0 at load and after a refresh, 1 while a next page is requested, 2 after one arrived, 3 after
  // one failed or came back empty.
  int loadMoreDataStatus_ = 0;
  std::shared_ptr<rg::TableView> table_;
};
