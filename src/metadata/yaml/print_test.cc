/*
 * Checks the text that values print as: single floats go straight to AppendFloat, whole values
 * through PrintValue. PrintOf carries a short YAML document through the libyaml reader, picks one
 * value from the root and prints it, so the PrintValue tests also depend on how scalars resolve
 * and how aliases and merges are stored. The last two tests use small documents that stand for
 * enormous trees, where the cost of printing must follow the limit or the number of distinct
 * nodes, not the expanded size.
 */
#include "metadata/yaml/print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "support/reader_comparison.h"

namespace metadata {
namespace {

// Starts from an empty string because AppendFloat adds to what is there.
std::string Float(double d) {
  std::string out;
  AppendFloat(out, d);
  return out;
}

TEST(AppendFloatTest, ShortestRoundTripInGoLayout) {
  struct Case {
    double value;
    std::string_view text;
  };
  // The rows pin both switches of notation: 999999 stays plain while 1e6 takes an exponent, and
  // 0.0001 stays plain while 0.00001 becomes "1e-05". Exponents carry a sign and at least two
  // digits. The digits are the fewest that read back to the same double, so the smallest subnormal
  // is "5e-324" and 2^63 needs just 16 digits.
  const Case cases[] = {
      {100000, "100000"},
      {1e6, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {123456.7, "123456.7"},
      {999999, "999999"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1e-05"},
      {1.5, "1.5"},
      {1.0, "1"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-1.5, "-1.5"},
      {-1e6, "-1e+06"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1.0 / 3, "0.3333333333333333"},
      {2.5e-5, "2.5e-05"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {1e-100, "1e-100"},
      {123.456, "123.456"},
      {12345.678, "12345.678"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {9223372036854775808.0, "9.223372036854776e+18"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    // Comparing text tells "-0" from "0", which comparing the doubles would not, and lets NaN be
    // checked like the rest.
    EXPECT_EQ(Float(c.value), c.text) << c.text;
  }
}

// The printed form of the value of the root mapping's key "v" in `yaml`.
std::string PrintOf(std::string_view yaml, std::size_t limit = kFlowLimit) {
  // Must live until PrintValue returns, since Find hands back a pointer into this mapping.
  Mapping mapping;
  const auto result = compare::BuildWithLibyaml(yaml, mapping);
  // The message is evaluated only when the check fails, so error() isn't read on a good result. A
  // failure doesn't stop the function; it goes on with what the mapping holds.
  EXPECT_TRUE(result.has_value()) << result.error().message;
  const Value* v = mapping.Find("v");
  if (v == nullptr) return "<none>";
  return PrintValue(*v, limit);
}

TEST(PrintValueTest, Scalars) {
  // The resolved value is printed, not the text as written: 0x1F gives 31 and Off gives false.
  EXPECT_EQ(PrintOf("v: 2023"), "2023");
  EXPECT_EQ(PrintOf("v: 0x1F"), "31");
  EXPECT_EQ(PrintOf("v: 18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(PrintOf("v: -5"), "-5");
  EXPECT_EQ(PrintOf("v: yes"), "true");
  EXPECT_EQ(PrintOf("v: Off"), "false");
  EXPECT_EQ(PrintOf("v: 1.5"), "1.5");
  EXPECT_EQ(PrintOf("v: 1e+6"), "1e+06");
  // 8 is no octal digit, so this resolves to the float 8, which prints without a fraction.
  EXPECT_EQ(PrintOf("v: 08"), "8");
  EXPECT_EQ(PrintOf("v: -.inf"), "-Inf");
  EXPECT_EQ(PrintOf("v: .NaN"), "NaN");
  EXPECT_EQ(PrintOf("v: ~"), "null");
  EXPECT_EQ(PrintOf("v: text"), "text");
}

TEST(PrintValueTest, FlowStyle) {
  EXPECT_EQ(PrintOf("v: [a, b]"), "[a, b]");
  EXPECT_EQ(PrintOf("v: {a: 1}"), "{a: 1}");
  EXPECT_EQ(PrintOf("v: []"), "[]");
  EXPECT_EQ(PrintOf("v: {}"), "{}");
  // Block collections print in the same one-line flow form as flow ones, at whatever depth they
  // stand.
  EXPECT_EQ(PrintOf("v:\n  - a\n  - [1, 2.5, true, ~]\n  - {x: w, 2: [z]}\n"),
            "[a, [1, 2.5, true, null], {x: w, 2: [z]}]");
  EXPECT_EQ(PrintOf("v: {[a, b]: {c: d}}"), "{[a, b]: {c: d}}");
  // A repeated key keeps its first place but takes the later value, so a stays ahead of b and
  // holds 3.
  EXPECT_EQ(PrintOf("v:\n  a: 1\n  b: 2\n  a: 3\n"), "{a: 3, b: 2}");
  // 1 and 0x1 are the same integer key, so b replaces a. The quoted '1' is a text and stays a
  // separate key, though both print as 1.
  EXPECT_EQ(PrintOf("v: {1: a, 0x1: b, '1': c}"), "{1: b, 1: c}");
  // Keys print as the values they resolved to, like any value.
  EXPECT_EQ(PrintOf("v: {y: 1, 0x10: 2}"), "{true: 1, 16: 2}");
}

TEST(PrintValueTest, MergedMappings) {
  // Own entries come first, in the order written, then the merged keys not yet printed: the q: 2
  // of b is hidden by q: 3.
  EXPECT_EQ(PrintOf("b: &b {x: 1, q: 2}\nv: {<<: *b, q: 3, z: 4}"),
            "{q: 3, z: 4, x: 1}");
  // Both sources give x; the earlier one in the list wins.
  EXPECT_EQ(PrintOf("a: &a {x: 1}\nb: &b {x: 2, q: 2}\nv: {<<: [*a, *b]}"),
            "{x: 1, q: 2}");
  // The mapping a is reached through b and again directly, yet its x prints once, after b's own q.
  EXPECT_EQ(
      PrintOf("a: &a {x: 1}\nb: &b {<<: *a, q: 2}\nv: {<<: [*b, *a], z: 3}"),
      "{z: 3, q: 2, x: 1}");
}

TEST(PrintValueTest, CutAfterTheLimit) {
  // The limit counts bytes before the dots: "[aaaa, bbb" is 10. The full text of the next case is
  // exactly 12 bytes and stays whole, while a limit of 11 loses just the closing bracket.
  EXPECT_EQ(PrintOf("v: [aaaa, bbbb, cccc]", 10), "[aaaa, bbb...");
  EXPECT_EQ(PrintOf("v: [aaaa, bbbb]", 12), "[aaaa, bbbb]");
  EXPECT_EQ(PrintOf("v: [aaaa, bbbb]", 11), "[aaaa, bbbb...");
  // Never half a UTF-8 character: "é" is two bytes.
  EXPECT_EQ(PrintOf("v: [\xC3\xA9\xC3\xA9]", 2), "[...");
  // The bracket and one two-byte character fill the 3 bytes exactly.
  EXPECT_EQ(PrintOf("v: [\xC3\xA9\xC3\xA9]", 3), "[\xC3\xA9...");
  // This character takes three bytes, four with the bracket, so the cut falls back to before it.
  EXPECT_EQ(PrintOf("v: [\xE2\x82\xAC]", 3), "[...");
  std::string longList = "v: [";
  for (int i = 0; i < 1000; ++i) longList += "item, ";
  longList += "end]";
  const std::string printed = PrintOf(longList);
  // The text is ASCII, so the cut lands exactly on the limit and the three dots come on top.
  EXPECT_EQ(printed.size(), kFlowLimit + 3);
  EXPECT_TRUE(printed.starts_with("[item, item, "));
  EXPECT_TRUE(printed.ends_with("..."));
}

TEST(PrintValueTest, AliasBombPrintsCheaply) {
  // Each line holds nine aliases of the line before, so v stands for 9^11, about 31 billion,
  // texts. Reading stays small because an alias copies a handle; printing has to stop once the
  // limit is reached instead of building the whole text first.
  const std::string yaml =
      "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n"
      "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
      "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
      "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
      "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d]\n"
      "f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
      "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f]\n"
      "h: &h [*g, *g, *g, *g, *g, *g, *g, *g, *g]\n"
      "i: &i [*h, *h, *h, *h, *h, *h, *h, *h, *h]\n"
      "j: &j [*i, *i, *i, *i, *i, *i, *i, *i, *i]\n"
      "v: [*j, *j, *j, *j, *j, *j, *j, *j, *j]\n";
  const std::string printed = PrintOf(yaml);
  // Eleven brackets open before the first text: v, then j down to a.
  EXPECT_TRUE(printed.starts_with("[[[[[[[[[[[lol, lol, lol")) << printed;
  EXPECT_TRUE(printed.ends_with("...")) << printed;
}

TEST(PrintValueTest, MergeChainPrintsLinearly) {
  // Each mapping merges the previous one twice; all give the same key, so
  // printing must look at every distinct mapping once, not 2^40 times.
  std::string yaml = "m0: &m0 {k: 0}\n";
  // Writes lines such as "m1: &m1 {<<: [*m0, *m0]}", doubling the number of paths to m0 at each
  // step.
  for (int i = 1; i <= 40; ++i) {
    yaml += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: [*m" +
            std::to_string(i - 1) + ", *m" + std::to_string(i - 1) + "]}\n";
  }
  yaml += "v: {<<: [*m40, *m40]}\n";
  // Only m0 has an entry of its own, so the key is found at the far end of the chain.
  EXPECT_EQ(PrintOf(yaml), "{k: 0}");
}

}  // namespace
}  // namespace metadata
