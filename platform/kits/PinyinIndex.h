#pragma once
// The letter index of a list of names (cities, cinemas): each name's pinyin key is computed once,
// when the index is made. Names fall into the sections "A" to "Z" by the first letter of their key
// (a Latin initial counts as written, either case), everything else into "#", the last section.
// Within a section names keep the list's order. The filter finds names by their text as typed or
// by their key containing the lower-cased search text ("bei", "BEI" and "京" all find 北京).
#include <string>
#include <string_view>
#include <vector>

namespace rg::kits {

class PinyinIndex {
 public:
  static constexpr int kSectionCount = 27;  // A–Z, then "#"
  // "A" … "Z", "#".
  static const std::vector<std::string>& sectionTitles();
  // The section of a key by its first character.
  static int sectionForKey(std::string_view key);

  PinyinIndex() = default;
  explicit PinyinIndex(std::vector<std::string> names);

  size_t size() const { return names_.size(); }
  const std::string& name(size_t i) const { return names_[i]; }
  // The name's pinyin ("chongqing") and initial ("c"; empty for an empty name).
  const std::string& key(size_t i) const { return keys_[i]; }
  std::string initial(size_t i) const;
  int section(size_t i) const { return sections_[i]; }

  // Positions of the names in each section, kSectionCount buckets in title order.
  const std::vector<std::vector<int>>& buckets() const { return buckets_; }
  // The titles of the sections that hold at least one name, and their buckets, in title order.
  std::vector<std::string> nonEmptyTitles() const;
  std::vector<std::vector<int>> nonEmptyBuckets() const;

  // Positions of the names that match, in list order; every position for empty text.
  std::vector<int> filter(std::string_view text) const;

 private:
  std::vector<std::string> names_, keys_;
  std::vector<int> sections_;
  std::vector<std::vector<int>> buckets_ = std::vector<std::vector<int>>(kSectionCount);
};

}  // namespace rg::kits
