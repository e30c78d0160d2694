#include "feed/text_pool.h"

#include <algorithm>
#include <cstring>

namespace feed {
namespace {

// Blocks grow from the first size to the last, doubling; a text longer
// than a quarter of a block gets a block of its own size.
constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
constexpr std::size_t kLastBlock = std::size_t{1} << 20;

}  // namespace

std::string_view TextPool::Add(std::string_view first,
                               std::string_view second) {
  const std::size_t size = first.size() + second.size();
  if (size == 0) return {};
  char* target = nullptr;
  if (size <= left_) {
    target = next_;
    next_ += size;
    left_ -= size;
  } else {
    nextBlock_ = std::clamp(nextBlock_ * 2, kFirstBlock, kLastBlock);
    if (size > nextBlock_ / 4) {
      // Its own block; the current one stays in use for the texts after.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      target = blocks_.back().get();
      if (blocks_.size() == 1) firstBlock_ = size;
    } else {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(nextBlock_));
      target = blocks_.back().get();
      if (blocks_.size() == 1) firstBlock_ = nextBlock_;
      next_ = target + size;
      left_ = nextBlock_ - size;
    }
  }
  std::memcpy(target, first.data(), first.size());
  if (!second.empty()) {
    std::memcpy(target + first.size(), second.data(), second.size());
  }
  return {target, size};
}

void TextPool::Clear() {
  if (blocks_.empty()) return;
  // The first block's room is kept for the texts to come, the rest handed
  // back.
  blocks_.resize(1);
  next_ = blocks_.front().get();
  left_ = firstBlock_;
}

}  // namespace feed
