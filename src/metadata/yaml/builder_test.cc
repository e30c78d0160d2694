// The value tree: anchors, aliases, merge keys, key conversion, type errors
// and the limits, through the libyaml reader and through the builder API
// (events) that the simple reader uses too.
#include "metadata/yaml/builder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "metadata/yaml/print.h"
#include "support/reader_comparison.h"

namespace metadata {
namespace {

struct Decoded {
  Mapping mapping;
  std::string error;  // empty when none
};

// The mapping is returned even when there is an error, so tests can check what was stored beside
// it.
Decoded Decode(std::string_view yaml) {
  Decoded out;
  const auto result = compare::BuildWithLibyaml(yaml, out.mapping);
  if (!result) out.error = result.error().message;
  return out;
}

// The root mapping as "key=printed value" lines in entry order.
std::string Dump(const Mapping& mapping) {
  std::string out;
  for (const Mapping::Entry& entry : mapping.entries()) {
    out += entry.key;
    out += '=';
    out += PrintValue(entry.value, 1000);
    out += '\n';
  }
  return out;
}

// Events as a reader would give them.
Event EventAt(EventKind kind, std::uint32_t line) {
  // For start and end events, which here need neither a text nor an anchor.
  return Event{kind, Style::kPlain, line, {}, {}};
}
// A plain scalar goes through resolution, so "0x10" becomes the integer 16.
bool Plain(TreeBuilder& builder, std::string_view text, std::uint32_t line) {
  return builder.Add(Event{EventKind::kScalar, Style::kPlain, line, text, {}});
}
// Stands for a quoted scalar: the builder takes it as text without resolving it.
bool Text(TreeBuilder& builder, std::string_view text, std::uint32_t line) {
  return builder.Add(Event{EventKind::kScalar, Style::kText, line, text, {}});
}

// For input that must decode cleanly. It uses EXPECT_EQ because the ASSERT macros only work in
// functions that return void.
std::string DumpOf(std::string_view yaml) {
  const Decoded d = Decode(yaml);
  EXPECT_EQ(d.error, "") << yaml;
  return Dump(d.mapping);
}

// Root keys keep their spelling: 0x10 is not turned into 16 and 1.50 keeps its zero. Quotes and
// escapes are gone, so "e\tf" holds a real tab.
TEST(TreeBuilderTest, RootKeysAreTextsAsWritten) {
  EXPECT_EQ(
      DumpOf("1: a\ntrue: b\n0x10: c\n'q': d\n\"e\\tf\": g\n~: h\n1.50: i\n"),
      "1=a\ntrue=b\n0x10=c\nq=d\ne\tf=g\n=h\n1.50=i\n");
  // A null key, written any way, is the empty text; the later entry wins.
  EXPECT_EQ(DumpOf("~: a\nnull: b\n? \n: c\n"), "=c\n");
  // Different texts are different keys, whatever they resolve to.
  EXPECT_EQ(DumpOf("1: a\n0x1: b\n'1': c\n"), "1=c\n0x1=b\n");
}

TEST(TreeBuilderTest, RepeatedKeyLaterWinsInItsFirstPlace) {
  EXPECT_EQ(DumpOf("a: 1\nb: 2\na: 3\n"), "a=3\nb=2\n");
  // The 5000 lines go round 50 keys a hundred times. The last round starts at 4950, so k0 ends
  // with 4950 and k49 with 4999, and k0 is still the first entry.
  std::string yaml;
  for (int i = 0; i < 5000; ++i) {
    yaml += "k" + std::to_string(i % 50) + ": " + std::to_string(i) + "\n";
  }
  const Decoded d = Decode(yaml);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.mapping.size(), 50u);
  EXPECT_EQ(d.mapping.entries()[0].key, "k0");
  EXPECT_EQ(d.mapping.Find("k0")->integer(), 4950);
  EXPECT_EQ(d.mapping.Find("k49")->integer(), 4999);
}

// Looks up keys among far more entries than real front matter has. The extra key7 line replaces
// the eighth entry, so the count stays at 20000.
TEST(TreeBuilderTest, ManyKeys) {
  std::string yaml;
  for (int i = 0; i < 20000; ++i) yaml += "key" + std::to_string(i) + ": v\n";
  yaml += "key7: last\n";
  const Decoded d = Decode(yaml);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.mapping.size(), 20000u);
  EXPECT_EQ(d.mapping.Find("key7")->text(), "last");
  EXPECT_EQ(d.mapping.Find("key19999")->text(), "v");
}

TEST(TreeBuilderTest, ScalarKindsAndStyles) {
  const Decoded d = Decode(
      "a: 12\nb: '12'\nc: \"yes\"\nd: |\n  x\n  y\ne: >\n  x\n  y\nf: 1.5\n"
      "g: !!str 12\nh: ! 12\ni: !!int '12'\nj: !!float 2\nk: !local 12\n"
      "l: 2023-11-11 12:54:28\nm: plain\n  folded\n");
  ASSERT_EQ(d.error, "");
  auto kind = [&](std::string_view key) { return d.mapping.Find(key)->kind(); };
  auto text = [&](std::string_view key) { return d.mapping.Find(key)->text(); };
  EXPECT_EQ(kind("a"), Kind::kInt);
  EXPECT_EQ(d.mapping.Find("a")->integer(), 12);
  EXPECT_EQ(kind("b"), Kind::kText);
  // A plain yes would be a boolean; the quotes keep it text.
  EXPECT_EQ(kind("c"), Kind::kText);
  EXPECT_EQ(text("c"), "yes");
  EXPECT_EQ(text("d"), "x\ny\n");
  EXPECT_EQ(text("e"), "x y\n");
  EXPECT_EQ(kind("f"), Kind::kFloat);
  // Both !!str and the bare ! turn off resolution, so 12 stays text.
  EXPECT_EQ(kind("g"), Kind::kText);
  EXPECT_EQ(kind("h"), Kind::kText);
  // The reverse case: the !!int tag makes an integer of a quoted scalar, which would otherwise be
  // text.
  EXPECT_EQ(kind("i"), Kind::kInt);
  EXPECT_EQ(kind("j"), Kind::kFloat);
  // The text 2 alone reads as an integer, so this shows the conversion to a float.
  EXPECT_EQ(d.mapping.Find("j")->floating(), 2.0);
  // A local tag that has no meaning here leaves the scalar as text, with its spelling intact.
  EXPECT_EQ(kind("k"), Kind::kText);
  EXPECT_EQ(text("k"), "12");
  // There is no date kind: a timestamp stays the text that was written.
  EXPECT_EQ(kind("l"), Kind::kText);
  EXPECT_EQ(text("l"), "2023-11-11 12:54:28");
  EXPECT_EQ(text("m"), "plain folded");
}

TEST(TreeBuilderTest, ExplicitTagThatDoesNotFitFails) {
  Decoded d = Decode("\na: 1\nb: !!int abc\n");
  EXPECT_EQ(d.error, "yaml: line 3: cannot decode !!str `abc` as a !!int");
  EXPECT_TRUE(d.mapping.empty());
  // The quoted text has more than ten bytes, so the message shows the first seven, "a very " with
  // its space, and three dots.
  d = Decode("\nb: !!bool 'a very long text'\n");
  EXPECT_EQ(d.error,
            "yaml: line 2: cannot decode !!str `a very ...` as a !!bool");
  // The message names the kind the text resolves to, here !!int for a plain 0, and not always
  // !!str.
  d = Decode("\nb: !!null 0\n");
  EXPECT_EQ(d.error, "yaml: line 2: cannot decode !!int `0` as a !!null");
}

TEST(TreeBuilderTest, AliasesShareTheAnchoredNode) {
  const Decoded d = Decode("a: &x [1, 2]\nb: *x\nc: &s text\nd: *s\n");
  ASSERT_EQ(d.error, "");
  const Value* a = d.mapping.Find("a");
  const Value* b = d.mapping.Find("b");
  ASSERT_EQ(b->kind(), Kind::kSequence);
  // The addresses are compared, not the contents: b must be the very node of a. For the scalars
  // below, both texts must start at the same byte in the arena.
  EXPECT_EQ(&a->sequence(), &b->sequence());
  EXPECT_EQ(d.mapping.Find("c")->text().data(),
            d.mapping.Find("d")->text().data());
}

// An anchor on a key can be used as a value and the other way round. The anchored 0x10 shows both
// sides of one value: as a root key it is the written text, as the value of b it prints as 16.
TEST(TreeBuilderTest, AnchorsAndAliasesInKeys) {
  EXPECT_EQ(DumpOf("a: &k key\n*k : v\n? &n 0x10\n: w\nb: *n\n"),
            "a=key\nkey=v\n0x10=w\nb=16\n");
}

// Defining x again affects only the aliases after it, so b keeps 1 while d gets 2.
TEST(TreeBuilderTest, AnAliasRefersToTheLatestAnchor) {
  EXPECT_EQ(DumpOf("a: &x 1\nb: *x\nc: &x 2\nd: *x\n"), "a=1\nb=1\nc=2\nd=2\n");
  // The inner &x is the later anchor even though the outer node ends later.
  EXPECT_EQ(DumpOf("a: &x [&x in, *x]\nb: *x\n"), "a=[in, in]\nb=in\n");
}

TEST(TreeBuilderTest, AliasFailures) {
  Decoded d = Decode("\na: 1\nb: *nope\n");
  EXPECT_EQ(d.error, "yaml: line 3: unknown anchor 'nope' referenced");
  EXPECT_TRUE(d.mapping.empty());
  // The alias sits one level further down, in a list inside the anchored mapping. The anchor is
  // pending until that mapping ends, so depth makes no difference.
  d = Decode("\na: &x {b: [*x]}\n");
  EXPECT_EQ(d.error, "yaml: line 2: anchor 'x' value contains itself");
  EXPECT_TRUE(d.mapping.empty());
}

TEST(TreeBuilderTest, AliasBombCostsNothing) {
  std::string yaml = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Each letter from b to z is a list of nine aliases to the letter before it. The tree holds nine
  // shared references per level, so building stays small.
  for (char c = 'b'; c <= 'z'; ++c) {
    const char p = static_cast<char>(c - 1);
    yaml += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 9; ++i) yaml += std::string(i ? ", *" : "*") + p;
    yaml += "]\n";
  }
  // 9^26 nodes if expanded.
  const Decoded d = Decode(yaml);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.mapping.size(), 26u);
  const std::string printed = PrintValue(*d.mapping.Find("z"));
  // The printer has to stop at its limit as well, and the three extra bytes are the dots that mark
  // the cut. The 26 opening brackets are the levels from z down to a.
  EXPECT_EQ(printed.size(), kFlowLimit + 3);
  EXPECT_TRUE(printed.starts_with("[[[[[[[[[[[[[[[[[[[[[[[[[[lol, lol"));
}

// The first two cases print the same but take different paths. With x: 2 first, the merge finds x
// present and leaves it. With the merge first, x=1 is stored and the explicit key then replaces
// the value in place. In both, only z comes from b.
TEST(TreeBuilderTest, ExplicitKeysWinOverMergedOnes) {
  EXPECT_EQ(DumpOf("b: &b {x: 1, z: 1}\nx: 2\n<<: *b\n"),
            "b={x: 1, z: 1}\nx=2\nz=1\n");
  EXPECT_EQ(DumpOf("b: &b {x: 1, z: 1}\n<<: *b\nx: 2\n"),
            "b={x: 1, z: 1}\nx=2\nz=1\n");
  EXPECT_EQ(DumpOf("<<: {x: 1}\nx: 2\nx: 3\n"), "x=3\n");
}

TEST(TreeBuilderTest, EarlierMergedMappingWins) {
  EXPECT_EQ(DumpOf("p: &p {x: 1}\nq: &q {x: 2, w: 2}\n<<: [*p, *q]\n"),
            "p={x: 1}\nq={x: 2, w: 2}\nx=1\nw=2\n");
  // A merged mapping's own merges count before later siblings.
  EXPECT_EQ(
      DumpOf("p: &p {x: 1}\nq: &q {<<: *p, w: 2}\nr: &r {x: 3, w: 3, t: 3}\n"
             "<<: [*q, *r]\n"),
      "p={x: 1}\nq={w: 2, x: 1}\nr={x: 3, w: 3, t: 3}\nw=2\nx=1\nt=3\n");
  // Two merge keys: the first one's mappings come first.
  EXPECT_EQ(DumpOf("<<: {x: 1}\n<<: {x: 2, w: 2}\n"), "x=1\nw=2\n");
}

// Inside m the keys print as resolved values, 16 and null. When the root merges m, it takes the
// same keys by their written text, so 0x10 comes back and ~ becomes the empty key.
TEST(TreeBuilderTest, MergedKeysAreTextsAsWrittenInTheMergedMapping) {
  EXPECT_EQ(DumpOf("m: &m {0x10: a, ~: b, true: c}\n<<: *m\n"),
            "m={16: a, null: b, true: c}\n0x10=a\n=b\ntrue=c\n");
}

// In a nested mapping the merge stays a reference: v has one entry of its own and one pointer to
// the node of base. PrintValue brings the two together, own entries first, so b: 3 hides the
// merged b: 2.
TEST(TreeBuilderTest, MergeInNestedMappings) {
  const Decoded d = Decode(
      "base: &base {a: 1, b: 2}\n"
      "v: {<<: *base, b: 3}\n"
      "seq: &s [{c: 4}, {a: 5}]\n"
      "w:\n  <<: *s\n  d: 6\n");
  ASSERT_EQ(d.error, "");
  const MappingNode& v = d.mapping.Find("v")->mapping();
  ASSERT_EQ(v.entries.size(), 1u);
  EXPECT_EQ(v.entries[0].key.text(), "b");
  ASSERT_EQ(v.merges.size(), 1u);
  EXPECT_EQ(v.merges[0], &d.mapping.Find("base")->mapping());
  EXPECT_EQ(PrintValue(*d.mapping.Find("v")), "{b: 3, a: 1}");
  // An alias to a sequence of mappings merges them all.
  EXPECT_EQ(PrintValue(*d.mapping.Find("w")), "{d: 6, c: 4, a: 5}");
}

// Only a plain "<<" in a key position merges. Quoted, as a value or inside a list it is the text
// itself.
TEST(TreeBuilderTest, QuotedMergeKeyIsAnOrdinaryKey) {
  EXPECT_EQ(DumpOf("'<<': {x: 1}\n"), "<<={x: 1}\n");
  EXPECT_EQ(DumpOf("a: <<\n"), "a=<<\n");
  EXPECT_EQ(DumpOf("a: [<<]\n"), "a=[<<]\n");
}

TEST(TreeBuilderTest, MergeValueMustBeMappings) {
  const std::string_view cases[][2] = {
      {"\na: 1\n<<: 1\n", "yaml: line 3: "},
      {"\n<<:\n", "yaml: line 2: "},
      {"\n<<: text\n", "yaml: line 2: "},
      {"\n<<: [{a: 1}, x]\n", "yaml: line 2: "},
      {"\n<<:\n  - {a: 1}\n  - [b]\n", "yaml: line 4: "},
      {"\ns: &s [1]\n<<: *s\n", "yaml: line 2: "},
      {"\nv:\n  x: 1\n  <<: [a]\n", "yaml: line 4: "},
      {"\nv: {<<: 5}\n", "yaml: line 2: "},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c[0]);
    EXPECT_EQ(d.error, std::string(c[1]) +
                           "map merge requires a mapping or a sequence of "
                           "mappings as the value")
        << c[0];
    EXPECT_TRUE(d.mapping.empty());
  }
  // An empty sequence or mapping is a valid merge value that adds nothing.
  EXPECT_EQ(DumpOf("<<: []\na: 1\n"), "a=1\n");
  EXPECT_EQ(DumpOf("<<: {}\n"), "");
}

TEST(TreeBuilderTest, MergeChainStaysLinear) {
  // Forty mappings, each merging the previous one twice: 2^40 paths.
  std::string yaml = "m0: &m0 {k0: 0}\n";
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i);
    const std::string p = std::to_string(i - 1);
    yaml += "m" + n + ": &m" + n + " {<<: [*m" + p + ", *m" + p + "], k" + n +
            ": " + n + "}\n";
  }
  yaml += "<<: [*m40, *m40]\n";
  const Decoded d = Decode(yaml);
  ASSERT_EQ(d.error, "");
  // The root has m0 to m40 as its own keys and gains k0 to k40 by merging, 41 of each.
  EXPECT_EQ(d.mapping.size(), 41u + 41u);
  EXPECT_EQ(d.mapping.Find("k0")->integer(), 0);
  EXPECT_EQ(d.mapping.Find("k40")->integer(), 40);
  // The high limit keeps the output whole, so its end can be checked. The order follows the chain
  // from the nearest mapping to the farthest.
  const std::string printed = PrintValue(*d.mapping.Find("m40"), 100000);
  EXPECT_TRUE(printed.starts_with("{k40: 40, k39: 39, k38: 38")) << printed;
  EXPECT_TRUE(printed.ends_with("k1: 1, k0: 0}")) << printed;
}

// Nested keys are compared by value: 0x1 replaces 1 and null replaces ~, each in its first place.
// Collections are allowed as keys here, unlike in the root. The two NaN keys are not equal to each
// other, so both stay.
TEST(TreeBuilderTest, NestedMappingsKeepAnyKeyOnce) {
  const Decoded d = Decode(
      "v: {1: a, 0x1: b, [x]: c, {w: z}: d, ~: e, null: f, .nan: g, .NaN: "
      "h}\n");
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(PrintValue(*d.mapping.Find("v")),
            "{1: b, [x]: c, {w: z}: d, null: f, NaN: g, NaN: h}");
  std::string many = "v: {";
  for (int i = 0; i < 3000; ++i) {
    many += "k" + std::to_string(i % 40) + ": " + std::to_string(i) + ", ";
  }
  many += "end: 0}\n";
  const Decoded m = Decode(many);
  ASSERT_EQ(m.error, "");
  // The forty repeated keys and the final "end" make 41 entries.
  EXPECT_EQ(m.mapping.Find("v")->mapping().entries.size(), 41u);
}

TEST(TreeBuilderTest, TypeErrorsAreCollectedAndOtherEntriesStored) {
  const Decoded d = Decode(
      "\n"
      "title: a\n"
      "[x, y]: 1\n"
      "? {a: b}\n"
      ": 2\n"
      "m: &m {[z]: 3, ok: 4}\n"
      "<<: *m\n"
      "date: d\n");
  EXPECT_EQ(d.error,
            "yaml: unmarshal errors:\n"
            "  line 3: cannot unmarshal !!seq into string\n"
            "  line 4: cannot unmarshal !!map into string\n"
            "  line 6: cannot unmarshal !!seq into string");
  EXPECT_EQ(Dump(d.mapping), "title=a\nm={[z]: 3, ok: 4}\nok=4\ndate=d\n");
}

TEST(TreeBuilderTest, RootThatIsNotAMapping) {
  // The two numbers show where values are cut: ten bytes are printed whole, while eleven become
  // the first seven and three dots. The last case has twelve bytes, so its cut falls in the middle
  // of the fourth character.
  const std::string_view cases[][2] = {
      {"\nfoo\n",
       "line 2: cannot unmarshal !!str `foo` into the front matter's mapping"},
      {"\n12345678901\n",
       "line 2: cannot unmarshal !!int `1234567...` into "
       "the front matter's mapping"},
      {"\n1234567890\n",
       "line 2: cannot unmarshal !!int `1234567890` into "
       "the front matter's mapping"},
      {"\n\n'yes'\n",
       "line 3: cannot unmarshal !!str `yes` into the front matter's mapping"},
      {"\nyes\n",
       "line 2: cannot unmarshal !!bool `yes` into the front matter's mapping"},
      {"\n1.5\n",
       "line 2: cannot unmarshal !!float `1.5` into the front matter's "
       "mapping"},
      {"\n- a\n- b\n",
       "line 2: cannot unmarshal !!seq into the front matter's mapping"},
      {"\n[a, b]\n",
       "line 2: cannot unmarshal !!seq into the front matter's mapping"},
      // Cut by bytes, not characters: "é" is two bytes.
      {"\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n",
       "line 2: cannot unmarshal !!str `\xC3\xA9\xC3\xA9\xC3\xA9\xC3...` into "
       "the front matter's mapping"},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c[0]);
    EXPECT_EQ(d.error, "yaml: unmarshal errors:\n  " + std::string(c[1]))
        << c[0];
    EXPECT_TRUE(d.mapping.empty());
  }
  // A null root, an empty source and one with only comments are all no error and give an empty
  // mapping.
  for (const std::string_view yaml :
       {"\n~\n", "\nnull\n", "", "\n", "\n# only\n  \n"}) {
    const Decoded d = Decode(yaml);
    EXPECT_EQ(d.error, "") << yaml;
    EXPECT_TRUE(d.mapping.empty());
  }
}

// The unclosed bracket after the end marker would be a syntax error if reading went on.
TEST(TreeBuilderTest, OnlyTheFirstDocumentIsRead) {
  EXPECT_EQ(DumpOf("a: 1\n...\n[unclosed\n"), "a=1\n");
}

TEST(TreeBuilderTest, DeepNestingFailsClearly) {
  // Two limits apply. Flow collections stop at 64 levels, long before the builder's kMaxDepth of
  // 1000, which only block nesting can reach.
  const std::string flow =
      "\nv: " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  Decoded d = Decode(flow);
  EXPECT_EQ(d.error,
            "yaml: line 2: flow collections nested deeper than 64 levels");
  EXPECT_TRUE(d.mapping.empty());

  std::string flowMaps = "\nv: ";
  for (int i = 0; i < 100000; ++i) flowMaps += "{a: ";
  flowMaps += std::string(100000, '}');
  d = Decode(flowMaps);
  EXPECT_EQ(d.error,
            "yaml: line 2: flow collections nested deeper than 64 levels");

  // A block sequence on the root, so the levels are all sequences and the builder's own limit
  // answers.
  std::string block = "\n";
  for (int i = 0; i < 100000; ++i) block += "- ";
  block += "x\n";
  d = Decode(block);
  EXPECT_EQ(d.error, "yaml: line 2: nesting deeper than 1000 levels");

  // The limits themselves are fine: the root mapping and 999 levels below
  // it, and 64 flow collections, also inside block nesting.
  std::string atLimit = "v:\n";
  for (int i = 0; i < 999; ++i) atLimit += "- ";
  atLimit += "x\n";
  d = Decode(atLimit);
  EXPECT_EQ(d.error, "");
  d = Decode("v: " + std::string(64, '[') + std::string(64, ']') + "\n");
  EXPECT_EQ(d.error, "");
  // Three block levels and the root mapping do not count towards the 64 flow levels. The second
  // entry reaches 64 again, so the count must have gone back down after the first one closed.
  d = Decode("v:\n- - - " + std::string(64, '[') + std::string(64, ']') +
             "\nw: " + std::string(64, '{') + std::string(64, '}') + "\n");
  EXPECT_EQ(d.error, "");
  d = Decode("v: " + std::string(65, '[') + std::string(65, ']') + "\n");
  EXPECT_EQ(d.error,
            "yaml: line 1: flow collections nested deeper than 64 levels");
}

TEST(TreeBuilderTest, TheBuilderApiWithoutLibyaml) {
  // The events a reader of simple front matter gives for
  //   title: Hello
  //   count: 0x10
  //   tags: [a, b]
  //   'quoted': yes
  TreeBuilder builder(64);
  EXPECT_TRUE(builder.Add(EventAt(EventKind::kStartMapping, 2)));
  EXPECT_TRUE(Plain(builder, "title", 2));
  EXPECT_TRUE(Plain(builder, "Hello", 2));
  EXPECT_TRUE(Plain(builder, "count", 3));
  EXPECT_TRUE(Plain(builder, "0x10", 3));
  EXPECT_TRUE(Plain(builder, "tags", 4));
  EXPECT_TRUE(builder.Add(EventAt(EventKind::kStartSequence, 4)));
  EXPECT_TRUE(Plain(builder, "a", 4));
  EXPECT_TRUE(Plain(builder, "b", 4));
  // An end event needs no line, because the builder takes the collection's line from its start
  // event.
  EXPECT_TRUE(builder.Add(EventAt(EventKind::kEnd, 0)));
  EXPECT_TRUE(Text(builder, "quoted", 5));
  EXPECT_TRUE(Plain(builder, "yes", 5));
  EXPECT_TRUE(builder.Add(EventAt(EventKind::kEnd, 0)));
  Mapping mapping;
  ASSERT_TRUE(builder.Finish(mapping).has_value());
  EXPECT_EQ(Dump(mapping), "title=Hello\ncount=16\ntags=[a, b]\nquoted=true\n");
  // The same document through libyaml must give the same entries, whichever reader made the
  // events.
  EXPECT_EQ(
      Dump(mapping),
      DumpOf("\ntitle: Hello\ncount: 0x10\ntags: [a, b]\n'quoted': yes\n"));
}

TEST(TreeBuilderTest, BuilderDepthLimitWithoutRecursion) {
  TreeBuilder builder(0);
  std::size_t accepted = 0;
  // Far more starts than the limit allows. Add returns true 1000 times and false for the next one,
  // where the loop stops; none of the collections is ever closed.
  for (int i = 0; i < 100000; ++i) {
    if (!builder.Add(EventAt(EventKind::kStartSequence, 1))) break;
    ++accepted;
  }
  EXPECT_EQ(accepted, TreeBuilder::kMaxDepth);
  Mapping mapping;
  const auto result = builder.Finish(mapping);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "yaml: line 1: nesting deeper than 1000 levels");
}

TEST(TreeBuilderTest, FailureKeepsTheMappingAsItWas) {
  TreeBuilder builder(0);
  EXPECT_TRUE(builder.Add(EventAt(EventKind::kStartMapping, 1)));
  EXPECT_TRUE(Plain(builder, "a", 1));
  // A failure from the reader in the middle of a mapping. The frame is still open at Finish, but
  // the message given first is kept over the one about an open collection.
  builder.Fail(Error{"yaml: line 2: boom"});
  EXPECT_FALSE(Plain(builder, "b", 2));
  Mapping mapping;
  const auto result = builder.Finish(mapping);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "yaml: line 2: boom");
  EXPECT_TRUE(mapping.empty());

  // Here nothing has failed before Finish, so the open mapping itself is the failure.
  TreeBuilder unfinished(0);
  EXPECT_TRUE(unfinished.Add(EventAt(EventKind::kStartMapping, 1)));
  EXPECT_FALSE(unfinished.Finish(mapping).has_value());
}

TEST(TreeBuilderTest, DecodingIntoAFilledMappingAddsToIt) {
  Mapping mapping;
  // Each call decodes into the same mapping, so the second one meets entries whose nodes lie in
  // the first call's arena.
  ASSERT_TRUE(compare::BuildWithLibyaml("a: 1\nb: [x]\n", mapping));
  ASSERT_TRUE(compare::BuildWithLibyaml("b: 2\nc: 3\n", mapping));
  EXPECT_EQ(Dump(mapping), "a=1\nb=2\nc=3\n");
  const Mapping copy = mapping;  // copies share the nodes
  // After this only the copy holds the arenas. The text of a comes from the first decode, so
  // printing it shows that the second arena keeps the first alive.
  mapping = Mapping();
  EXPECT_EQ(Dump(copy), "a=1\nb=2\nc=3\n");
}

}  // namespace
}  // namespace metadata
