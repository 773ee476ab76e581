/*
 * Holds the ticket types offered for one show and a parallel vector of chosen counts, where
 * types_[i] pairs with nums_[i]. applyPrices fills the table from a price answer: it screens the
 * candidates by the operator's settings, firstSort orders them, and prefill may set counts. After
 * that, plus and minus change one count at a time under the limits maxCount computes. sort moves
 * chosen types up and sets the fold, and chosenTickets and rowCount read the result. firstSort
 * reorders types_ alone, which keeps the pairing only while every count is 0, as it is inside
 * applyPrices.
 */
#include "src/ticketing/VTTicketTypeTable.h"

#include <algorithm>

#include "platform/foundation/Dates.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/ticketing/VTSeat.h"

// Example: 4 (Wednesday) gives "3" and 1 (Sunday) gives "7".
std::string VTTicketTypeTable::getChinaWeekForSystemWeek(int systemWeek) {
  switch (systemWeek) {
    case 1:
      return "7";
    case 2:
      return "1";
    case 3:
      return "2";
    case 4:
      return "3";
    case 5:
      return "4";
    case 6:
      return "5";
    case 7:
      return "6";
    default:
      return "0";
  }
}

VTXMLElementList VTTicketTypeTable::getMaxPricByTickeTypes(const VTXMLElementList& candidates) {
  VTXMLElementList kept;  // in the order each was last taken
  // Exact prices; one that names no amount in fen ranks below every payable one, so it never
  // displaces a type the customer could pay for.
  auto atLeast = [](const VTXMLElementPtr& a, const VTXMLElementPtr& b) {
    auto pa = VTTicketType::centsOfPrice(a->attributeForName("price"));
    auto pb = VTTicketType::centsOfPrice(b->attributeForName("price"));
    return pa ? (!pb || *pa >= *pb) : !pb;
  };
  // Trace with a 30 Y, b 20 N, c 30 Y, d 10 N. a and b are taken. c ties a, so a is erased and c
  // goes to the end. d is below b and is dropped. The result is [b, c].
  for (const auto& c : candidates) {
    auto flag = c->attributeForName("favorableFlg");
    if (flag != "Y" && flag != "N") continue;
    auto same = std::find_if(kept.begin(), kept.end(), [&](const VTXMLElementPtr& k) {
      return k->attributeForName("favorableFlg") == flag;
    });
    if (same == kept.end()) {
      kept.push_back(c);
    } else if (atLeast(c, *same)) {
      kept.erase(same);
      kept.push_back(c);
    }
  }
  return kept;
}

void VTTicketTypeTable::applyPrices(const VTXMLDocument& doc, bool cardPayment,
                                    const std::optional<std::string>& showDate, int64_t seats) {
  maxDisTkts_ = VTIntegerValue(doc.valueForKeyPath("section.^maxDisTkts").text());
  // Cleared because the loop below pushes one 0 per kept type; without this, old counts would pile
  // up ahead of the new types.
  nums_.clear();
  VTXMLElementList candidates =
      doc.valueForKeyPath("section.ticket[]").asList().value_or(VTXMLElementList{});
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  bool discountDay = false;
  // A discount day needs both the settings' weekday list and a show date that parses. On such a
  // day the candidates shrink to the dearest of each kind, and the screen list below is not
  // applied.
  if (auto days = config.ScreenMBCTickeTypeForDiscount()) {
    auto date = showDate ? VTString::formatDateString(*showDate) : std::nullopt;
    if (date) {
      // Weekday of the show date, 1 Sunday … 7 Saturday.
      const std::string w = getChinaWeekForSystemWeek(rg::dates::components(*date).weekday);
      if (std::find(days->begin(), days->end(), w) != days->end()) {
        candidates = getMaxPricByTickeTypes(candidates);
        discountDay = true;
      }
    }
  }
  std::optional<std::vector<std::string>> allowed;
  if (!discountDay)
    if (auto screen = config.screenTicketType()) {
      std::vector<std::string> names;
      for (const auto& e : *screen) names.push_back(e->stringValue());
      // A card payment drops the first name, any other the second; a shorter list drops nothing.
      const size_t drop = cardPayment ? 0 : 1;
      if (drop < names.size()) names.erase(names.begin() + static_cast<ptrdiff_t>(drop));
      allowed = names;
    }
  std::vector<VTTicketTypePtr> types;
  for (const auto& c : candidates) {
    if (config.marketPriceFlgOn() && c->attributeForName("marketPriceFlg") != "Y") continue;
    if (allowed) {
      // A candidate without a name is matched as the empty name.
      auto name = c->attributeForName("name").value_or("");
      if (std::find(allowed->begin(), allowed->end(), name) == allowed->end()) continue;
    }
    nums_.push_back(0);
    types.push_back(VTTicketType::ticketTypeWithElement(*c));
  }
  types_ = types;
  // Sorting before prefill matters: prefill walks table order, so within each kind the cheapest
  // types get their counts first.
  firstSort();
  if (config.ticketTypeAutoSelectOn()) prefill(seats);
}

void VTTicketTypeTable::firstSort() {
  // A type whose price names no amount has no place among prices: it follows them all.
  std::vector<VTTicketTypePtr> favourable, others, unpriced;
  for (const auto& t : types_)
    (t->unreadablePrice ? unpriced : t->favorableFlg == "Y" ? favourable : others).push_back(t);
  // Swaps whenever a later element is cheaper, so each outer step leaves the cheapest remaining
  // type at position i.
  auto exchangeSort = [](std::vector<VTTicketTypePtr>& v) {
    for (size_t i = 0; i < v.size(); ++i)
      for (size_t j = i; j < v.size(); ++j)
        if (v[i]->price > v[j]->price) std::swap(v[i], v[j]);
  };
  exchangeSort(favourable);
  exchangeSort(others);
  types_ = favourable;
  types_.insert(types_.end(), others.begin(), others.end());
  types_.insert(types_.end(), unpriced.begin(), unpriced.end());
}

int64_t VTTicketTypeTable::maxCount(size_t i, int64_t seats) const {
  if (i >= types_.size()) return 0;
  const int64_t L = seats;
  const auto& type = types_[i];
  const int64_t m = type->maxTkts, c = nums_[i];
  // D is the discounted-ticket allowance left after the counts of every favourable type, this one
  // included, and never goes below 0.
  int64_t D = maxDisTkts_;
  for (size_t k = 0; k < types_.size(); ++k)
    if (types_[k]->favorableFlg == "Y") D = D > nums_[k] ? D - nums_[k] : 0;
  // Checked in order, with L the seats and m the type's own maximum (0 for none). Example: a
  // favourable type with m 1, allowance 2 and L 3 passes none of the first four tests and returns
  // 1 - 0 = 1.
  if (type->favorableFlg == "Y" && (m == 0 || D <= m) && D <= L) return D;
  if (m == 0) return L;
  if (m > L) return L;
  if (m > D && type->favorableFlg != "N") return L;
  return m - c;
}

void VTTicketTypeTable::prefill(int64_t seats) {
  int64_t assigned = 0;
  for (bool discountPass : {true, false})
    for (size_t i = 0; i < types_.size(); ++i) {
      // Never a ticket that cannot be paid.
      if ((types_[i]->favorableFlg == "Y") != discountPass || types_[i]->unreadablePrice) continue;
      // Example: [A 25 Y, B 30 Y, C 45 N], allowance 2, seats 3. A takes min(2, 3) = 2. B finds
      // the allowance spent and takes 0. The second pass gives C min(3, 1) = 1.
      const int64_t n = std::min(maxCount(i, seats), seats - assigned);
      nums_[i] = n;
      assigned += n;
    }
}

void VTTicketTypeTable::sort() {
  std::vector<VTTicketTypePtr> types;
  std::vector<int64_t> nums;
  int64_t chosen = 0;
  for (size_t i = 0; i < types_.size(); ++i) {
    if (nums_[i] > 0) {
      // Chosen types are inserted at the front, so they end up in reverse table order, with
      // unchosen ones behind them in their old order. Example: counts [0, 1, 2] over [A, B, C]
      // become [C, B, A] with [2, 1, 0] and a fold of 2.
      types.insert(types.begin(), types_[i]);
      nums.insert(nums.begin(), nums_[i]);
      ++chosen;
    } else {
      types.push_back(types_[i]);
      nums.push_back(nums_[i]);
    }
  }
  types_ = types;
  nums_ = nums;
  foldNum_ = std::max<int64_t>(chosen, 1);
}

bool VTTicketTypeTable::plus(size_t index, int64_t seats) {
  if (index >= types_.size()) return false;
  int64_t sum = 0;
  for (int64_t n : nums_) sum += n;
  // The seats left after every count bound the step as well as maxCount, because maxCount returns
  // the full seat count for a type without a maximum.
  const int64_t cap = std::min(maxCount(index, seats), seats - sum);
  if (cap <= 0) return false;
  ++nums_[index];
  return true;
}

bool VTTicketTypeTable::minus(size_t index) {
  if (index >= types_.size() || nums_[index] <= 0) return false;
  --nums_[index];
  return true;
}

std::vector<VTTicketTypePtr> VTTicketTypeTable::chosenTickets() const {
  std::vector<VTTicketTypePtr> tickets;
  for (size_t i = 0; i < types_.size(); ++i)
    for (int64_t k = 0; k < nums_[i]; ++k) tickets.push_back(types_[i]);
  return tickets;
}

int VTTicketTypeTable::rowCount() const {
  // foldNum_ stays 1 until sort runs, so a folded table shows a single row before anything has
  // been sorted.
  if (types_.empty()) return 1;
  return extends_ ? static_cast<int>(types_.size())
                  : static_cast<int>(std::min<int64_t>(foldNum_, types_.size()));
}
