// A bump allocator for the immutable texts and nodes of one value tree.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

namespace metadata {

class Arena {
 public:
  // `firstChunk` is the size of the first block; later blocks double.
  explicit Arena(std::size_t firstChunk);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(std::size_t size, std::size_t align);

  std::string_view CopyText(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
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

  // Keeps an older arena alive as long as this one (a mapping decoded into
  // twice refers to both).
  void Retain(std::shared_ptr<const Arena> older) { older_ = std::move(older); }

 private:
  struct Block;

  Block* blocks_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t nextSize_;
  std::shared_ptr<const Arena> older_;
};

}  // namespace metadata
