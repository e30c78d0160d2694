// The simple reader: what it must read exactly as the libyaml reader does,
// and what it must leave to that reader.
#include "metadata/yaml/simple_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/reader_comparison.h"

namespace metadata {
namespace {

using compare::Describe;
using compare::Reading;
using compare::ReadLibyaml;
using compare::ReadSimple;

TEST(SimpleReaderTest, ReadsTheCommonShapeAsLibyamlDoes) {
  // Long rows run over several lines; in a table of string_views clang-tidy
  // takes every such row for a missing comma.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  const std::string_view cases[] = {
      "",
      "\n",
      "\n   \n# only a comment\n",
      "\ntitle: a\n",
      "title: a",  // no line break at the end
      "\ntitle: Issue 5\npermalink: /pages/abc/\ndescription: About it\n"
      "date: 2023-11-11 12:54:28\n",
      "\ntitle: 深入理解缓存与索引：性能优化实践\ndescription: "
      "本文记录了缓存的基本用法。我们对比了索引。\n",
      // Block sequences: indented, at column 0, with comments and blanks
      // between entries, and a key right after.
      "\ntags:\n  - 缓存\n  - performance\n\n  # between\n  - 数据库\n"
      "categories:\n- backend\n-   读书笔记\ntitle: t\n",
      "\ntags:\n\n# before the first entry\n    - a\n",
      "\ntags:\n  - 'quoted'\n  - \"double\"\n  - 1\n  - yes\n  - ~\n",
      // Empty values are null, with or without trailing spaces.
      "\ntitle:\npermalink:   \ndate:",
      // Resolution of plain scalars, keys included.
      "\ntitle: 2023\npermalink: 0x1F\ndescription: 1.5\ndate: yes\n",
      "\ntitle: 1e3\npermalink: .5\ndescription: +.inf\ndate: 08\n",
      "\ntitle: 18446744073709551615\ndate: 1_000\n",
      "\n1: a\ntrue: b\n~: c\n1.50: d\nnull: e\n",
      "\ntitle: <<\ndate: ~\n",
      // Quotes: kept as text, with spaces inside, '' for a quote, empty.
      "\ntitle: 'yes'\npermalink: \"2023\"\ndescription: ' a b '\n",
      "\ntitle: 'It''s ''this'''\ndate: ''\npermalink: \"\"\n",
      "\ntitle: 'a \"b\" \\ c # d: e'\ndate: \"it's # : x\"   \n",
      // Plain scalars: trailing spaces dropped; ':' and '#' inside when not
      // followed or preceded by a space; flow and quote characters inside.
      "\ntitle: a b   \npermalink: http://x.org/a#b\ndate: a:b c#d\n",
      "\ntitle: C# & C++ [x] {y}, 'q' \"r\" !t *u &v |w >x %y @z `w`\n",
      "\ntitle: a -b ?c\nkey:value: v\na::: b\n",
      "\nmy key: v\nit's: x\nC#: y\n",
      // Repeated and case-variant keys: the later wins, the exact name wins.
      "\ntitle: a\ntitle: b\nTITLE: c\n",
      "\nTitle: A\ntitle: B\n",
      // Flow sequences of scalars on one line.
      "\ntags: [缓存, performance, 数据库]\ncategories: [backend]\n",
      "\ntags: []\ncategories: [ ]\nkeywords: [ a , b c ,d]  \n",
      "\ntags: ['a b', \"c\", 'it''s', 1, yes, ~, 0x10, <<]\n",
      "\ntags: [it's, a!b, c&d, e*f, g|h, i>j, k-l, m?n, o%p, q@r]\n",
      // Escaped backslashes and quotes in double quotes.
      "\ntitle: \"Tom & Jerry: the \\\"cache\\\"\"\ndate: \"C:\\\\x\\\\\"\n",
      "\ntags: [\"a\\\"b\", \"\\\\\"]\ntitle: \"\\\\\\\"\\\\\"\n",
      // Mappings nested one level in, at any indentation, with comments,
      // blank lines, empty values and repeated keys, then more root keys.
      "\nauthor:\n  name: 编辑部\n  link: https://example.org/about/\n",
      "\nauthor:\n\n # who\n   name:\n   link: 'x'\n   name: y\ntitle: t\n",
      "\na:\n b: [1, 2]\n c:\nd:\n    e: ~\n    1: f\n",
      "\ntitle:\n  a: b\ndescription:\n  - x\n",
      // Collections and scalars that are not texts.
      "\ntitle:\n  - a\n  - b\ndescription: true\n",
      // A key right at the end, at the start of the text's first line.
      "title: x\ndate: y\n",
      // Printable characters beyond ASCII of every length.
      "\ntitle: \xC2\xA0\xC3\xA9 \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 "
      "\xEF\xBF\xBD \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\n",
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  for (const std::string_view text : cases) {
    SCOPED_TRACE(testing::Message() << "front matter: [" << text << "]");
    const Reading simple = ReadSimple(text);
    const Reading libyaml = ReadLibyaml(text);
    EXPECT_TRUE(simple.handled);
    EXPECT_TRUE(simple == libyaml) << Describe(simple, libyaml);
  }
}

TEST(SimpleReaderTest, FeedsKindsTextsAndLines) {
  const Reading got = ReadSimple(
      "\ntitle: 'It''s'\ndate: 2023-11-11 12:54:28\nsticky: 1\n"
      "tags:\n  - a\n  - 2.5\nempty:\n");
  ASSERT_TRUE(got.handled);
  EXPECT_EQ(got.tree,
            "str(title)=str(It's)\n"
            "str(date)=str(2023-11-11 12:54:28)\n"
            "str(sticky)=int:1(1)\n"
            "str(tags)=seq@6[str(a), float:0x1.4p+1(2.5), ]\n"
            "str(empty)=null()\n");
  EXPECT_EQ(got.error, "");
}

TEST(SimpleReaderTest, LeavesEverythingElseToLibyaml) {
  const std::string cases[] = {
      // Characters: tab, CR, other controls, DEL, a byte-order mark, line
      // and paragraph separators, C1 controls (NEL), invalid UTF-8.
      "\ntitle: a\tb\n",
      "\ntitle: a\r\n",
      "\ntitle: a\x01\n",
      "\ntitle: a\x7F\n",
      std::string("\ntitle: a\0b\n", 11),
      "\xEF\xBB\xBFtitle: a\n",
      "\ntitle: a\xEF\xBB\xBF\n",
      "\ntitle: a\xE2\x80\xA8\n",
      "\ntitle: a\xE2\x80\xA9\n",
      "\ntitle: a\xC2\x85\n",
      "\ntitle: a\xC2\x9F\n",
      "\ntitle: a\xC3\n",
      "\ntitle: a\xC0\xAF\n",          // overlong
      "\ntitle: a\xE0\x9F\xBF\n",      // overlong
      "\ntitle: a\xED\xA0\x80\n",      // a surrogate
      "\ntitle: a\xEF\xBF\xBE\n",      // U+FFFE
      "\ntitle: a\xF4\x90\x80\x80\n",  // above U+10FFFF
      "\ntitle: a\xF8\x88\x80\x80\x80\n",
      "\ntitle: a\x80\n",
      // The same on lines that hold no key or value, and at the very end.
      "\n# a\x01\ntitle: a\n",
      "\ntitle: a\n  \t\n",
      "\ntitle: a\n\n  # \xC3\n",
      "\ntags:\n  # \xE2\x80\xA8\n  - a\n",
      "\ntitle: a\n\x7F",
      "\ntitle: abcdefgh\xC3",
      // Not a mapping at column 0.
      "\njust text\n",
      "\n- a\n- b\n",
      "\n  title: a\n",
      "\n~\n",
      "\n'title': a\n",
      "\n\"title\": a\n",
      "\n? title\n: a\n",
      "\n: a\n",
      "\n-title: a\n",
      "\n[a]: b\n",
      "\n{a: b}\n",
      "\n%YAML 1.1\n---\ntitle: a\n",
      "\ntitle: a\n... b: c\n",  // the document ends at "... "
      "\n<<: {a: b}\n",
      "\ntitle : a\n",
      "\ntitle #c: a\n",
      // Indicators starting a value, anchors, aliases, tags, block scalars,
      // flow collections.
      "\ntitle: &a x\n",
      "\ntitle: *a\n",
      "\ntitle: !!str 1\n",
      "\ntitle: |\n  text\n",
      "\ntitle: >\n  text\n",
      "\ntitle: [a, [b]]\n",
      "\ntitle: [a, {b: c}]\n",
      "\ntitle: [a: b]\n",
      "\ntitle: [a:b]\n",
      "\ntitle: [a, , b]\n",
      "\ntitle: [, a]\n",
      "\ntitle: [a, ]\n",
      "\ntitle: [a\n",
      "\ntitle: [a,\n  b]\n",
      "\ntitle: [a] b\n",
      "\ntitle: [a]: b\n",
      "\ntitle: [a #c]\n",
      "\ntitle: [a#c]\n",
      "\ntitle: [-a]\n",
      "\ntitle: [&x a]\n",
      "\ntitle: [\"a\\tb\"]\n",
      "\ntitle: ['a' b]\n",
      "\ntitle: [a] # c\n",
      "\ntags:\n  - [a]\n",
      "\ntitle: {a: b}\n",
      "\ntitle: -1\n",
      "\ntitle: - a\n",
      "\ntitle: ?a\n",
      "\ntitle: :a\n",
      "\ntitle: ,a\n",
      "\ntitle: ]a\n",
      "\ntitle: }a\n",
      "\ntitle: %a\n",
      "\ntitle: @a\n",
      "\ntitle: `a\n",
      "\ntitle: # a comment\n",
      // Plain scalars with ': ' or ' #', or going on over lines.
      "\ntitle: a: b\n",
      "\ntitle: a:\n",
      "\ntitle: a #comment\n",
      "\ntitle: a\n  b\n",
      "\ntitle: a\n - b\n",
      // Quoted scalars with escapes, over lines, or with more after them.
      "\ntitle: \"a\\nb\"\n",
      "\ntitle: \"a\\\"\n",
      "\ntitle: \"a\\\n  b\"\n",
      "\ntitle: \"\\/\"\n",
      "\ntitle: 'a\n  b'\n",
      "\ntitle: \"a\n",
      "\ntitle: 'a' # comment\n",
      "\ntitle: 'a' b\n",
      "\ntitle: 'a': b\n",
      // Nested mappings and sequences that are not of plain entries.
      "\nauthor:\n  name: x\n    first: y\n",
      "\nauthor:\n  name: x\n   link: y\n",
      "\nauthor:\n  name: x\n link: y\n",
      "\nauthor:\n  name:\n  - x\n",
      "\nauthor:\n  name:\n    - x\n",
      "\nauthor:\n  - x\n  name: y\n",
      "\nauthor:\n  name: x\n- y\n",
      "\nauthor:\n  name: x\n  - y\n",
      "\nauthor:\n  name: x\n    y\n",
      "\nauthor:\n  <<: {a: b}\n",
      "\nauthor:\n  ? name\n",
      "\nauthor:\n  'name': x\n",
      "\nauthor:\n  ...: x\n",
      "\nauthor: x\n  name: y\n",
      "\ntags:\n  - a\n  name: y\n",
      "\ntags:\n  - a\n   - b\n",
      "\ntags:\n  - a\n- b\n",
      "\ntags:\n  -\n  - b\n",
      "\ntags:\n  - \n",
      "\ntags:\n  - a: b\n",
      "\ntags:\n  - - a\n",
      "\ntags:\n  - a\n    b\n",
      "\ntags:\n  - a\nx: 1\n  - b\n",
      "\ntitle: x\n- a\n",
      // A key longer than libyaml allows for a simple key.
      "\n" + std::string(2000, 'k') + ": v\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::Message() << "front matter: [" << text << "]");
    const Reading simple = ReadSimple(text);
    EXPECT_FALSE(simple.handled);
    // Declining leaves the builder untouched: it reads as a fresh one.
    const Reading libyaml = ReadLibyaml(text);
    EXPECT_TRUE(simple == libyaml) << Describe(simple, libyaml);
  }
}

// Lines are checked many bytes at a time where there are enough: each
// character, taken or refused, at every place in runs of ASCII and of
// three-byte characters, mid-text and at the text's very end.
TEST(SimpleReaderTest, ChecksEachCharacterWhereverItStands) {
  struct Piece {
    std::string_view bytes;
    bool taken;
  };
  const Piece pieces[] = {
      {"\xC2\xA0", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xE2\x80\xA6", true},  // leads that need a closer look, all fine
      {"\xE2\x80\xAA", true},
      {"\xED\x9F\xBF", true},
      {"\xEF\xBB\xBE", true},
      {"\xEF\xBC\x9A", true},
      {"\xEF\xBF\xBD", true},
      {"\xE4\xB8\xAD", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\t", false},
      {"\r", false},
      {"\x01", false},
      {"\x1F", false},
      {"\x7F", false},
      {std::string_view("\0", 1), false},
      {"\x80", false},
      {"\xBF", false},
      {"\xC0\xAF", false},
      {"\xC2\x85", false},
      {"\xC2\x9F", false},
      {"\xC3", false},
      {"\xE0\x9F\xBF", false},
      {"\xE2\x80\xA8", false},
      {"\xE2\x80\xA9", false},
      {"\xED\xA0\x80", false},
      {"\xEF\xBB\xBF", false},
      {"\xEF\xBF\xBE", false},
      {"\xEF\xBF\xBF", false},
      {"\xE4\xB8", false},  // cut short
      {"\xE4\x41\xAD", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const Piece& piece : pieces) {
    for (const std::string_view run : {"x", "缓"}) {
      for (int before = 0; before < 20; ++before) {
        std::string value;
        for (int i = 0; i < before; ++i) value += run;
        value += piece.bytes;
        const std::string last = "\ntitle: " + value;  // ends the text
        for (int i = 0; i < 8; ++i) value += run;
        for (const std::string& text :
             {"\ntitle: " + value + "\ndate: 2023-11-11\n", "\ntitle: " + value,
              last}) {
          SCOPED_TRACE(testing::Message() << "front matter: [" << text << "]");
          const Reading simple = ReadSimple(text);
          EXPECT_EQ(simple.handled, piece.taken);
          const Reading libyaml = ReadLibyaml(text);
          EXPECT_TRUE(simple == libyaml) << Describe(simple, libyaml);
        }
      }
    }
  }
}

TEST(SimpleReaderTest, LeavesVeryLongFrontMatterToLibyaml) {
  std::string many = "\ntags:\n";
  for (int i = 0; i < 400; ++i) many += "  - t" + std::to_string(i) + "\n";
  EXPECT_FALSE(ReadSimple(many).handled);
  std::string some = "\ntags:\n";
  for (int i = 0; i < 100; ++i) some += "  - t" + std::to_string(i) + "\n";
  const Reading simple = ReadSimple(some);
  EXPECT_TRUE(simple.handled);
  EXPECT_TRUE(simple == ReadLibyaml(some));
}

}  // namespace
}  // namespace metadata
