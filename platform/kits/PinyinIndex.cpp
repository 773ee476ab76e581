/*
 * Builds a letter index over a list of names. The constructor converts each name to its pinyin key
 * once and files the name's position into one of 27 buckets by the key's first character. The
 * vectors names_, keys_ and sections_ stay parallel, so every accessor indexes all of them by the
 * same position. filter then scans every name in a single pass.
 */
#include "platform/kits/PinyinIndex.h"

#include "platform/foundation/Text.h"
#include "platform/kits/Pinyin.h"

namespace rg::kits {

const std::vector<std::string>& PinyinIndex::sectionTitles() {
  // Built on the first call only; later calls return the same vector.
  static const std::vector<std::string> titles = [] {
    std::vector<std::string> t;
    for (char c = 'A'; c <= 'Z'; ++c) t.emplace_back(1, c);
    t.emplace_back("#");
    return t;
  }();
  return titles;
}

// Only an ASCII letter picks a lettered section; a digit, punctuation, a non-Latin lead byte or an
// empty key all go to "#". For example, "123影城" has the key "123yingcheng", so '1' puts it in
// section 26.
int PinyinIndex::sectionForKey(std::string_view key) {
  if (key.empty()) return kSectionCount - 1;
  char c = key[0];
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return kSectionCount - 1;
}

// Positions are appended in ascending order, so each bucket keeps the list's order.
PinyinIndex::PinyinIndex(std::vector<std::string> names) : names_(std::move(names)) {
  keys_.reserve(names_.size());
  sections_.reserve(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) {
    keys_.push_back(Pinyin::convert(names_[i]));
    sections_.push_back(sectionForKey(keys_.back()));
    buckets_[sections_.back()].push_back(static_cast<int>(i));
  }
}

// Converts the stored key again rather than the name; the key is already lower-case Latin, so this
// returns its first character.
std::string PinyinIndex::initial(size_t i) const { return Pinyin::initial(keys_[i]); }

std::vector<std::string> PinyinIndex::nonEmptyTitles() const {
  std::vector<std::string> out;
  for (int s = 0; s < kSectionCount; ++s)
    if (!buckets_[s].empty()) out.push_back(sectionTitles()[s]);
  return out;
}

std::vector<std::vector<int>> PinyinIndex::nonEmptyBuckets() const {
  std::vector<std::vector<int>> out;
  for (auto& b : buckets_)
    if (!b.empty()) out.push_back(b);
  return out;
}

// The name is matched against the text exactly as typed, and the key against its lower-cased form.
// Both are contiguous substring matches, so initials such as "cs" do not find 长沙.
std::vector<int> PinyinIndex::filter(std::string_view text) const {
  std::vector<int> out;
  if (text.empty()) {
    for (size_t i = 0; i < names_.size(); ++i) out.push_back(static_cast<int>(i));
    return out;
  }
  std::string lowered = text::lower(text);
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i].find(text) != std::string::npos || keys_[i].find(lowered) != std::string::npos)
      out.push_back(static_cast<int>(i));
  return out;
}

}  // namespace rg::kits
