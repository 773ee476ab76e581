#pragma once
// The grid of one section of a seat plan: row-major, position (row, col) at index
// col + row × columns, a hole (aisle, gap, row 0, column 0, beyond the last seat) as the
// placeholder. In this system the placeholder is the null seat pointer: one value, recognised by
// identity, never asked for seat fields.
//
// Plans come from the service and the shipped archive, so the grid is capped: a seat whose row or
// column number is negative or above kVTSeatGridMaxNumber is left out of the grid (and of the size
// and the label maps), so a grid never exceeds 200 × 200 positions.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTSeat.h"

inline constexpr int64_t kVTSeatGridMaxNumber = 199;

class VTSeatMatrix {
 public:
  // From the section's `seat` elements, in document order (may be empty).
  explicit VTSeatMatrix(const VTXMLElementList& seatDocs);
  // From seat objects (the same rules as the elements).
  explicit VTSeatMatrix(std::vector<VTSeatPtr> seats);

  const std::vector<VTSeatPtr>& seatsData() const { return seatsData_; }
  VTSeatSize seatSize() const { return seatSize_; }
  // `rowNum` text → `rowId` text, `columnNum` text → `columnId` text (texts as written).
  const std::map<std::string, std::string>& rowIndexs() const { return rowIndexs_; }
  const std::map<std::string, std::string>& colIndexs() const { return colIndexs_; }
  // Seats left out because their numbers fell outside the grid's cap.
  size_t droppedSeatCount() const { return dropped_; }

  // The seat there, or the placeholder for a hole or a position outside the grid.
  VTSeatPtr seatAtSeatPoint(VTSeatPoint point) const;
  VTSeatPtr seatAtIndex(int64_t index) const;
  // The seat's own position / index when the grid holds a seat with its ids there; otherwise
  // VTSeatNotFound (in both fields).
  VTSeatPoint seatPointForSeat(const VTSeatPtr& seat) const;
  int64_t indexForSeat(const VTSeatPtr& seat) const;
  // Neither is the placeholder and both row ids and both column ids are equal.
  static bool isEqualSeat(const VTSeatPtr& a, const VTSeatPtr& b);
  static bool isPlaceholder(const VTSeatPtr& seat) { return !seat; }

 private:
  struct Entry {
    VTSeatPtr seat;
    std::optional<std::string> rowText, colText;
  };
  void build(std::vector<Entry> entries);
  int64_t indexOf(VTSeatPoint p) const;  // -1 outside the size

  std::vector<VTSeatPtr> seatsData_;
  VTSeatSize seatSize_{1, 1};
  std::map<std::string, std::string> rowIndexs_, colIndexs_;
  size_t dropped_ = 0;
};
