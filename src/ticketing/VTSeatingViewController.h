#pragma once
// Seat selection for one show: loads the hall's plan (the stored plan first, the service
// otherwise), shows one section in the seat chart, marks sold seats, applies the seat rules (the
// couple seats, the operator's limit, no single free seat left stranded), lists the chosen seats
// as removable chips and, on "下一步", opens the order confirmation and has the order lock the
// seats. Given "order" and "cinemaConfig" by key before it loads; the root of a side-drawer
// container whose right drawer is the show drawer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTSeatChartView.h"
#include "src/ticketing/VTSeatMatrix.h"
#include "src/ticketing/VTSeatingViews.h"
#include "src/ticketing/VTTicketOrder.h"

enum VTSeatNeighbourKind {
  VTSeatNeighbourFree = 0,
  VTSeatNeighbourChosen = 1,
  VTSeatNeighbourTaken = 2,
  VTSeatNeighbourNone = 3,
};

class VTSeatingViewController : public VTBaseViewController,
                                public VTSeatChartViewDataSource,
                                public VTSeatChartViewDelegate {
 public:
  using SeatList = std::vector<VTSeatPtr>;
  using LoginHandler = std::function<void(bool signedIn)>;

  VTSeatingViewController();
  ~VTSeatingViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Inputs.
  const VTTicketOrderPtr& order() const { return order_; }
  void setOrder(VTTicketOrderPtr order) { order_ = std::move(order); }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  void setCinemaConfig(std::shared_ptr<VTXMLDocument> config) { cinemaConfig_ = std::move(config); }

  // Operations the show drawer and the layout call.
  void reloadSeatData();
  void setUpDateTimeLabel();
  void goBack() override;
  void onSchedule();
  void onChangeSection();
  void onChangeSeatSize();
  void onNext();
  void onChangeHall() {}
  void changeSectionWithIndex(size_t index);
  void showSectionPopoverView();
  void hideSectionPopoverView();
  double heightOfSectionPopoverView() const {
    return 40.0 * static_cast<double>(seatDatas_.size()) + 8;
  }

  // Seat rules.
  bool checkLockSeatsCount() const;
  bool checkSelectedSeatIsComplyAtRule() const;
  VTSeatNeighbourKind nextSeatTypeWithSeat(const VTSeatPtr& seat, int64_t addingCols) const;
  bool recursiveNextWithSeat(const VTSeatPtr& seat, int64_t cols, bool left) const;
  bool isExceptionsWithSeat(const VTSeatPtr& seat, bool forRight) const;
  bool seatStatusAtPoint(VTSeatPoint point) const;  // whether the seat there can be taken
  std::string seatImageAtPoint(VTSeatPoint point) const;
  std::string changeLockSeatToSoldSeatImageAtPoint(VTSeatPoint point) const;
  void flushSelectedSeatView();
  void setSoldSeats(std::optional<VTXMLElementList> soldSeats);

  // Lock and release.
  void lockSeatWithSeats(const std::shared_ptr<SeatList>& seats);
  void changeLockSeatsToBeSold();
  void unlockSeat();
  void unlockSeatWithHander(std::function<void()> handler);

  // Chart data source and delegate.
  bool configureButton(VTSeatChartView& chart, rg::Button& button, VTSeatPoint point) override;
  VTSeatSize seatSizeOfSeatView(VTSeatChartView& chart) override;
  std::optional<std::string> indexwordForRow(VTSeatChartView& chart, int64_t row) override;
  std::optional<bool> changeLockSeatToSoldSeatView(VTSeatChartView& chart, rg::Button& button,
                                                   VTSeatPoint point) override;
  void didSelectSeat(VTSeatChartView& chart, rg::Button& button, VTSeatPoint point) override;

  // State, for the drawer and tests.
  int64_t maxTicketsBooking() const { return maxTicketsBooking_; }
  const std::shared_ptr<VTSeatMatrix>& seatMat() const { return seatMat_; }
  const std::shared_ptr<SeatList>& selectedSeats() const { return selectedSeats_; }
  const std::shared_ptr<SeatList>& lockSelectedSeats() const { return lockSelectedSeats_; }
  const std::optional<VTXMLElementList>& soldSeats() const { return soldSeats_; }
  const VTXMLElementList& seatDatas() const { return seatDatas_; }
  const std::optional<std::string>& seatUpdateTime() const { return seatUpdateTime_; }
  std::optional<size_t> shownSection() const { return shownSection_; }
  bool isChangeLockSeatsToSold() const { return isChangeLockSeatsToSold_; }
  bool isClickLockSeats() const { return isClickLockSeats_; }
  bool isLatestSeatData() const { return isLatestSeatData_; }
  // A plan has been shown (from the store or the service).
  bool hasPlan() const { return hasPlan_; }

  // Outlets.
  const std::shared_ptr<VTSeatChartView>& seatChartView() const { return v_.seatChartView; }
  const std::shared_ptr<rg::ScrollView>& selectedSeatsView() const { return v_.selectedSeatsView; }
  const std::shared_ptr<rg::Button>& sectionButton() const { return v_.sectionButton; }
  const std::shared_ptr<rg::View>& popoverView() const { return v_.popoverView; }
  const std::shared_ptr<rg::View>& coverView() const { return v_.coverView; }
  const std::shared_ptr<rg::Label>& filmTitleLabel() const { return v_.filmTitleLabel; }
  const std::shared_ptr<rg::Label>& dateTimeLabel() const { return v_.dateTimeLabel; }
  const std::shared_ptr<rg::Label>& screenLabel() const { return v_.screenLabel; }
  const std::shared_ptr<rg::Label>& cinemaNameLabel() const { return v_.cinemaNameLabel; }
  const std::shared_ptr<rg::Button>& nextButton() const { return v_.nextButton; }
  const std::shared_ptr<rg::Button>& seatSizeButton() const { return v_.seatSizeButton; }
  const std::shared_ptr<rg::Button>& scheduleButton() const { return v_.scheduleButton; }

 private:
  std::weak_ptr<VTSeatingViewController> weakSelf();
  std::optional<std::string> configText(const std::string& keyPath) const;
  void showTips();
  void applyPlan(const VTXMLDocument& plan);
  void loadSeatDataWithUpdateTime(std::optional<std::string> updateTime,
                                  std::function<void()> handler);
  void loadSoldSeatsWithHandler(std::function<void()> handler);
  void setUpSectionsPopoverView();
  void restyle(const VTSeatPtr& seat);
  bool isChosen(const VTSeatPtr& seat) const;
  bool isSold(const VTSeatPtr& seat) const;
  bool isSentToLock(const VTSeatPtr& seat) const;
  VTSeatPtr partnerOf(const VTSeatPtr& seat) const;
  void removeChosen(const VTSeatPtr& seat);
  void askForSignIn(LoginHandler handler);
  std::string lookAtPoint(VTSeatPoint point, bool lockedAsSold) const;

  VTTicketOrderPtr order_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  int64_t maxTicketsBooking_ = 0;
  std::optional<std::string> seatUpdateTime_;
  VTXMLElementList seatDatas_;
  std::shared_ptr<VTSeatMatrix> seatMat_;
  std::optional<VTXMLElementList> soldSeats_;
  std::shared_ptr<SeatList> selectedSeats_ = std::make_shared<SeatList>();
  std::shared_ptr<SeatList> lockSelectedSeats_ = std::make_shared<SeatList>();
  std::optional<size_t> shownSection_;
  bool isLogining_ = false;
  bool hasShowTips_ = false;
  bool isLatestSeatData_ = false;
  bool isChangeLockSeatsToSold_ = false;
  bool isClickLockSeats_ = false;
  // Closures of sold-seat answers ignored during a lock; they run when the lock ends, so that the
  // spinner they hide does not stay over the screen.
  std::vector<std::function<void()>> closuresAfterLock_;
  bool hasPlan_ = false;
  std::unordered_set<std::string> soldKeys_;  // "rowId\x1fcolumnId" of the sold seats
  uint64_t planRequest_ = 0;                  // answers of an older plan request are dropped

  VTSeatingViews v_;
};
