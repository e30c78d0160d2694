// Storage for the many small texts of a run's feed entries.
#pragma once

#include <cstddef>
#include <string_view>

#include "arena.h"

namespace feed {

// Keeps copies of texts in large blocks that never move, so that a copy is
// a view valid as long as the pool. A run's entries hold three texts each;
// a hundred thousand entries cost a few dozen allocations here instead of
// three hundred thousand, and as few frees at the end.
class TextPool {
 public:
  // A copy of `first` followed by `second`.
  std::string_view Add(std::string_view first, std::string_view second = {}) {
    return arena_.Join(first, second);
  }

  // Forgets every text, keeping the first block for the texts to come.
  void Clear() { arena_.Clear(); }

 private:
  // Blocks grow from 16 KiB to 1 MiB, doubling.
  Arena arena_{std::size_t{16} << 10, std::size_t{1} << 20};
};

}  // namespace feed
