#pragma once
// The text parameters of one phone action, kept in the order they were given: the request writes
// its elements in that order, so a request reads as its caller built it.
//
// It answers like a map: one value per name, `operator[]` adds a missing name at the end, and
// setting a name that is already there keeps its place. Two sets are equal only with the same
// pairs in the same order. Look-ups are linear: a request holds a few dozen names at most.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class VTParameters {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  VTParameters() = default;
  // A name given twice keeps its first value, as a map made from the same list would.
  VTParameters(std::initializer_list<value_type> pairs) {
    for (const auto& pair : pairs) insert(pair);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  iterator find(const std::string& name) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const value_type& e) { return e.first == name; });
  }
  const_iterator find(const std::string& name) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const value_type& e) { return e.first == name; });
  }
  size_t count(const std::string& name) const { return find(name) == end() ? 0 : 1; }
  bool contains(const std::string& name) const { return find(name) != end(); }

  std::string& operator[](const std::string& name) {
    auto it = find(name);
    if (it != end()) return it->second;
    entries_.emplace_back(name, std::string());
    return entries_.back().second;
  }
  const std::string& at(const std::string& name) const {
    auto it = find(name);
    if (it == end()) throw std::out_of_range("VTParameters: no parameter " + name);
    return it->second;
  }
  std::string& at(const std::string& name) {
    auto it = find(name);
    if (it == end()) throw std::out_of_range("VTParameters: no parameter " + name);
    return it->second;
  }
  // Adds the pair at the end unless the name is there; the existing entry wins.
  std::pair<iterator, bool> insert(const value_type& pair) {
    auto it = find(pair.first);
    if (it != end()) return {it, false};
    entries_.push_back(pair);
    return {entries_.end() - 1, true};
  }
  void insert(std::initializer_list<value_type> pairs) {
    for (const auto& pair : pairs) insert(pair);
  }
  std::pair<iterator, bool> insert_or_assign(const std::string& name, std::string value) {
    auto it = find(name);
    if (it != end()) {
      it->second = std::move(value);
      return {it, false};
    }
    entries_.emplace_back(name, std::move(value));
    return {entries_.end() - 1, true};
  }
  size_t erase(const std::string& name) {
    auto it = find(name);
    if (it == end()) return 0;
    entries_.erase(it);
    return 1;
  }

  bool operator==(const VTParameters& other) const { return entries_ == other.entries_; }
  bool operator!=(const VTParameters& other) const { return !(*this == other); }

 private:
  std::vector<value_type> entries_;
};
