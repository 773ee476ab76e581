// The seat grid of one section: positions, holes, duplicates, the label maps, reverse lookups and
// plans with bad numbers, which are kept within the grid's cap.
#include "src/ticketing/VTSeatMatrix.h"

#include <gtest/gtest.h>

namespace {

// A section document with the given seat elements (attribute lists written as they stand).
VTXMLElementList seats(const std::vector<std::string>& attributes) {
  std::string xml = "<section>";
  for (auto& a : attributes) xml += "<seat " + a + "/>";
  xml += "</section>";
  // Each parsed document is held for the rest of the run, so it outlives the element list returned
  // from it.
  static std::vector<std::shared_ptr<VTXMLDocument>> keep;
  auto doc = VTXMLDocument::documentWithXMLString(xml);
  keep.push_back(doc);
  // A section without seat elements yields an empty list rather than none.
  return doc->valueForKeyPath("seat[]").asList().value_or(VTXMLElementList{});
}

// Empty id arguments repeat the numbers: at(1, 2) gives rowId "1", rowNum "1", columnId "2" and
// columnNum "2".
std::string at(int r, int c, const std::string& rowId = "", const std::string& colId = "") {
  return "rowId=\"" + (rowId.empty() ? std::to_string(r) : rowId) + "\" rowNum=\"" +
         std::to_string(r) + "\" columnId=\"" + (colId.empty() ? std::to_string(c) : colId) +
         "\" columnNum=\"" + std::to_string(c) + "\"";
}

TEST(SeatMatrix, GridsFromPlans) {
  struct Case {
    const char* name;
    std::vector<std::string> seats;
    VTSeatSize size;
    size_t dataLength;
    std::vector<std::pair<VTSeatPoint, std::string>> filled;  // position → column id there
    std::vector<VTSeatPoint> holes;
  };
  // dataLength is the last filled index plus one. In the second case, seats (1,1), (1,2) and (2,3)
  // give size 3 × 4 and last index 3 + 2 × 4 = 11, so the length is 12. In the last case four
  // seats are dropped, and the element without numbers is expected at (0, 0) beside (1, 2), whose
  // index is 5.
  const Case cases[] = {
      {"no seat", {}, {1, 1}, 0, {}, {{0, 0}}},
      {"numbered from 1: row 0 and column 0 are holes",
       {at(1, 1), at(1, 2), at(2, 3)},
       {3, 4},
       12,
       {{{1, 1}, "1"}, {{2, 3}, "3"}},
       {{0, 0}, {0, 3}, {1, 0}, {1, 3}, {2, 0}, {2, 2}}},
      {"row 2 column 3 of five columns sits at index 13",
       {at(1, 4), at(2, 3)},
       {3, 5},
       14,
       {{{2, 3}, "3"}, {{1, 4}, "4"}},
       {{2, 4}, {0, 0}}},
      {"the later of two seats at one position wins",
       {at(1, 1, "1", "first"), at(1, 1, "1", "second")},
       {2, 2},
       4,
       {{{1, 1}, "second"}},
       {{0, 1}}},
      {"negative, huge and missing numbers stay out of the grid",
       {at(-1, 2), at(2, -5), at(5000000, 1), at(1, 999999999), "rowId=\"1\" columnId=\"9\"",
        at(1, 2)},
       {2, 3},
       6,
       {{{1, 2}, "2"}, {{0, 0}, "9"}},
       {{1, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VTSeatMatrix m(seats(c.seats));
    EXPECT_EQ(m.seatSize(), c.size);
    EXPECT_EQ(m.seatsData().size(), c.dataLength);
    for (auto& [p, col] : c.filled) {
      auto s = m.seatAtSeatPoint(p);
      ASSERT_TRUE(s) << p.row << "," << p.col;
      EXPECT_EQ(s->columnId, col);
      // Reverse lookups must return the same position and its row-major index.
      EXPECT_EQ(m.seatPointForSeat(s), p);
      EXPECT_EQ(m.indexForSeat(s), p.col + p.row * c.size.col);
    }
    // Holes include row 0, column 0 and the gaps between seats, and each of them is the null
    // placeholder.
    for (auto& p : c.holes)
      EXPECT_TRUE(VTSeatMatrix::isPlaceholder(m.seatAtSeatPoint(p))) << p.row << "," << p.col;
    // Outside the grid in every direction.
    for (VTSeatPoint p : {VTSeatPoint{-1, 0}, VTSeatPoint{0, -1}, VTSeatPoint{c.size.row, 0},
                          VTSeatPoint{0, c.size.col}, VTSeatPoint{INT64_MAX, INT64_MAX}})
      EXPECT_FALSE(m.seatAtSeatPoint(p));
    EXPECT_FALSE(m.seatAtIndex(-1));
    // The first index past the stored data is a placeholder even when it lies inside rows ×
    // columns. In the five-column case, index 14 is inside the 3 × 5 grid.
    EXPECT_FALSE(m.seatAtIndex(static_cast<int64_t>(m.seatsData().size())));
  }
}

// The cap is 199, so (199, 199) gives a 200 × 200 grid whose last index is 199 + 199 × 200 =
// 39999, hence 40000 entries. The two seats numbered 200 are counted as dropped.
TEST(SeatMatrix, TheLargestAllowedGridAndNoMore) {
  VTSeatMatrix m(seats({at(199, 199), at(200, 1), at(1, 200)}));
  EXPECT_EQ(m.seatSize(), (VTSeatSize{200, 200}));
  EXPECT_EQ(m.seatsData().size(), 40000u);
  EXPECT_EQ(m.droppedSeatCount(), 2u);
}

// Keys are the attribute texts, not their integer values, and an empty plan leaves both maps
// empty.
TEST(SeatMatrix, LabelMapsKeepTheTextsAsWritten) {
  VTSeatMatrix m(
      seats({at(5, 1, "E", "1"), "rowId=\"F\" rowNum=\"06\" columnId=\"2\" columnNum=\"2\"",
             at(5, 2, "E2", "2")}));
  EXPECT_EQ(m.rowIndexs().at("5"), "E2");  // a later element overwrites
  EXPECT_EQ(m.rowIndexs().at("06"), "F");
  EXPECT_EQ(m.rowIndexs().count("6"), 0u);  // the screen asks with "%ld"
  EXPECT_EQ(m.colIndexs().at("2"), "2");
  VTSeatMatrix empty(seats({}));
  EXPECT_TRUE(empty.rowIndexs().empty());
  EXPECT_TRUE(empty.colIndexs().empty());
}

TEST(SeatMatrix, ReverseLookupAndEquality) {
  VTSeatMatrix m(seats({at(1, 1), at(1, 2)}));
  // A copy is a different object with the same ids, so lookup by ids still finds it. Changing its
  // column id makes the lookup fail.
  auto other = std::make_shared<VTSeat>(*m.seatAtSeatPoint({1, 1}));
  EXPECT_EQ(m.seatPointForSeat(other), (VTSeatPoint{1, 1}));  // same ids, another object
  other->columnId = "x";
  EXPECT_EQ(m.seatPointForSeat(other), (VTSeatPoint{VTSeatNotFound, VTSeatNotFound}));
  EXPECT_EQ(m.indexForSeat(other), VTSeatNotFound);
  auto far = std::make_shared<VTSeat>();
  far->rowNum = 40;
  far->columnNum = -3;
  // A seat numbered outside the grid is not found, since the lookup at its own position yields a
  // placeholder.
  EXPECT_EQ(m.indexForSeat(far), VTSeatNotFound);
  EXPECT_EQ(m.indexForSeat(nullptr), VTSeatNotFound);
  // Two placeholders never count as the same seat.
  EXPECT_FALSE(VTSeatMatrix::isEqualSeat(nullptr, nullptr));
  EXPECT_FALSE(VTSeatMatrix::isEqualSeat(m.seatAtSeatPoint({1, 1}), nullptr));
  EXPECT_TRUE(
      VTSeatMatrix::isEqualSeat(m.seatAtSeatPoint({1, 1}), m.seatAtSeatPoint({1, 1})->copy()));
}

TEST(SeatMatrix, IntegerValuesOfTexts) {
  // Leading spaces and trailing letters are ignored, text without digits and a missing text both
  // give 0, and overflow clamps to INT64_MAX.
  EXPECT_EQ(VTIntegerValue(std::string(" 12abc")), 12);
  EXPECT_EQ(VTIntegerValue(std::string("-3")), -3);
  EXPECT_EQ(VTIntegerValue(std::string("x")), 0);
  EXPECT_EQ(VTIntegerValue(std::nullopt), 0);
  EXPECT_EQ(VTIntegerValue(std::string("99999999999999999999999")), INT64_MAX);
}

}  // namespace
