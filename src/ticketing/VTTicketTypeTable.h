#pragma once
// The ticket types the confirmation screen offers for a show and how many of each the customer
// takes. Main thread only.
//
// A price answer gives the candidates ("section.ticket[]") and the show's allowance of discounted
// tickets ("section.^maxDisTkts"). The operator's settings screen them: on a discount weekday only
// the dearest favourable and the dearest other type stay; otherwise, with a screen list, only its
// named types (a card payment drops the list's first name, any other payment its second); with
// the market-price switch on, only market-price types. Favourable types come first, each kind by
// rising price; a type whose price names no amount comes after every payable type and is never
// pre-filled.
//
// Counts obey three limits: the seats locked, a type's own maximum ("maxTkts", 0 for none) and the
// allowance of discounted tickets shared by every favourable type. Sorting moves the chosen types
// to the top; folded, the table shows those only (at least one row).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTTicketType.h"

class VTTicketTypeTable {
 public:
  // A weekday of the calendar (1 Sunday … 7 Saturday) as the operator's settings write it
  // ("1" Monday … "7" Sunday); "0" for anything else.
  static std::string getChinaWeekForSystemWeek(int systemWeek);
  // Of the favourable ("Y") and the other ("N") candidates, the dearest of each (a later one of
  // equal price wins), in the order each was last taken; candidates without the flag are dropped.
  static VTXMLElementList getMaxPricByTickeTypes(const VTXMLElementList& candidates);

  // Takes the types of a price answer, screened and ordered as above, every count 0, then
  // pre-filled when the operator asks for it (discount types first, up to each one's limit).
  // `showDate` is the order's show date text; `seats` the seats locked.
  void applyPrices(const VTXMLDocument& doc, bool cardPayment,
                   const std::optional<std::string>& showDate, int64_t seats);

  // Favourable types first, each kind by rising price (an exchange sort: equal prices keep no
  // promised order), then the types whose price names no amount.
  void firstSort();
  // How many more of type `index` the limits allow besides the counts already chosen.
  int64_t maxCount(size_t index, int64_t seats) const;
  // Chosen types to the top (the last chosen first), the fold at their number.
  void sort();

  // One more of type `index`; false, and nothing changed, when a limit or the seats forbid it.
  bool plus(size_t index, int64_t seats);
  // One fewer; false when there is none to take away.
  bool minus(size_t index);

  // Every chosen ticket, a type once per count, in table order.
  std::vector<VTTicketTypePtr> chosenTickets() const;

  // Rows shown: one (the reload row) without types, every type unfolded, the fold folded.
  int rowCount() const;
  bool extends() const { return extends_; }
  void setExtends(bool extends) { extends_ = extends; }

  const std::vector<VTTicketTypePtr>& types() const { return types_; }
  const std::vector<int64_t>& nums() const { return nums_; }
  int64_t maxDisTkts() const { return maxDisTkts_; }
  int64_t foldNum() const { return foldNum_; }

 private:
  void prefill(int64_t seats);

  std::vector<VTTicketTypePtr> types_;
  std::vector<int64_t> nums_;
  int64_t maxDisTkts_ = 0;
  bool extends_ = false;
  int64_t foldNum_ = 1;
};
