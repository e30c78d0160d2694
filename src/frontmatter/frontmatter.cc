#include "frontmatter/frontmatter.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "byte_scan.h"

namespace frontmatter {
namespace {

constexpr std::string_view yamldelim = "---";

// The first "---" in `src` at or after `from`, or npos. Many bytes at a
// time: the front matter's single dashes (dates, sequence entries) would
// each stop a search for the first dash, as string_view::find does.
std::size_t FindDelimiter(std::string_view src, std::size_t from) {
  const char* const begin = src.data();
  const char* const end = begin + src.size();
  const char* p = begin + from;
#ifdef BYTE_SCAN_SSE2
  // A dash at each of three neighbouring bytes: three overlapping loads.
  const __m128i dash = _mm_set1_epi8('-');
  while (end - p >= 18) {
    const __m128i at0 = _mm_cmpeq_epi8(byte_scan::Load16(p), dash);
    const __m128i at1 = _mm_cmpeq_epi8(byte_scan::Load16(p + 1), dash);
    const __m128i at2 = _mm_cmpeq_epi8(byte_scan::Load16(p + 2), dash);
    const unsigned hits =
        byte_scan::Marks(_mm_and_si128(_mm_and_si128(at0, at1), at2));
    if (hits != 0) {
      return static_cast<std::size_t>(p - begin) + std::countr_zero(hits);
    }
    p += 16;
  }
#else
  while (end - p >= 10) {
    const std::uint64_t hits =
        byte_scan::BytesEqual(byte_scan::LoadWord(p), '-') &
        byte_scan::BytesEqual(byte_scan::LoadWord(p + 1), '-') &
        byte_scan::BytesEqual(byte_scan::LoadWord(p + 2), '-');
    if (hits != 0) {
      return static_cast<std::size_t>(p - begin) + byte_scan::FirstMarked(hits);
    }
    p += 8;
  }
#endif
  for (; end - p >= 3; ++p) {
    if (p[0] == '-' && p[1] == '-' && p[2] == '-') {
      return static_cast<std::size_t>(p - begin);
    }
  }
  return std::string_view::npos;
}

}  // namespace

MD NewMD(std::string_view src) {
  if (!src.starts_with(yamldelim)) return MD{std::nullopt, src};
  // Occurrences never overlap: the search for the closing delimiter starts
  // right after the opening one, and need not be at the start of a line.
  const std::size_t close = FindDelimiter(src, yamldelim.size());
  if (close == std::string_view::npos) return MD{std::nullopt, src};
  return MD{src.substr(yamldelim.size(), close - yamldelim.size()),
            src.substr(close + yamldelim.size())};
}

}  // namespace frontmatter
