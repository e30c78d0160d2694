// A bump allocator: many small copies in a few large blocks that never move,
// each copy valid as long as the arena. Used for the texts and nodes of a
// front matter's value tree and for the texts of a run's feed entries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

class Arena {
 public:
  // `firstBlock` is the size of the first block; later blocks double up to
  // `lastBlock`. A request that does not fit and needs more than a quarter
  // of the next block gets a block of its own, and the current block stays
  // in use for the requests after it.
  explicit Arena(std::size_t firstBlock,
                 std::size_t lastBlock = std::size_t{1} << 24)
      : nextSize_(std::max<std::size_t>(firstBlock, 64)),
        lastSize_(std::max(lastBlock, nextSize_)) {}
  ~Arena() { Free(blocks_); }
  Arena(Arena&& other) noexcept
      : blocks_(std::exchange(other.blocks_, nullptr)),
        first_(std::exchange(other.first_, nullptr)),
        next_(std::exchange(other.next_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        nextSize_(other.nextSize_),
        lastSize_(other.lastSize_),
        older_(std::move(other.older_)) {}
  Arena& operator=(Arena&& other) noexcept {
    if (this != &other) {
      Free(blocks_);
      blocks_ = std::exchange(other.blocks_, nullptr);
      first_ = std::exchange(other.first_, nullptr);
      next_ = std::exchange(other.next_, nullptr);
      end_ = std::exchange(other.end_, nullptr);
      nextSize_ = other.nextSize_;
      lastSize_ = other.lastSize_;
      older_ = std::move(other.older_);
    }
    return *this;
  }

  void* Allocate(std::size_t size, std::size_t align) {
    if (next_ != nullptr) {
      const auto address = reinterpret_cast<std::uintptr_t>(next_);
      const std::size_t pad = (align - address % align) % align;
      if (static_cast<std::size_t>(end_ - next_) >= pad + size) {
        void* result = next_ + pad;
        next_ += pad + size;
        return result;
      }
    }
    return AllocateInNewBlock(size, align);
  }

  std::string_view CopyText(std::string_view text) { return Join(text, {}); }

  // A copy of `first` followed by `second`.
  std::string_view Join(std::string_view first, std::string_view second) {
    const std::size_t size = first.size() + second.size();
    if (size == 0) return {};
    char* p = static_cast<char*>(Allocate(size, 1));
    std::memcpy(p, first.data(), first.size());
    if (!second.empty()) {
      std::memcpy(p + first.size(), second.data(), second.size());
    }
    return {p, size};
  }

  template <class T>
  std::span<const T> CopyArray(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T> &&
                  std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    T* p = static_cast<T*>(Allocate(items.size_bytes(), alignof(T)));
    std::memcpy(static_cast<void*>(p), static_cast<const void*>(items.data()),
                items.size_bytes());
    return {p, items.size()};
  }

  template <class T>
  T* New(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> &&
                  std::is_trivially_destructible_v<T>);
    void* p = Allocate(sizeof(T), alignof(T));
    return new (p) T(value);
  }

  // Forgets every copy, keeping the first block for the copies to come.
  void Clear() {
    if (first_ == nullptr) return;
    for (Block* block = blocks_; block != nullptr;) {
      Block* const previous = block->previous;
      if (block != first_) ::operator delete(static_cast<void*>(block));
      block = previous;
    }
    first_->previous = nullptr;
    blocks_ = first_;
    next_ = reinterpret_cast<std::byte*>(first_) + kHeader;
    end_ = next_ + first_->size;
  }

  // Keeps an older arena alive as long as this one (a mapping decoded into
  // twice refers to both).
  void Retain(std::shared_ptr<const Arena> older) { older_ = std::move(older); }

 private:
  struct Block {
    Block* previous;
    std::size_t size;  // the room after the header
  };
  static constexpr std::size_t kHeader =
      (sizeof(Block) + alignof(std::max_align_t) - 1) /
      alignof(std::max_align_t) * alignof(std::max_align_t);

  static void Free(Block* blocks) {
    while (blocks != nullptr) {
      Block* previous = blocks->previous;
      ::operator delete(static_cast<void*>(blocks));
      blocks = previous;
    }
  }

  // A new block in front of the others: the current one (`next_` on) when
  // the request is small, one of its own otherwise.
  void* AllocateInNewBlock(std::size_t size, std::size_t align) {
    const std::size_t need = size + align;
    const bool own = need > nextSize_ / 4;
    const std::size_t room = own ? need : nextSize_;
    auto* raw = static_cast<std::byte*>(::operator new(kHeader + room));
    std::byte* const start = raw + kHeader;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    std::byte* const result = start + (align - address % align) % align;
    if (own && blocks_ != nullptr) {
      // Behind the current block, which stays in use.
      blocks_->previous = new (raw) Block{blocks_->previous, room};
      return result;
    }
    blocks_ = new (raw) Block{blocks_, room};
    if (first_ == nullptr) first_ = blocks_;
    next_ = result + size;
    end_ = start + room;
    if (!own) nextSize_ = std::min(nextSize_ * 2, lastSize_);
    return result;
  }

  Block* blocks_ = nullptr;  // the current block first
  Block* first_ = nullptr;   // the first allocated, which Clear keeps
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t nextSize_;
  std::size_t lastSize_;
  std::shared_ptr<const Arena> older_;
};
