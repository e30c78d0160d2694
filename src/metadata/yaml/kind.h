// The kinds of YAML value, and their short tags.
#pragma once

#include <cstdint>
#include <string_view>

namespace metadata {

enum class Kind : std::uint8_t {
  kNull,
  kBool,
  kInt,     // signed 64-bit
  kUint64,  // above the signed 64-bit range
  kFloat,
  kText,
  kSequence,
  kMapping,
};

// "!!str", "!!int", ... for a value of `kind`, as failures name it.
constexpr std::string_view ShortTag(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "!!null";
    case Kind::kBool:
      return "!!bool";
    case Kind::kInt:
    case Kind::kUint64:
      return "!!int";
    case Kind::kFloat:
      return "!!float";
    case Kind::kText:
      return "!!str";
    case Kind::kSequence:
      return "!!seq";
    case Kind::kMapping:
      return "!!map";
  }
  return "!!str";
}

}  // namespace metadata
