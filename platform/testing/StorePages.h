#pragma once
// Reading a store file's pages by hand, for tests that damage one page of one table.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rg::testing {

// A leaf page of a table and the last record id it holds.
struct Leaf {
  int page;
  int64_t last;  // the rightmost: the largest there is
};

// The pages of a table's rows in record order, from the interior page at its root (`bytes`: the
// store file, its page size in its header).
inline std::vector<Leaf> leavesOf(const std::string& bytes, int root) {
  const auto u8 = [&](size_t at) { return static_cast<unsigned char>(bytes.at(at)); };
  const auto be = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | u8(at + size_t(i));
    return v;
  };
  const size_t pageSize = be(16, 2) == 1 ? 65536 : be(16, 2);
  const size_t at = size_t(root - 1) * pageSize;
  EXPECT_EQ(u8(at), 0x05) << "not an interior table page";
  std::vector<Leaf> out;
  for (size_t i = 0; i < be(at + 3, 2); ++i) {
    size_t cell = at + be(at + 12 + 2 * i, 2);
    const int child = int(be(cell, 4));
    uint64_t key = 0;
    for (cell += 4; u8(cell) & 0x80; ++cell) key = key << 7 | (u8(cell) & 0x7f);
    out.push_back({child, int64_t(key << 7 | u8(cell))});
  }
  out.push_back({int(be(at + 8, 4)), std::numeric_limits<int64_t>::max()});
  return out;
}

}  // namespace rg::testing
