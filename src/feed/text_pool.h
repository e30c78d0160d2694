// Storage for the many small texts of a run's feed entries.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace feed {

// Keeps copies of texts in large blocks that never move, so that a copy is
// a view valid as long as the pool. A run's entries hold three texts each;
// a hundred thousand entries cost a few dozen allocations here instead of
// three hundred thousand, and as few frees at the end.
class TextPool {
 public:
  TextPool() = default;
  TextPool(TextPool&&) = default;
  TextPool& operator=(TextPool&&) = default;

  // A copy of `first` followed by `second`.
  std::string_view Add(std::string_view first, std::string_view second = {});

  // Forgets every text, keeping the first block for the texts to come.
  void Clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t nextBlock_ = 0;
  std::size_t firstBlock_ = 0;  // the size of blocks_[0]
};

}  // namespace feed
