// Helpers for scanning bytes many at a time: sixteen with SSE2, eight in a
// 64-bit word elsewhere (or where PELMORA_FORCE_SCALAR asks for the scalar
// paths). BYTE_SCAN_SSE2 is defined where the sixteen-byte helpers exist.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PELMORA_FORCE_SCALAR)
#include <emmintrin.h>
#define BYTE_SCAN_SSE2 1
#endif

namespace byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHigh = kOnes * 0x80;

// The eight bytes at `p` as one word, in the machine's byte order.
inline std::uint64_t LoadWord(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The top bit of each byte of `w` that is `c`, and no other bit. Exact per
// byte: no carry crosses a byte.
constexpr std::uint64_t BytesEqual(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

// Which of the eight bytes loaded from memory into a word comes first
// among those whose top bit is set in `marks` (not 0).
constexpr int FirstMarked(std::uint64_t marks) {
  return (std::endian::native == std::endian::little
              ? std::countr_zero(marks)
              : std::countl_zero(marks)) /
         8;
}

#ifdef BYTE_SCAN_SSE2

// The sixteen bytes at `p`, which need no alignment.
inline __m128i Load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Bit k is set where byte k of `v` has its top bit set (a comparison's
// result is all ones where it holds).
inline unsigned Marks(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}

#endif

}  // namespace byte_scan
