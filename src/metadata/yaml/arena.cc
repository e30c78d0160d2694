/*
 * Bump allocation over a chain of heap blocks: requests advance a pointer through the newest
 * block, and the destructor frees the whole chain at once without running destructors for what was
 * placed in it.
 */
#include "metadata/yaml/arena.h"

#include <cstdint>
#include <new>

namespace metadata {

struct Arena::Block {
  Block* previous;
  std::size_t size;
};

Arena::Arena(std::size_t firstChunk)
    : nextSize_(firstChunk < 64 ? 64 : firstChunk) {}

Arena::~Arena() {
  while (blocks_ != nullptr) {
    Block* previous = blocks_->previous;
    ::operator delete(static_cast<void*>(blocks_));
    blocks_ = previous;
  }
}

void* Arena::Allocate(std::size_t size, std::size_t align) {
  auto fits = [&] {
    if (next_ == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(next_);
    const std::size_t pad = (align - address % align) % align;
    if (static_cast<std::size_t>(end_ - next_) < pad + size) return false;
    next_ += pad;
    return true;
  };
  if (!fits()) {
    // Sized for size + align, so the second fits() succeeds whatever padding it adds: 100 bytes
    // aligned to 8 need 108, which turns a block of 64 into 128.
    std::size_t block = nextSize_;
    while (block < size + align) block *= 2;
    if (nextSize_ < (std::size_t{1} << 24)) nextSize_ *= 2;
    constexpr std::size_t kHeader =
        (sizeof(Block) + alignof(std::max_align_t) - 1) /
        alignof(std::max_align_t) * alignof(std::max_align_t);
    auto* raw = static_cast<std::byte*>(::operator new(kHeader + block));
    blocks_ = new (raw) Block{blocks_, block};
    next_ = raw + kHeader;
    end_ = next_ + block;
    fits();
  }
  void* result = next_;
  next_ += size;
  return result;
}

}  // namespace metadata
