#pragma once
// The checkout card picker: the user's cards at the cinema inside the payment-method picker's
// member-card row. The picker keeps it as a child screen, hands it its card list, cinema and
// current choice each time it draws that row, and makes it data source and delegate of the
// row's inner table. One row per card, then the shortcut row (apply / bind); with no card the
// shortcut row and a reload row. Its overlays show over the picker.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTMemberCardSubTableViewTableViewController : public VTBaseViewController,
                                                    public rg::TableViewDataSource,
                                                    public rg::TableViewDelegate {
 public:
  using ClickCellBlock = std::function<void(int index)>;
  using CardsLoaded = std::function<void(const VTXMLElementList& cards)>;
  static constexpr double kRowHeight = 45;

  VTMemberCardSubTableViewTableViewController();

  // What the picker hands over on each redraw.
  void setMemberCards(const std::shared_ptr<VTXMLElementList>& cards) { memberCards_ = cards; }
  std::shared_ptr<VTXMLElementList> memberCards() const { return memberCards_.lock(); }
  const std::string& cinemaLinkId() const { return cinemaLinkId_; }
  void setCinemaLinkId(std::string v) { cinemaLinkId_ = std::move(v); }
  const std::string& cinemaName() const { return cinemaName_; }
  void setCinemaName(std::string v) { cinemaName_ = std::move(v); }
  const rg::Value& select() const { return select_; }
  void setSelect(rg::Value v) { select_ = std::move(v); }
  void setClickCellBlock(ClickCellBlock b) { clickCellBlock_ = std::move(b); }
  // The picker takes a reloaded list as its own and redraws (which redraws this list).
  void setCardsLoaded(CardsLoaded b) { cardsLoaded_ = std::move(b); }

  // The inner table this list fills (set by the picker).
  void attachTableView(const std::shared_ptr<rg::TableView>& table);
  std::shared_ptr<rg::TableView> innerTableView() const { return table_.lock(); }
  // Registers the list's row designs on a table.
  static void registerCells(rg::TableView& table);

  // Reloads the cards; `handler` (may be empty) runs when the load has ended.
  void loadMemberCardsWithHandler(std::function<void()> handler);

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  void onApply();
  void onBind();
  void onReload();

 private:
  size_t cardCount() const;
  // The screen whose overlays and navigation stack this list uses: the picker.
  VTBaseViewController& host();
  void pushMemberCardScreen(const std::string& identifier, bool bind);

  std::weak_ptr<VTXMLElementList> memberCards_;
  std::string cinemaLinkId_, cinemaName_;
  rg::Value select_;
  ClickCellBlock clickCellBlock_;
  CardsLoaded cardsLoaded_;
  std::weak_ptr<rg::TableView> table_;
};
