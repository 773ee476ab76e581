/*
 * Round-trip and failure tests for the keyed archive. Two small model types, a flat Seat and a
 * TicketType holding a nested Seat, implement encode and decode so the object-level templates can
 * be exercised. The tests check that integers and doubles come back bit for bit and that nulls in
 * lists keep their place. They also check that missing keys take the decoder's fallbacks and that
 * malformed bytes give an archive-domain error code instead of a crash.
 */
#include "platform/store/KeyedArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace rg::store {
namespace {

// Shaped like the application's seat and ticket-type models.
struct Seat {
  std::string rowId, columnId;
  int64_t rowNum = 0, columnNum = 0;
  bool loveInd = false;
  // decode must read exactly these keys; a key used on only one side reads as its fallback.
  void encode(KeyedArchiver& a) const {
    a.encodeText("rowId", rowId);
    a.encodeText("columnId", columnId);
    a.encodeInt("rowNum", rowNum);
    a.encodeInt("columnNum", columnNum);
    a.encodeBool("loveInd", loveInd);
  }
  void decode(KeyedUnarchiver& u) {
    rowId = u.decodeText("rowId");
    columnId = u.decodeText("columnId");
    rowNum = u.decodeInt("rowNum");
    columnNum = u.decodeInt("columnNum");
    loveInd = u.decodeBool("loveInd");
  }
  bool operator==(const Seat&) const = default;
};

struct TicketType {
  std::string name;
  double price = 0;
  int64_t maxTkts = 0;
  std::shared_ptr<Seat> sample;  // a nested object
  void encode(KeyedArchiver& a) const {
    a.encodeText("name", name);
    a.encodeDouble("price", price);
    a.encodeInt("maxTkts", maxTkts);
    a.encodeObject("sample", sample);
  }
  void decode(KeyedUnarchiver& u) {
    name = u.decodeText("name");
    price = u.decodeDouble("price");
    // A fallback of -1 lets the missing-key test tell an absent maxTkts from a stored 0.
    maxTkts = u.decodeInt("maxTkts", -1);
    sample = u.decodeObject<Seat>("sample");
  }
};

// Comparing bit patterns makes -0.0 differ from 0.0 and proves an exact round trip, not mere
// equality.
uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(KeyedArchiveTest, ListsOfObjectsRoundTripExactly) {
  // A null element between two seats, the int64 extremes, and non-ASCII text with quote characters
  // check that positions, the full integer range and raw text bytes all survive.
  std::vector<std::shared_ptr<Seat>> seats = {
      std::make_shared<Seat>(Seat{"1", "2", 1, 2, false}),
      nullptr,
      std::make_shared<Seat>(Seat{"排", "座\"'", std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min(), true}),
  };
  auto bytes = archiveObjects(seats);
  Error e;
  auto back = unarchiveObjects<Seat>(bytes, &e);
  ASSERT_TRUE(back) << e.description;
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ(*(*back)[0], *seats[0]);
  EXPECT_EQ((*back)[1], nullptr);
  EXPECT_EQ(*(*back)[2], *seats[2]);

  // An empty list is still a valid archive and reads back as an empty vector rather than a
  // failure.
  auto empty = unarchiveObjects<Seat>(archiveObjects(std::vector<std::shared_ptr<Seat>>{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(KeyedArchiveTest, DoublesKeepEveryBit) {
  const double cases[] = {0.1 + 0.2,
                          39.9,
                          -0.0,
                          5e-324,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::infinity(),
                          1.0 / 3.0,
                          9007199254740993.0};
  for (double d : cases) {
    SCOPED_TRACE(d);
    auto t = std::make_shared<TicketType>();
    t->name = "成人票";
    t->price = d;
    t->maxTkts = 4;
    t->sample = std::make_shared<Seat>(Seat{"r", "c", 7, 8, true});
    auto back = unarchiveObject<TicketType>(archiveObject(*t));
    ASSERT_TRUE(back);
    EXPECT_EQ(bitsOf(back->price), bitsOf(d));
    EXPECT_EQ(back->maxTkts, 4);
    ASSERT_TRUE(back->sample);
    EXPECT_EQ(*back->sample, *t->sample);
  }
  // NaN never equals itself, so it is checked with isnan instead of by bits.
  auto nan = unarchiveValue(archiveValue(Value(std::nan(""))));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->asDouble()));
}

TEST(KeyedArchiveTest, PlainValueListsRoundTrip) {
  // Voucher numbers and purchase counts are plain lists.
  Value numbers(ValueArray{Value(1),
                           Value(static_cast<long long>(std::numeric_limits<int64_t>::min())),
                           Value(2.5), Value(true), Value(), Value("券号-001")});
  auto back = unarchiveValue(archiveValue(numbers));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, numbers);
  EXPECT_EQ((*back).asArray()[1].asInt(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ((*back).asArray()[0].type(), Value::Type::Integer);  // an integer stays an integer
}

TEST(KeyedArchiveTest, MissingKeysReadAsFallbacksSoOlderArchivesStillOpen) {
  KeyedArchiver a;
  a.encodeText("name", "old");
  // Only name is written; every other field must come back as decode's fallback.
  auto bytes = archiveValue(Value(a.dictionary()));
  auto back = unarchiveObject<TicketType>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "old");
  EXPECT_EQ(back->maxTkts, -1);
  EXPECT_EQ(back->sample, nullptr);
}

TEST(KeyedArchiveTest, CorruptOrForeignBytesAreErrorsNeverCrashes) {
  std::vector<std::shared_ptr<Seat>> seats = {std::make_shared<Seat>(Seat{"1", "2", 1, 2, true}),
                                              std::make_shared<Seat>(Seat{"3", "4", 3, 4, false})};
  const Bytes good = archiveObjects(seats);

  struct Case {
    const char* what;
    Bytes bytes;
    int code;
  };
  Bytes wrongVersion = good;
  wrongVersion[4] = 2;
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes badTag = good;
  // Byte 5 is the root tag, and 0x42 matches no Tag, so value hits its default case.
  badTag[5] = 0x42;
  // An array tag with count 0xFFFFFFFF (four 0xff bytes give 28 one-bits, and 0x0f adds four more)
  // and no bytes after it. The count check fails before any reserve.
  Bytes hugeCount = {'R', 'G', 'K', 'A', 1, 6, 0xff, 0xff, 0xff, 0xff, 0x0f};
  // A text length varint of ten 0xff bytes. The tenth arrives at shift 63 with bits above 64 set,
  // so varint refuses it.
  Bytes overlongVarint = {'R',  'G',  'K',  'A',  1,    5,    0xff, 0xff, 0xff,
                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01};
  Bytes deep = {'R', 'G', 'K', 'A', 1};
  // Ten thousand one-element arrays ended by a null. The depth limit stops the reader after 65
  // levels instead of recursing all the way.
  for (int i = 0; i < 10000; ++i) deep.insert(deep.end(), {6, 1});
  deep.push_back(0);
  // A dictionary of two entries, both with key 'a' and a null value, is rejected by the
  // repeated-key check.
  Bytes repeatedKey = {'R', 'G', 'K', 'A', 1, 7, 2, 1, 'a', 0, 1, 'a', 0};
  std::vector<Case> cases = {
      {"empty", {}, kArchiveErrorCorrupt},
      {"not an archive", {'{', '}', 0, 0, 0, 0}, kArchiveErrorCorrupt},
      {"other version", wrongVersion, kArchiveErrorVersion},
      {"trailing byte", trailing, kArchiveErrorCorrupt},
      {"unknown tag", badTag, kArchiveErrorCorrupt},
      {"count beyond the bytes", hugeCount, kArchiveErrorCorrupt},
      {"varint over 64 bits", overlongVarint, kArchiveErrorCorrupt},
      {"nesting too deep", deep, kArchiveErrorCorrupt},
      {"repeated key", repeatedKey, kArchiveErrorCorrupt},
  };
  // Every third prefix of a good archive, starting just after the header, must fail as corrupt.
  for (size_t cut = 5; cut < good.size(); cut += 3)
    cases.push_back(
        {"truncated", Bytes(good.begin(), good.begin() + long(cut)), kArchiveErrorCorrupt});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error e;
    EXPECT_FALSE(unarchiveObjects<Seat>(c.bytes, &e));
    EXPECT_EQ(e.domain, kArchiveErrorDomain);
    EXPECT_EQ(e.code, c.code);
  }

  // Well-formed bytes of the wrong shape: a text where a number belongs, a number for a list.
  KeyedArchiver a;
  a.encodeText("rowNum", "3");
  Value list(ValueArray{Value(a.dictionary())});
  Error e;
  EXPECT_FALSE(unarchiveObjects<Seat>(archiveValue(list), &e));
  EXPECT_EQ(e.code, kArchiveErrorWrongType);
  // A root integer where decodeList expects an array reports a wrong type, not corruption.
  EXPECT_FALSE(unarchiveObjects<Seat>(archiveValue(Value(5)), &e));
  EXPECT_EQ(e.code, kArchiveErrorWrongType);
}

}  // namespace
}  // namespace rg::store
