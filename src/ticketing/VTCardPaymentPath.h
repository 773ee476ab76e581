#pragma once
// Paying a ticket order with a member card at the confirmation screen: the card-password pop-up,
// the card's details asked of the card service with that password, the confirmation pop-up with
// the balance against the total, then the checkout with the password, or the card top-up when
// the balance falls short and the customer asks for it.
//
// A wrong password goes back to the password; any other failed query asks again; a refused
// checkout goes back to the pay button; one whose answer never came is the screen's to tell and
// retry (VTCheckoutHost). A paid order remembers its card as the last one used.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/ticketing/VTCheckoutHost.h"

class VTCardPaymentPath : public std::enable_shared_from_this<VTCardPaymentPath> {
 public:
  explicit VTCardPaymentPath(std::weak_ptr<VTCheckoutHost> host) : host_(std::move(host)) {}

  // The confirmation pop-up's figures for the card's details ("card" of the answer). A count card
  // compares its uses left with the uses the tickets take; any other card its balance with the
  // total, within a cent. A reservation is always covered. Notes on the order whether a count
  // card pays it.
  static VTMemberConfirmViewController::Fill confirmation(VTTicketOrder& order,
                                                          const VTXMLElementPtr& card,
                                                          bool reserve);
  // Why a count card cannot pay the order: a ticket type a count card may not pay, or uses of a
  // ticket it pays that name no number; nothing for any other card.
  static std::optional<std::string> countCardRefusal(const VTTicketOrder& order,
                                                     const VTXMLElementPtr& card);

  // The password pop-up.
  void memberCardPayMethod();
  // Its confirm button: the password read, the pop-up closed, the card's details asked.
  void onVerifyMember();
  void loadMemberCardInfoWithHandler(std::function<void()> handler);
  // The confirmation pop-up's button: "充值" tops the card up, anything else pays.
  void onConfirmMember(const std::string& senderTitle);
  void goToRecharge();
  void paying();

  const std::string& cardPass() const { return cardPass_; }
  // The card service's answer of the last query that succeeded.
  const std::shared_ptr<VTXMLDocument>& cardDetail() const { return cardDetail_; }
  std::shared_ptr<VTMemberVerifyViewController> memberVerifyController() const {
    return memberVerifyController_.lock();
  }
  std::shared_ptr<VTMemberConfirmViewController> memberConfirmViewController() const {
    return memberConfirmViewController_.lock();
  }

 private:
  void showCardConfirmation();

  std::weak_ptr<VTCheckoutHost> host_;
  std::string cardPass_;
  std::shared_ptr<VTXMLDocument> cardDetail_;
  VTXMLElementPtr memberCardDetail_;
  std::weak_ptr<VTMemberVerifyViewController> memberVerifyController_;
  std::weak_ptr<VTMemberConfirmViewController> memberConfirmViewController_;
};
