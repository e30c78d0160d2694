/*
 * Defines when two keys of a nested mapping are the same, a hash to match, and the lookup of a
 * text key in the front-matter mapping. SameKey and KeyHash have to change together: keys that
 * compare equal must hash equal.
 */
#include "metadata/yaml/value.h"

#include <bit>
#include <functional>

namespace metadata {

bool SameKey(const Value& a, const Value& b) {
  // The integer 1, the float 1 and the text "1" are therefore three different keys.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.boolean() == b.boolean();
    case Kind::kInt:
      return a.integer() == b.integer();
    case Kind::kUint64:
      return a.uint64() == b.uint64();
    case Kind::kFloat:
      return a.floating() == b.floating();
    case Kind::kText:
      return a.text() == b.text();
    case Kind::kSequence:
      // Compares addresses, so two sequences with equal items are still different keys, and no
      // tree is walked.
      return &a.sequence() == &b.sequence();
    case Kind::kMapping:
      return &a.mapping() == &b.mapping();
  }
  return false;
}

std::size_t KeyHash(const Value& key) {
  const auto kind = static_cast<std::size_t>(key.kind());
  std::size_t h = 0;
  switch (key.kind()) {
    case Kind::kNull:
      break;
    case Kind::kBool:
      h = key.boolean() ? 1 : 0;
      break;
    case Kind::kInt:
      h = std::hash<std::int64_t>()(key.integer());
      break;
    case Kind::kUint64:
      h = std::hash<std::uint64_t>()(key.uint64());
      break;
    case Kind::kFloat: {
      const double d = key.floating();
      // 0.0 and -0.0 compare equal but differ in their bits, so both get 0.
      h = d == 0 ? 0
                 : std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(d));
      break;
    }
    case Kind::kText:
      h = std::hash<std::string_view>()(key.text());
      break;
    case Kind::kSequence:
      h = std::hash<const void*>()(&key.sequence());
      break;
    case Kind::kMapping:
      h = std::hash<const void*>()(&key.mapping());
      break;
  }
  // Mixing in the kind keeps null, false and 0.0 from sharing a hash.
  return h * 31 + kind;
}

const Value* Mapping::Find(std::string_view key) const {
  // Searches in order; the pointer returned leads into this mapping's own entries and is good only
  // while they stay in place.
  for (const Entry& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

}  // namespace metadata
