// The fields of RssItem, and which front-matter key fills each.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "metadata/fold.h"
#include "rss_item.h"

namespace metadata {

struct RssField {
  std::string_view name;  // the declared field name
  std::string RssItem::*member;
};

// In declaration order.
inline constexpr RssField kRssFields[] = {
    {"Title", &RssItem::Title},
    {"Permalink", &RssItem::Permalink},
    {"Description", &RssItem::Description},
    {"Date", &RssItem::Date},
};

// Whether a key that starts with the byte `lead` can fill any field: only
// the first letter of a field's name, in either case, starts a match, and
// the characters beyond ASCII that fold to an ASCII letter fold to 'k'
// (U+212A) or 's' (U+017F).
inline constexpr auto kFieldLeads = [] {
  std::array<bool, 256> leads{};
  for (const RssField& field : kRssFields) {
    const auto lower = static_cast<unsigned char>(field.name[0] | 0x20);
    leads[lower] = true;
    leads[lower & ~0x20] = true;
  }
  return leads;
}();
static_assert(
    [] {
      for (const RssField& field : kRssFields) {
        const char lower = static_cast<char>(field.name[0] | 0x20);
        if (lower < 'a' || lower > 'z' || lower == 'k' || lower == 's') {
          return false;
        }
      }
      return true;
    }(),
    "kFieldLeads lets through only keys that start with an ASCII letter of "
    "a field name: for a field whose name starts with K or S (which the "
    "Kelvin sign and the long s fold to) or with no ASCII letter, also let "
    "the lead bytes of those characters (0xE2, 0xC5) or every byte from 0x80 "
    "through");

// Whether `key` may fill a field at all (a cheap look at its first byte).
inline bool MayFillField(std::string_view key) {
  return !key.empty() && kFieldLeads[static_cast<unsigned char>(key[0])];
}

// Which of `count` unique keys (`key(i)` is key i) fills the field called
// `name`: the key equal to the name; failing that, the first key equal to
// it under simple case folding. `count` when none does.
template <class KeyAt>
std::size_t FindFieldKey(std::size_t count, const KeyAt& key,
                         std::string_view name) {
  // Keys are mostly lower case and the names capitalised: the first byte
  // rules most keys out before a whole comparison.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text = key(i);
    if (!text.empty() && text[0] == name[0] && text == name) return i;
  }
  // A key whose first byte is ASCII can only match with that letter in
  // either case: most keys are ruled out without the full comparison.
  const unsigned char first = static_cast<unsigned char>(name[0]) | 0x20;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text = key(i);
    if (text.empty()) continue;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80 && (lead | 0x20) != first) continue;
    if (EqualFoldAscii(text, name)) return i;
  }
  return count;
}

}  // namespace metadata
