// Arbitrary text as a plain YAML scalar. The resolver must agree with a
// reference reading of the integer rules written here, and what it resolves
// must print back to the same value: an integer as its decimal text, a
// float as the shortest text that reads back as it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "metadata/yaml/print.h"
#include "metadata/yaml/resolver.h"
#include "metadata/yaml/value.h"
#include "require.h"

using fuzzing::Require;
using metadata::Kind;
using metadata::Resolved;

namespace {

struct Integer {
  Kind kind;  // kInt or kUint64
  std::int64_t signedValue;
  std::uint64_t unsignedValue;
};

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The integer rules: underscores removed, an optional sign, then decimal,
// 0x hexadecimal, 0o or leading-0 octal, or 0b binary digits (prefix
// letters in either case); uint64 only for a value above the signed range
// written without a sign.
std::optional<Integer> ReferenceInteger(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != '_') s.push_back(c);
  }
  std::size_t at = 0;
  const bool sign = !s.empty() && (s[0] == '+' || s[0] == '-');
  const bool negative = sign && s[0] == '-';
  if (sign) ++at;
  int base = 10;
  if (s.size() - at >= 2 && s[at] == '0') {
    const char p = s[at + 1];
    if (p == 'x' || p == 'X') {
      base = 16;
      at += 2;
    } else if (p == 'o' || p == 'O') {
      base = 8;
      at += 2;
    } else if (p == 'b' || p == 'B') {
      base = 2;
      at += 2;
    } else {
      base = 8;
      at += 1;
    }
  }
  if (at == s.size()) return std::nullopt;
  std::uint64_t m = 0;
  for (; at < s.size(); ++at) {
    const int digit = DigitValue(s[at]);
    if (digit >= base) return std::nullopt;
    if (__builtin_mul_overflow(m, static_cast<std::uint64_t>(base), &m) ||
        __builtin_add_overflow(m, static_cast<std::uint64_t>(digit), &m)) {
      return std::nullopt;  // beyond 64 bits
    }
  }
  constexpr auto kSignedMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (m > kSignedMax + 1) return std::nullopt;
    const std::int64_t value = m == kSignedMax + 1
                                   ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(m);
    return Integer{Kind::kInt, value, 0};
  }
  if (m <= kSignedMax) {
    return Integer{Kind::kInt, static_cast<std::int64_t>(m), 0};
  }
  if (sign) return std::nullopt;
  return Integer{Kind::kUint64, 0, m};
}

bool IsIntegerKind(Kind kind) {
  return kind == Kind::kInt || kind == Kind::kUint64;
}

// The printed form of a resolved scalar, as messages show it.
std::string Printed(const Resolved& r, std::string_view written) {
  switch (r.kind) {
    case Kind::kInt:
      return metadata::PrintValue(metadata::Value::Int(r.integer, written));
    case Kind::kUint64:
      return metadata::PrintValue(
          metadata::Value::Uint64(r.unsignedInteger, written));
    case Kind::kFloat:
      return metadata::PrintValue(metadata::Value::Float(r.floating, written));
    default:
      return std::string(written);
  }
}

double NumberOf(const Resolved& r) {
  switch (r.kind) {
    case Kind::kInt:
      return static_cast<double>(r.integer);
    case Kind::kUint64:
      return static_cast<double>(r.unsignedInteger);
    default:
      return r.floating;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Resolved resolved = metadata::ResolvePlain(text);

  const char first = text.empty() ? '\0' : text[0];
  const bool numberLike =
      (first >= '0' && first <= '9') || first == '+' || first == '-';
  const std::optional<Integer> reference =
      numberLike ? ReferenceInteger(text) : std::nullopt;
  if (reference) {
    Require(resolved.kind == reference->kind, "integer kind");
    Require(reference->kind == Kind::kInt
                ? resolved.integer == reference->signedValue
                : resolved.unsignedInteger == reference->unsignedValue,
            "integer value");
  } else if (IsIntegerKind(resolved.kind)) {
    fuzzing::Fail("an integer the rules do not give");
  }
  if (resolved.kind == Kind::kText || resolved.kind == Kind::kNull ||
      resolved.kind == Kind::kBool) {
    return 0;
  }
  if (resolved.kind == Kind::kFloat && !std::isfinite(resolved.floating)) {
    return 0;  // infinities and NaN print as words of their own
  }

  // What prints must read back as the same number.
  const std::string printed = Printed(resolved, text);
  const Resolved again = metadata::ResolvePlain(printed);
  if (IsIntegerKind(resolved.kind)) {
    Require(again.kind == resolved.kind, "an integer prints as an integer");
    Require(resolved.kind == Kind::kInt
                ? again.integer == resolved.integer
                : again.unsignedInteger == resolved.unsignedInteger,
            "an integer prints back to its value");
  } else {
    Require(again.kind == Kind::kFloat || IsIntegerKind(again.kind),
            "a float prints as a number");
    Require(NumberOf(again) == resolved.floating,
            "a float prints back to its value");
  }
  return 0;
}
