/*
 * Pins what ResolvePlain makes of plain scalars. One large table pairs texts with the kind and
 * value expected, built by small helpers named after the outcome, and a single loop checks the
 * rows. Results that == can't judge, NaN and the sign of zero, have tests of their own, as has a
 * number too long for 64 bits once its underscores are gone.
 */
#include "metadata/yaml/resolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace metadata {
namespace {

// Negated for the "-.inf" spellings.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The helpers below fill this by position, so moving or inserting a field changes what their bare
// zeros mean.
struct Case {
  std::string_view text;
  Kind kind;
  // The expected value: integer kinds read `i`/`u`, floats `f`, bools `b`.
  std::int64_t i = 0;
  // Kept apart from the signed value because 2^63 and above don't fit there.
  std::uint64_t u = 0;
  double f = 0;
  bool b = false;
  // Checked for each row, so ordinary texts are also shown not to be merge keys.
  bool mergeKey = false;
};

// Fields left out take their defaults. For a null the kind is the whole expectation.
Case Null(std::string_view t) { return {t, Kind::kNull}; }
// The three zeros step over the integer and float fields to reach the bool.
Case Bool(std::string_view t, bool b) { return {t, Kind::kBool, 0, 0, 0, b}; }
Case Int(std::string_view t, std::int64_t i) { return {t, Kind::kInt, i}; }
// For values above the signed range; smaller ones are expected as Int even when written without a
// sign.
Case Uint(std::string_view t, std::uint64_t u) {
  return {t, Kind::kUint64, 0, u};
}
Case Float(std::string_view t, double f) { return {t, Kind::kFloat, 0, 0, f}; }
Case Text(std::string_view t) { return {t, Kind::kText}; }
// A merge key is a text with the flag set, not a kind of its own.
Case Merge(std::string_view t) {
  return {t, Kind::kText, 0, 0, 0, false, true};
}

TEST(ResolvePlainTest, Table) {
  // Near misses stand beside the texts that match, as they show where each rule ends: "yEs" beside
  // "yes", "<<<" beside "<<", "1e3" beside "1e+3". Other rows follow a text from one rule to the
  // next: "9223372036854775807" is the largest Int, one more is a Uint, and "18446744073709551616"
  // no longer fits 64 bits and becomes a Float. "0x10000000000000000" is too large as well but has
  // no float shape, so it ends as Text. A change in the order of the rules shows up in rows like
  // these.
  const Case cases[] = {
      // The word table.
      Null(""),
      Null("~"),
      Null("null"),
      Null("Null"),
      Null("NULL"),
      Text("nULL"),
      Text("nul"),
      Text("none"),
      Text("Nil"),
      Bool("y", true),
      Bool("Y", true),
      Bool("yes", true),
      Bool("Yes", true),
      Bool("YES", true),
      Bool("true", true),
      Bool("True", true),
      Bool("TRUE", true),
      Bool("on", true),
      Bool("On", true),
      Bool("ON", true),
      Bool("n", false),
      Bool("N", false),
      Bool("no", false),
      Bool("No", false),
      Bool("NO", false),
      Bool("false", false),
      Bool("False", false),
      Bool("FALSE", false),
      Bool("off", false),
      Bool("Off", false),
      Bool("OFF", false),
      Text("yEs"),
      Text("tRUE"),
      Text("oN"),
      Text("oFF"),
      Text("nO"),
      Text("yes!"),
      Text("t"),
      Text("f"),
      Text("Truex"),
      Float(".inf", kInf),
      Float(".Inf", kInf),
      Float(".INF", kInf),
      Float("+.inf", kInf),
      Float("+.Inf", kInf),
      Float("+.INF", kInf),
      Float("-.inf", -kInf),
      Float("-.Inf", -kInf),
      Float("-.INF", -kInf),
      Text(".iNF"),
      Text("inf"),
      Text("Infinity"),
      Text("-inf"),
      Text("nan"),
      Text("NaN"),
      Text(".nAn"),
      Merge("<<"),
      Text("<"),
      Text("<<<"),
      // A period first: a float when it reads as one.
      Float(".5", 0.5),
      Float(".5e3", 500),
      Float(".5E+3", 500),
      Float(".0", 0),
      Text("."),
      Text(".."),
      Text(".5.5"),
      Text(".e3"),
      Text(".5_0"),
      Text(".x"),
      Text(".5 "),
      // Integers, underscores removed.
      Int("0", 0),
      Int("-0", 0),
      Int("+0", 0),
      Int("00", 0),
      Int("7", 7),
      Int("+12", 12),
      Int("-12", -12),
      Int("1_000", 1000),
      Int("1__0_", 10),
      Int("-_1", -1),
      Int("2023", 2023),
      Int("0x1F", 31),
      Int("0X1f", 31),
      Int("-0x10", -16),
      Int("0x_ff", 255),
      Int("0o17", 15),
      Int("0O17", 15),
      Int("017", 15),
      Int("-017", -15),
      Int("0b101", 5),
      Int("0B11", 3),
      Int("-0b11", -3),
      Int("0_17", 15),
      Int("9223372036854775807", std::numeric_limits<std::int64_t>::max()),
      Int("-9223372036854775808", std::numeric_limits<std::int64_t>::min()),
      Int("-0x8000000000000000", std::numeric_limits<std::int64_t>::min()),
      Int("0x7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()),
      Uint("9223372036854775808", std::uint64_t{1} << 63),
      Uint("18446744073709551615", std::numeric_limits<std::uint64_t>::max()),
      Uint("0xFFFFFFFFFFFFFFFF", std::numeric_limits<std::uint64_t>::max()),
      Uint("0x8000000000000000", std::uint64_t{1} << 63),
      // No unsigned reading with a sign, and none beyond 64 bits: the float
      // shape then applies to decimal digits.
      Float("+9223372036854775808", 9223372036854775808.0),
      Float("-9223372036854775809", -9223372036854775809.0),
      Float("18446744073709551616", 18446744073709551616.0),
      Text("0x10000000000000000"),
      Text("0b2"),
      Text("0o8"),
      Text("0x"),
      Text("0b"),
      Text("0o"),
      Text("0xg"),
      // 08 and 09 are not octal: floats.
      Float("08", 8),
      Float("09", 9),
      Float("-08", -8),
      Float("0_9", 9),
      Float("0189", 189),
      // The float shape: the exponent's sign is required.
      Float("1.5", 1.5),
      Float("-1.5", -1.5),
      Float("+1.5", 1.5),
      Float("0.5", 0.5),
      Float("-.5", -0.5),
      Float("+.5", 0.5),
      Float("1.5e+3", 1500),
      Float("1.5E-3", 0.0015),
      Float("1e+3", 1000),
      Float("1_0.5", 10.5),
      Float("1.0", 1),
      Float("1e-400", 0),
      Float("123456789.123456789", 123456789.123456789),
      Text("1e3"),
      Text("1E3"),
      Text("1.5e3"),
      Text("1."),
      Text("1.e+3"),
      Text("1e+"),
      Text("1e+x"),
      Text("1.5.3"),
      Text("--1"),
      Text("+-1"),
      Text("+"),
      Text("-"),
      Text("1e+400"),
      Text("-1e+400"),
      Text("0x1p3"),
      Text("1,000"),
      Text("1 000"),
      // Timestamps and other digit-led texts stay as written.
      Text("2023-11-11"),
      Text("2023-11-11 12:54:28"),
      Text("2001-12-14t21:59:43.10-05:00"),
      Text("12:30"),
      Text("190:20:30"),
      Text("1.2.3"),
      Text("3rd"),
      Text("0.5h"),
      // Anything else is text.
      Text("hello"),
      Text("Hello world"),
      Text("/pages/abc/"),
      Text("a: b"),
      Text("_1"),
      Text("\xd9\xa3"),
      Text("'yes'"),
      Text("é"),
  };
  for (const Case& c : cases) {
    // Names the text in a failure, since the rows share the same few checks.
    SCOPED_TRACE(std::string(c.text));
    const Resolved r = ResolvePlain(c.text);
    // Must stop the test on a mismatch: the kind says which union member was set, and the checks
    // below read that member. The rows after a wrong kind are therefore not run.
    ASSERT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind));
    EXPECT_EQ(r.mergeKey, c.mergeKey);
    // By now the expected and actual kinds agree, so switching on either picks the member that was
    // written.
    switch (c.kind) {
      case Kind::kBool:
        EXPECT_EQ(r.boolean, c.b);
        break;
      case Kind::kInt:
        EXPECT_EQ(r.integer, c.i);
        break;
      case Kind::kUint64:
        EXPECT_EQ(r.unsignedInteger, c.u);
        break;
      case Kind::kFloat:
        // Exact equality is meant, as a decimal text has to give the nearest double. It passes for
        // zeros of either sign and would fail for NaN, which is why those are tested separately.
        EXPECT_EQ(r.floating, c.f);
        break;
      // Nulls and texts carry no value to compare.
      default:
        break;
    }
  }
}

TEST(ResolvePlainTest, NotANumber) {
  // NaN differs from itself, so these words can't go through the table's equality check.
  for (const std::string_view text : {".nan", ".NaN", ".NAN"}) {
    const Resolved r = ResolvePlain(text);
    ASSERT_EQ(r.kind, Kind::kFloat) << text;
    EXPECT_TRUE(std::isnan(r.floating)) << text;
  }
}

TEST(ResolvePlainTest, NegativeZeroAndSubnormals) {
  // The period keeps this from being an integer; "-0" is the integer 0 and has no sign to keep.
  Resolved r = ResolvePlain("-0.0");
  ASSERT_EQ(r.kind, Kind::kFloat);
  // -0.0 == 0.0 holds, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(r.floating));
  // The exponent's minus satisfies the shape, and the result must be the smallest subnormal and
  // not zero.
  r = ResolvePlain("5e-324");
  ASSERT_EQ(r.kind, Kind::kFloat);
  EXPECT_EQ(r.floating, std::numeric_limits<double>::denorm_min());
}

TEST(ResolvePlainTest, LongUnderscoredNumbers) {
  std::string text = "1";
  // Builds "1_0_0" and so on: 301 digits once the underscores are gone. That overflows the integer
  // reading, while a plain run of digits still fits the float shape.
  for (int i = 0; i < 300; ++i) text += "_0";
  const Resolved r = ResolvePlain(text);
  ASSERT_EQ(r.kind, Kind::kFloat);
  // Digits written out in full must give the very double that the short literal does.
  EXPECT_EQ(r.floating, 1e300);
}

}  // namespace
}  // namespace metadata
