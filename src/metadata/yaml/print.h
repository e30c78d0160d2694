// The printed forms of values used in messages.
#pragma once

#include <cstddef>
#include <string>

#include "metadata/yaml/value.h"

namespace metadata {

// Flow-style prints of collections are cut after this many bytes.
inline constexpr std::size_t kFlowLimit = 200;

// Appends the shortest decimal text that reads back as `value`, in exponent
// form (d.ddde±XX, at least two exponent digits) exactly when the decimal
// exponent is below -4 or at least 6, else in plain form: 100000, 1e+06,
// 1.234567e+06, 0.0001, 1e-05, 1.5, 1. Infinities are +Inf and -Inf, NaN
// is NaN.
void AppendFloat(std::string& out, double value);

// The plain printed form of a value: integers in decimal, true/false,
// floats as AppendFloat, texts as they are, null as null; sequences and
// mappings in YAML flow style ([a, b], {a: 1}, merge keys applied), cut
// after `limit` bytes (at a character boundary) with "..." appended. The
// cost is bounded by `limit`, plus the distinct merged mappings looked at,
// whatever the value expands to.
std::string PrintValue(const Value& value, std::size_t limit = kFlowLimit);

}  // namespace metadata
