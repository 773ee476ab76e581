#pragma once
// The views of the order confirmation screen: the count-down and the show, the operator's
// notice, the payment method with its fee and total, the ticket types with their fold button,
// the mobile number and the pay bar. The screen builds them into its view once and keeps them.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

struct VTTicketingViews {
  static constexpr double kRowHeight = 45;  // a ticket type's row

  std::shared_ptr<rg::ScrollView> scroll, seatsScrollView;
  std::shared_ptr<rg::Label> timeLeftLabel, filmNameLabel, showDatetimeLabel, cinemaNameLabel,
      hallNameLabel, seatsLabel, tipsLabel, paymentMethodLabel, ticketFeeLabel, totalFeeLabel,
      phoneHintLabel;
  std::shared_ptr<rg::TextView> tipsTexView;
  std::shared_ptr<rg::View> tipsView, methodView, ticketPriceView, phoneNumInputView;
  std::shared_ptr<rg::TableView> ticketPriceTableView;
  std::shared_ptr<rg::Button> extendButton, payButton, paymentMethodButton;
  std::shared_ptr<rg::TextField> phoneNumTextField;
  rg::Rect tipsTextInitial, tipsContainerInitial, methodInitial, ticketInitial, phoneInitial;
  double noticeGrowth = 0;

  // Builds the views into `root`, the screen's view, and colours it.
  static VTTicketingViews build(rg::View& root);

  // The locked seats ("3排5号  3排6号") on one line that scrolls sideways.
  void showSeats(const std::string& text);
  // The notice grows to its text and moves the panels below it down; measured from the frames
  // kept by keepNoticeFrames.
  void keepNoticeFrames();
  void layoutNotice();
  // The ticket-type panel `height` high, the fold button, the mobile number and the scrolled
  // height after it.
  void fitTicketTypes(double height);

  // A row of the ticket-type table `width` wide: "ticket_price_cell" with the name (tag 240),
  // price (241), count (242) and the minus (243) and plus (244) buttons, which call `step` with
  // the cell and false or true; "reload_cell" with one button (240) that calls `reload`. `target`
  // owns the buttons' actions.
  static std::shared_ptr<rg::TableViewCell> ticketCell(
      const std::string& reuse, double width, const void* target, std::function<void()> reload,
      std::function<void(rg::TableViewCell& cell, bool more)> step);
};
