#pragma once
// The entry of the card section: the cards bound to the account, two to a row. A card opens
// only after its password is proven (the password pop-up, the card information and the cinema's
// configuration); below the cards, opening a new card and binding an existing one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/membercard/VTMemberCardOpening.h"

class VTMemberVerifyViewController;

class VTMemberCardListViewController : public VTBaseViewController {
 public:
  VTMemberCardListViewController();
  ~VTMemberCardListViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void phoneUserCardRelationList(std::function<void()> completion);
  void reloadMemberCardList();
  void loadMemberCardOrderList();
  void setupRowCount();
  void viewShowJudgement();
  void configureMemberCardListTableView();
  void showMemberCardVerifyViewWithDataIndex(size_t index);
  void onVerifyMember(size_t index);
  void loadMemberCardInfoWithSelectedCardDic(const VTXMLElementPtr& card, const std::string& pass,
                                             std::function<void()> handler);
  void loadCinemaConfigWithMemberCardInfo(const rg::ValueDict& info, std::function<void()> handler);
  void onApplyMemberCardClick();
  void onBindMemberCardClick();
  // The card openings kept for this account: each is queried once a visit; a paid one is bound,
  // its text message sent and its result shown, a failed one forgotten once told (one whose
  // wallet never answered and that was never paid, without a word). One whose
  // binding failed before is bound again without a query or a second text message, or forgotten
  // when the list already holds its card. While the credential store is only busy none is
  // finished: the customer is told it is, once the device can keep records again.
  void finishPendingOpenings();

  // The row-count rule: (rows, scrolls) for n cards in a table h points high.
  static std::pair<int, bool> rowCountFor(size_t cards, double height);

  const std::shared_ptr<VTXMLDocument>& memberCardListResult() const {
    return memberCardListResult_;
  }
  VTXMLElementList cards() const;
  int rowCount() const { return rowCount_; }
  const std::shared_ptr<rg::TableView>& memberCardListTableView() const {
    return memberCardListTableView_;
  }
  const std::shared_ptr<rg::View>& cardListView() const { return cardListView_; }
  const std::shared_ptr<rg::View>& noCardView() const { return noCardView_; }
  const std::shared_ptr<rg::View>& applyCardView() const { return applyCardView_; }
  const std::shared_ptr<rg::Button>& applyCardButton() const { return applyCardButton_; }
  const std::shared_ptr<rg::Button>& bindCardButton() const { return bindCardButton_; }
  const std::shared_ptr<rg::View>& lineView() const { return lineView_; }
  const std::shared_ptr<rg::Button>& refreshButton() const { return refreshButton_; }
  std::shared_ptr<VTMemberVerifyViewController> memberVerifyController() const {
    return memberVerifyController_.lock();
  }

 private:
  std::shared_ptr<VTXMLDocument> memberCardListResult_;
  int rowCount_ = 0;
  std::shared_ptr<rg::TableView> memberCardListTableView_;
  std::shared_ptr<rg::View> cardListView_, noCardView_, applyCardView_, lineView_, entryView_;
  std::shared_ptr<rg::Button> applyCardButton_, bindCardButton_, refreshButton_;
  std::weak_ptr<VTMemberVerifyViewController> memberVerifyController_;
  std::optional<std::vector<VTMemberCardOpening>> pendingOpenings_;  // read at the first appearance
  bool finishingOpening_ = false;

  void finishOpening(const VTMemberCardOpening& opening, const std::string& cardNum);
  void tellOpeningWaits(const VTMemberCardOpening& opening);
};
