// Finding a key among the unique keys of a mapping being built.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>

namespace metadata {

// An index over a growing list of unique keys held elsewhere: scanned while
// the list is short, hashed once it grows (so a mapping of many keys stays
// linear to build). `Indexable` says which keys may be hashed at all (a key
// unequal to itself, such as NaN, is never found and never indexed).
template <class Key, class Hash, class Eq, class Indexable>
class KeyIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The index of `key` among the `count` keys `keys(i)` already added, or
  // kNone.
  template <class Keys>
  std::size_t Find(const Key& key, std::size_t count, const Keys& keys) {
    if (!table_) {
      if (count <= kScanLimit) {
        for (std::size_t i = 0; i < count; ++i) {
          if (Eq()(keys(i), key)) return i;
        }
        return kNone;
      }
      table_.emplace();
      table_->reserve(count * 2);
      for (std::size_t i = 0; i < count; ++i) {
        if (Indexable()(keys(i))) table_->emplace(keys(i), i);
      }
    }
    if (!Indexable()(key)) return kNone;
    const auto it = table_->find(key);
    return it == table_->end() ? kNone : it->second;
  }

  // Notes that `key` was added as key number `index`.
  void Added(const Key& key, std::size_t index) {
    if (table_ && Indexable()(key)) table_->emplace(key, index);
  }

 private:
  static constexpr std::size_t kScanLimit = 16;
  std::optional<std::unordered_map<Key, std::size_t, Hash, Eq>> table_;
};

}  // namespace metadata
