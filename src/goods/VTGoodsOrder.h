#pragma once
// One purchase of concessions at one cinema, from the checkout's confirm until it is paid (or has
// failed): renders its lines as the goods service's list parameters, pays itself with a member
// card, and keeps itself in the local store as a `GoodsOrderEntity`. Amounts are whole cents.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/store/ObjectStore.h"
#include "src/goods/VTGoods.h"
#include "src/service/VTWebService.h"

enum VTGoodsOrderStatus : int32_t {
  VTGoodsOrderStatusCreated = 0,
  VTGoodsOrderStatusPaid = 2,
  // Written by earlier versions: a card hold refused, never sent or let go, and, by one, a hold
  // whose answer was lost. A kept hold whose order is found here may still be of unknown outcome.
  VTGoodsOrderStatusFailed = 3,
  VTGoodsOrderStatusPaymentCreated = 4,
  VTGoodsOrderStatusWalletPaid = 5,
  VTGoodsOrderStatusWalletFailed = 6,
  // A card hold sent whose outcome is not known yet (kept for its account until it is).
  VTGoodsOrderStatusHoldUnknown = 7,
  // A card hold the device is done with, unpaid: refused on its token's first send, never sent
  // (the device could not keep it), or let go by the customer. Final: whatever copy of its kept
  // record survives or comes back, it is never sent or told of again.
  VTGoodsOrderStatusHoldLetGo = 8,
};

class VTGoodsOrder : public std::enable_shared_from_this<VTGoodsOrder> {
 public:
  using Text = std::optional<std::string>;
  using OptDate = std::optional<rg::dates::Date>;

  OptDate createAt;
  Text cinemaName, cinemaId, cinemaLinkId, memberCardFacadeCd, phoneNo, phoneUserName;
  std::vector<VTGoodsPtr> purchases;
  std::vector<int64_t> purchaseNums;
  int32_t status = VTGoodsOrderStatusCreated;
  int32_t paymentMethod = 0;  // 1 wallet, 3 member card
  int64_t totalPrice = 0;     // cents
  OptDate orderPaidAt;
  Text token, identifier, pass;
  std::optional<int64_t> paymentId;

  // The lines as one "|"-joined list: "count" the counts, "credit" and "amount" a "0" per line,
  // any other key the goods field of that name (prices in their shortest yuan form: "12", "8.5").
  std::string makeUpGoodsInfoString(const std::string& key) const;

  // Pays with the card `memberCardFacadeCd` (method 3 only; any other method sends nothing and
  // never calls the handler). Success leaves status 2 with the hold's number and pickup password;
  // an answer refusing the token's first send status 8, since nothing was made; one lost (no
  // answer read), or refusing a `repeat` of a send (which says nothing of what the first made),
  // status 7. The order is stored either way before the handler runs.
  void checkoutWithCardPass(const std::string& cardPass, bool repeat,
                            VTWebService::CompletionHandler handler);

  // Stores the order: the record of its number, else of its payment id, else the record this
  // order was stored as before (a hold retried after its answer was lost), else a new one;
  // further records of the same number or payment id are removed. False (and a log line) when it
  // could not be stored.
  bool persistence();
  // Whether the last persistence() stored the order.
  bool lastStoreSucceeded() const { return lastStoreSucceeded_; }
  static void settingEntity(rg::store::ManagedObject& entity, const VTGoodsOrder& order);
  // The order as a stored record holds it.
  static std::shared_ptr<VTGoodsOrder> orderWithEntity(const rg::store::ManagedObject& entity);
  // The id of the record this order was last stored as; none before it was stored.
  std::optional<int64_t> recordID() const;
  // A name no other order answers to: a digest of what the order was made as (account, the
  // instant it was made, cinema, card, method, lines and total), which its payment leaves as it
  // is. A record id alone is not one: a store made anew numbers its records from 1 again.
  std::string fingerprint() const;
  // The order the record of that id holds, stored back into that record from then on; none
  // when the store has no such record or it holds an order of another fingerprint. `error` is
  // set when there is no store, or it could not be read.
  static std::shared_ptr<VTGoodsOrder> storedOrder(int64_t recordID, const std::string& fingerprint,
                                                   rg::Error* error = nullptr);
  // The account's stored orders at `status`, oldest first, each stored back into its record.
  // `error` as above.
  static std::vector<std::shared_ptr<VTGoodsOrder>> storedOrders(const std::string& account,
                                                                 int32_t status,
                                                                 rg::Error* error = nullptr);

  static rg::store::EntityDescription goodsOrderEntityDescription();
  // The records a store file set aside must give to the new one: orders of card holds of unknown
  // outcome (7, and 3 as an earlier version kept them), so that each is still settled or told.
  static std::vector<rg::store::FetchRequest> carriedOnSetAside();
  // The store used instead of the shared one (tests); null restores the shared one.
  static void setStore(std::shared_ptr<rg::store::ObjectStore> store);
  static std::shared_ptr<rg::store::ObjectStore> store();

 private:
  // The record of the last store, and the store that holds it.
  rg::store::ObjectPtr record_;
  std::weak_ptr<rg::store::ObjectStore> recordStore_;
  bool lastStoreSucceeded_ = false;
};

using VTGoodsOrderPtr = std::shared_ptr<VTGoodsOrder>;

// "12" for 1200 cents, "8.5" for 850, "0.05" for 5.
std::string VTShortestYuanText(int64_t cents);
