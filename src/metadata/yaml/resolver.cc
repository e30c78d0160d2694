/*
 * Decides whether a plain scalar's text means null, a boolean, an integer, a float, a merge key or
 * just text. ResolvePlain tries the word table first, then hands texts that begin with a digit, a
 * sign or a point to the number readers; whatever none of them accepts stays text. Integers are
 * tried before floats, so a decimal that fails as an integer may still come out as a float. The
 * helpers keep no state between calls and set their result only when they succeed.
 */
#include "metadata/yaml/resolver.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace metadata {
namespace {

enum class Word : std::uint8_t {
  kNull,
  kTrue,
  kFalse,
  kPosInf,
  kNegInf,
  kNaN,
  kMerge
};

struct WordEntry {
  std::string_view text;
  Word word;
};

// The exact words with a fixed meaning. The empty text is null as well; it is
// handled before the table is consulted.
constexpr WordEntry kWords[] = {
    {"~", Word::kNull},       {"null", Word::kNull},
    {"Null", Word::kNull},    {"NULL", Word::kNull},
    {"y", Word::kTrue},       {"Y", Word::kTrue},
    {"yes", Word::kTrue},     {"Yes", Word::kTrue},
    {"YES", Word::kTrue},     {"true", Word::kTrue},
    {"True", Word::kTrue},    {"TRUE", Word::kTrue},
    {"on", Word::kTrue},      {"On", Word::kTrue},
    {"ON", Word::kTrue},      {"n", Word::kFalse},
    {"N", Word::kFalse},      {"no", Word::kFalse},
    {"No", Word::kFalse},     {"NO", Word::kFalse},
    {"false", Word::kFalse},  {"False", Word::kFalse},
    {"FALSE", Word::kFalse},  {"off", Word::kFalse},
    {"Off", Word::kFalse},    {"OFF", Word::kFalse},
    {".inf", Word::kPosInf},  {".Inf", Word::kPosInf},
    {".INF", Word::kPosInf},  {"+.inf", Word::kPosInf},
    {"+.Inf", Word::kPosInf}, {"+.INF", Word::kPosInf},
    {"-.inf", Word::kNegInf}, {"-.Inf", Word::kNegInf},
    {"-.INF", Word::kNegInf}, {".nan", Word::kNaN},
    {".NaN", Word::kNaN},     {".NAN", Word::kNaN},
    {"<<", Word::kMerge},
};
// The length of "false" and "+.inf". LookUpWord skips longer texts unseen, so a longer table entry
// needs this raised.
constexpr std::size_t kLongestWord = 5;

// True for the bytes a table word can begin with.
bool MayBeWord(char c) {
  // A table word with a new first byte needs a case here too, or LookUpWord never reaches it.
  switch (c) {
    case '~':
    case 'n':
    case 'N':
    case 'y':
    case 'Y':
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'o':
    case 'O':
    case '.':
    case '+':
    case '-':
    case '<':
      return true;
    default:
      return false;
  }
}

Resolved Text() { return Resolved(); }

Resolved Null() {
  Resolved r;
  r.kind = Kind::kNull;
  return r;
}

Resolved Boolean(bool value) {
  Resolved r;
  r.kind = Kind::kBool;
  r.boolean = value;
  return r;
}

Resolved Float(double value) {
  Resolved r;
  r.kind = Kind::kFloat;
  r.floating = value;
  return r;
}

// Needs a non-empty text, since it reads the first byte; ResolvePlain deals with the empty one
// beforehand.
bool LookUpWord(std::string_view text, Resolved& out) {
  if (text.size() > kLongestWord || !MayBeWord(text[0])) return false;
  for (const WordEntry& entry : kWords) {
    if (entry.text != text) continue;
    switch (entry.word) {
      case Word::kNull:
        out = Null();
        break;
      case Word::kTrue:
        out = Boolean(true);
        break;
      case Word::kFalse:
        out = Boolean(false);
        break;
      case Word::kPosInf:
        out = Float(std::numeric_limits<double>::infinity());
        break;
      case Word::kNegInf:
        out = Float(-std::numeric_limits<double>::infinity());
        break;
      case Word::kNaN:
        out = Float(std::numeric_limits<double>::quiet_NaN());
        break;
      case Word::kMerge:
        out.mergeKey = true;  // a text
        break;
    }
    return true;
  }
  return false;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  const char l = AsciiLower(c);
  if (l >= 'a' && l <= 'z') return static_cast<unsigned>(l - 'a' + 10);
  // Above every base, so signs, points and other bytes fail the caller's digit check.
  return 99;
}

// An integer with an optional sign and a base prefix: 0x, 0o, 0b (in either
// case), or a leading 0 for
// octal. A signed reading is tried first; a value above the signed range
// without a sign is a uint64.
bool ParseInteger(std::string_view s, Resolved& out) {
  bool negative = false;
  bool signedText = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    signedText = true;
    s.remove_prefix(1);
  }
  // A sign alone is no integer.
  if (s.empty()) return false;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix counts only with something after it: "0x" goes the octal way and fails at 'x'
    // instead of reading as zero.
    const char prefix = s.size() >= 3 ? AsciiLower(s[1]) : '\0';
    if (prefix == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else if (prefix == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (prefix == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else {
      // "010" gives 8. "08" fails on its second digit and then reads as the float 8 in
      // ResolveNumber.
      base = 8;
      s.remove_prefix(1);  // "0" alone is zero
    }
  }
  std::uint64_t value = 0;
  for (const char c : s) {
    const unsigned digit = DigitValue(c);
    if (digit >= base) return false;
    // The overflow checks spare a division for every digit.
    if (__builtin_mul_overflow(value, std::uint64_t{base}, &value) ||
        __builtin_add_overflow(value, std::uint64_t{digit}, &value)) {
      // Beyond 64 bits there is no integer, but ResolveNumber still tries a float:
      // 18446744073709551616 becomes about 1.8e+19, while an oversized 0x number stays text.
      return false;
    }
  }
  constexpr std::uint64_t kSignedMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. That last value, 2^63, is set
    // directly because its magnitude does not fit the signed type to be negated.
    if (value > kSignedMax + 1) return false;
    out.kind = Kind::kInt;
    out.integer = value == kSignedMax + 1
                      ? std::numeric_limits<std::int64_t>::min()
                      : -static_cast<std::int64_t>(value);
    return true;
  }
  if (value <= kSignedMax) {
    out.kind = Kind::kInt;
    out.integer = static_cast<std::int64_t>(value);
    return true;
  }
  // So +9223372036854775808 ends up a float, and the same digits without the sign a uint64.
  if (signedText) return false;  // the unsigned reading takes no sign
  out.kind = Kind::kUint64;
  out.unsignedInteger = value;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [-+]?[0-9]*\.?[0-9]+([eE][-+][0-9]+)? over the whole text.
bool HasFloatShape(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && IsDigit(s[i])) ++i;
    return i - start;
  };
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t whole = digits();
  if (i < n && s[i] == '.') {
    ++i;
    // Digits must follow the point: "1." is text.
    if (digits() == 0) return false;
  } else if (whole == 0) {
    return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    // The exponent needs its sign: "1e+3" is a float, "1e3" is text.
    if (i == n || (s[i] != '+' && s[i] != '-')) return false;
    ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

// Reads the whole of `s` as a decimal float. Overflow is no reading (the
// text stays text); underflow reads as the
// nearest value, zero or subnormal.
bool ReadFloat(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);  // from_chars takes no '+'
    // from_chars would take a '-' here and read "+-1" as -1.
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  }
  const char* end = s.data() + s.size();
  const auto [ptr, ec] =
      std::from_chars(s.data(), end, out, std::chars_format::general);
  // Checked before the error code, because an out-of-range number also sets ptr past its last
  // character; trailing bytes are thus refused in both cases.
  if (ptr != end) return false;
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // from_chars reports overflow and underflow alike and leaves `out` untouched. strtod tells them
  // apart, infinity for 1e+400 and zero for 1e-400, but needs a terminated string, hence the copy.
  const std::string copy(s);
  const double value = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(value)) return false;
  out = value;
  return true;
}

Resolved ResolveNumber(std::string_view text) {
  Resolved out;
  if (text.find('_') == std::string_view::npos) {
    if (ParseInteger(text, out)) return out;
    double value = 0;
    // The shape check also keeps out texts from_chars would accept, such as "-inf" and "-nan".
    if (HasFloatShape(text) && ReadFloat(text, value)) return Float(value);
    return Text();
  }
  // Underscores are dropped wherever they stand before both readings: "1_000" is 1000 and "0x_ff"
  // is 255.
  std::string plain;
  plain.reserve(text.size());
  for (const char c : text) {
    if (c != '_') plain.push_back(c);
  }
  if (ParseInteger(plain, out)) return out;
  double value = 0;
  if (HasFloatShape(plain) && ReadFloat(plain, value)) return Float(value);
  return Text();
}

}  // namespace

Resolved ResolvePlain(std::string_view text) {
  if (text.empty()) return Null();
  Resolved out;
  // Must come before the number branches, as ".inf" and "-.inf" start with bytes those branches
  // claim.
  if (LookUpWord(text, out)) return out;
  const char first = text[0];
  // Read without HasFloatShape or the removal of underscores, so ".5e3" is 500 although "1e3" is
  // text, and ".5_0" stays text.
  if (first == '.') {
    double value = 0;
    if (ReadFloat(text, value)) return Float(value);
    return Text();
  }
  if (IsDigit(first) || first == '+' || first == '-') {
    // A date such as 2024-01-02 comes this way as well and ends as text, since its inner '-' fits
    // neither number form.
    return ResolveNumber(text);
  }
  return Text();
}

}  // namespace metadata
