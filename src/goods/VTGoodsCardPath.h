#pragma once
// Paying a goods order with a member card at the goods checkout: the card-password pop-up, the
// card's details asked of the card service, the confirmation pop-up with the balance against the
// total (a short balance cannot pay), then the order's card hold and the paid-goods screen.
//
// A wrong password goes back to the password; any other failed query asks again; a refused hold
// confirms again from the start (a new token and order). A hold whose answer never came may have
// been made: it stays open, and its retry (the alert's, or the checkout's confirm) sends the same
// order with the same token, card and password, which the service answers with the hold it made,
// so the card is charged once and the order stays one record. Every hold is kept on the device
// for its account before it leaves (VTGoodsKeptHolds); one the device cannot keep is not sent,
// and the customer is told that nothing was charged. It stays kept until an answer tells its
// outcome: the hold, or a refusal of the token's first send. The account's next checkout, in
// this run or a later one (the application may end while it is under way), takes it up and
// settles it before making any new hold. One that cannot be sent again is not passed over: its
// repeat refused, its secret unread, its order gone or another's, or only part of it left on the
// device. The checkout tells the customer of it and keeps it unless they let it go. One whose
// order or secret is only out of reach (the store could not be opened, the credential store is
// busy) is neither told so nor let go: the customer is told it is settled once the device can
// keep records again, and nothing is bought meanwhile. A paid order
// remembers its card as the last one used. A hold that ends (paid, refused on its first send,
// never sent, let go) ends so in every copy the device can write (VTGoodsKeptHolds), and is never
// sent or told of again, whatever part of it comes back; only one whose end no copy took stays
// kept. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "src/goods/VTGoodsCheckoutHost.h"
#include "src/goods/VTGoodsKeptHolds.h"
#include "src/payment/VTMemberConfirmViewController.h"

class VTGoodsCardPath : public std::enable_shared_from_this<VTGoodsCardPath> {
 public:
  explicit VTGoodsCardPath(std::weak_ptr<VTGoodsCheckoutHost> host) : host_(std::move(host)) {}

  // The confirmation pop-up's figures: the card's balance ("card.balance" of `cardDetail`, as the
  // card shows it) against `totalCents`, within a cent.
  static VTMemberConfirmViewController::Fill confirmation(
      const VTXMLElementPtr& card, const std::shared_ptr<VTXMLDocument>& cardDetail,
      int64_t totalCents);

  void payingByMemeberCard();
  void onVerifyMember();
  void loadMemberCardInfoWithHandler(std::function<void()> handler);
  void showMemberConfirm(const VTXMLElementPtr& card);
  void onConfirmMember();
  // Sends the order's card hold with the typed password, and handles its answer.
  void holdOrder(const VTGoodsOrderPtr& order);

  // The order of a hold sent whose outcome is not known (under way, or its answer lost); none
  // once an answer has paid or refused it.
  VTGoodsOrderPtr openHold() const { return openHold_ ? openHold_->order : nullptr; }
  // Takes up the signed-in account's oldest hold left open by an earlier checkout (kept on the
  // device) that can be sent again as it was, as this checkout's open hold: `TakenUp`. When none
  // can, but one waits until the device can keep records again (no store, the credential store
  // busy), that one is `waitingHold()`: `Waits`; nothing may be bought before it is settled, and
  // nothing of it is let go. Otherwise, when one is kept that cannot be sent again, that one is
  // `unsendableHold()`: `Unsendable`. `None` when nothing is kept or a hold is open here.
  enum class KeptHold { None, TakenUp, Waits, Unsendable };
  KeptHold takeUpKeptHold();
  // What the customer is told of the hold that waits, as the last take-up found it.
  std::optional<VTGoodsHoldFacts> waitingHold() const { return waiting_; }
  // A kept hold that cannot be sent again, as the last take-up or a refused repeat found it: what
  // the customer is told of it, and the service's refusal of it sent again, if that is why.
  struct UnsendableHold {
    VTGoodsHoldFacts facts;
    std::optional<std::string> refusal;
  };
  std::optional<UnsendableHold> unsendableHold() const {
    return unsendable_ ? std::optional<UnsendableHold>(unsendable_->hold) : std::nullopt;
  }
  // The customer lets that hold go: its stored order is stored as let go, and it is kept no more.
  // False when its order cannot be stored so: it stays kept, and the customer is told that the
  // purchase cannot be paid by card now.
  bool letGoUnsendableHold();
  // Whether the open hold was taken up from an earlier checkout.
  bool openHoldIsEarlier() const { return openHold_ && openHold_->earlier; }
  // Sends the open hold again as it was first sent; nothing while it is under way.
  void retryOpenHold();

  // The card service's answer of the last query that succeeded.
  const std::shared_ptr<VTXMLDocument>& cardDetail() const { return cardDetail_; }

 private:
  std::weak_ptr<VTGoodsCheckoutHost> host_;
  std::optional<std::string> cardPass_;
  std::shared_ptr<VTXMLDocument> cardDetail_;
  std::weak_ptr<rg::ViewController> memberVerifyController_, memberConfirmViewController_;
  struct OpenHold {
    VTGoodsOrderPtr order;
    std::string cardPass;
    bool underWay = false;
    bool earlier = false;
    bool sent = false;  // sent before: a refusal of it is a repeat's
  };
  std::optional<OpenHold> openHold_;
  struct Unsendable {
    UnsendableHold hold;
    std::string account;
    rg::Value id;
  };
  std::optional<Unsendable> unsendable_;
  std::optional<VTGoodsHoldFacts> waiting_;
};
