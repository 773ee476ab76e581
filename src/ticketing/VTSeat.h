#pragma once
// One seat of a hall's seat plan, as the seat chart, the selection rules and the ticket order use
// it. Seats have no equality of their own: the chosen seats are the matrix's own objects and are
// found by identity; seats of different origins are compared by their ids (VTSeatMatrix).
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/KeyedArchive.h"
#include "src/Utility/VTXMLDocument.h"

// The "not found" value of a grid position or index (the largest signed 64-bit value).
inline constexpr int64_t VTSeatNotFound = std::numeric_limits<int64_t>::max();

// A grid position, counted from 0.
struct VTSeatPoint {
  int64_t row = 0;
  int64_t col = 0;
  bool operator==(const VTSeatPoint&) const = default;
};

// A grid size: rows and columns.
struct VTSeatSize {
  int64_t row = 0;
  int64_t col = 0;
  bool operator==(const VTSeatSize&) const = default;
};

class VTSeat {
 public:
  using Text = std::optional<std::string>;

  Text rowId;
  int64_t rowNum = 0;
  Text columnId;
  int64_t columnNum = 0;
  Text typeInd;
  Text damagedFlg;
  int64_t loveInd = 0;

  // From a `seat` element's attributes; a missing number reads as 0, a missing text as none.
  static std::shared_ptr<VTSeat> seatWithElement(const VTXMLElement& element);
  std::shared_ptr<VTSeat> copy() const { return std::make_shared<VTSeat>(*this); }

  bool isCouple() const { return typeInd == "L" || typeInd == "R"; }
  // "%@:%@" of the row and column ids, as the lock and balance query send them.
  std::string seatIdText() const;

  // Keyed archiving under the field names.
  void encode(rg::store::KeyedArchiver& archiver) const;
  void decode(rg::store::KeyedUnarchiver& unarchiver);
};
using VTSeatPtr = std::shared_ptr<VTSeat>;

// The integer value of a text as the service writes numbers: leading blanks, a sign and the
// digits that follow; anything else reads as 0, and values beyond 64 bits stop at the limit.
int64_t VTIntegerValue(const std::optional<std::string>& text);
