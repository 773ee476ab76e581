/*
 * Builds a row-major seat grid and answers lookups by position, by index and by seat. Both
 * constructors turn their input into entries for build, which drops out-of-range seats, sizes the
 * grid from the largest kept numbers and fills seatsData_. Every lookup then reads only seatsData_
 * and seatSize_.
 */
#include "src/ticketing/VTSeatMatrix.h"

VTSeatMatrix::VTSeatMatrix(const VTXMLElementList& seatDocs) {
  std::vector<Entry> entries;
  entries.reserve(seatDocs.size());
  for (const auto& e : seatDocs) {
    // Null elements are skipped without being counted as dropped.
    if (!e) continue;
    entries.push_back({VTSeat::seatWithElement(*e), e->attributeForName("rowNum"),
                       e->attributeForName("columnNum")});
  }
  build(std::move(entries));
}

VTSeatMatrix::VTSeatMatrix(std::vector<VTSeatPtr> seats) {
  std::vector<Entry> entries;
  for (auto& s : seats)
    if (s) entries.push_back({s, std::to_string(s->rowNum), std::to_string(s->columnNum)});
  build(std::move(entries));
}

void VTSeatMatrix::build(std::vector<Entry> entries) {
  // Starting both maxima at 0 keeps the size at least 1 × 1, even when no seat is kept.
  int64_t maxRow = 0, maxCol = 0;
  std::vector<VTSeatPtr> kept;
  kept.reserve(entries.size());
  for (auto& e : entries) {
    const VTSeat& s = *e.seat;
    if (s.rowNum < 0 || s.columnNum < 0 || s.rowNum > kVTSeatGridMaxNumber ||
        s.columnNum > kVTSeatGridMaxNumber) {
      ++dropped_;
      continue;
    }
    maxRow = std::max(maxRow, s.rowNum);
    maxCol = std::max(maxCol, s.columnNum);
    if (e.rowText && s.rowId) rowIndexs_[*e.rowText] = *s.rowId;
    if (e.colText && s.columnId) colIndexs_[*e.colText] = *s.columnId;
    kept.push_back(e.seat);
  }
  seatSize_ = {maxRow + 1, maxCol + 1};
  // seatsData_ ends at the last kept seat's index. With five columns, seats at (1, 4) and (2, 3)
  // give indexes 9 and 13, so the vector holds 14 entries. resize fills each gap with null
  // placeholders, and a later seat at an index already in use replaces the earlier one.
  for (auto& seat : kept) {
    int64_t index = seat->columnNum + seat->rowNum * seatSize_.col;
    if (index < static_cast<int64_t>(seatsData_.size())) {
      seatsData_[static_cast<size_t>(index)] = seat;
    } else {
      seatsData_.resize(static_cast<size_t>(index));
      seatsData_.push_back(seat);
    }
  }
}

int64_t VTSeatMatrix::indexOf(VTSeatPoint p) const {
  if (p.row < 0 || p.row >= seatSize_.row || p.col < 0 || p.col >= seatSize_.col) return -1;
  return p.col + p.row * seatSize_.col;
}

VTSeatPtr VTSeatMatrix::seatAtIndex(int64_t index) const {
  // This length check is needed beyond indexOf because seatsData_ can be shorter than rows ×
  // columns.
  if (index < 0 || index >= static_cast<int64_t>(seatsData_.size())) return nullptr;
  return seatsData_[static_cast<size_t>(index)];
}

VTSeatPtr VTSeatMatrix::seatAtSeatPoint(VTSeatPoint point) const {
  int64_t index = indexOf(point);
  return index < 0 ? nullptr : seatAtIndex(index);
}

bool VTSeatMatrix::isEqualSeat(const VTSeatPtr& a, const VTSeatPtr& b) {
  return a && b && a->rowId == b->rowId && a->columnId == b->columnId;
}

VTSeatPoint VTSeatMatrix::seatPointForSeat(const VTSeatPtr& seat) const {
  if (seat) {
    VTSeatPoint p{seat->rowNum, seat->columnNum};
    // This finds a copy with the same ids, but not a seat whose own numbers point to another
    // position.
    if (isEqualSeat(seatAtSeatPoint(p), seat)) return p;
  }
  return {VTSeatNotFound, VTSeatNotFound};
}

int64_t VTSeatMatrix::indexForSeat(const VTSeatPtr& seat) const {
  VTSeatPoint p = seatPointForSeat(seat);
  return p.row == VTSeatNotFound ? VTSeatNotFound : p.col + p.row * seatSize_.col;
}
