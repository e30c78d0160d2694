// Both readers over many thousands of generated front matters: wherever the
// simple reader accepts a text, its events must be the libyaml reader's
// (kinds, styles, texts, anchors, lines) and so must the mapping built from
// them, byte for byte (kinds, texts, lines, failures, the RssItem); and the
// two fillers must agree: where the filler from the events takes a text, its
// item is the one the libyaml reader's mapping gives, with no failure on the
// way, and where it declines, that mapping gives a field error.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/item_comparison.h"

namespace metadata {
namespace {

// splitmix64: the same sequence on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  // A number in [0, n); n > 0.
  std::size_t Below(std::size_t n) { return Next() % n; }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// Real front matter of the shapes the simple reader takes, and some it leaves.
// Long rows run over several lines; in a table of string_views clang-tidy
// takes every such row for a missing comma.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const std::string_view kSeeds[] = {
    "\ntitle: 深入理解缓存与索引：性能优化实践\ndate: 2023-11-11 12:54:28\n"
    "permalink: /pages/3f2a1b/\ndescription: "
    "本文记录了缓存的基本用法和常见坑。我们对比了索引和查询在真实项目中的表现。"
    "\ntags:\n  - 缓存\n  - performance\n  - 数据库\ncategories:\n  - backend\n"
    "  - 读书笔记\n",
    "\ntitle: Notes on the parser and the lexer\ndate: '2024-02-29 09:05:00'\n"
    "permalink: /pages/00ab12/\ndescription: A small change made it faster.\n"
    "tags:\n- cache\n- 内存\ncategories:\n- 前端\nsticky: 1\n",
    "\ntitle: \"Tom & Jerry: the \\\"cache\\\" <edition>\"\n"
    "date: '2023-11-11 12:54:28'\npermalink: /pages/3f2a1b/\n"
    "description: 'It''s not the index, it''s the query.'\n"
    "tags: [缓存, performance, 数据库]\ncategories: [backend, 读书笔记]\n"
    "author:\n  name: 编辑部\n  link: https://example.org/about/\n",
    "\n# draft\ntitle: 'Why a < b && b > c'\n\ndate: 2023-01-02\n"
    "permalink:\ndescription: ~\ntags:\n\n  # none yet\n",
    "\ntitle: Why socket < module but > kernel\ntags: [索引, 布局, thread]\n"
    "categories:\ncase: ['a', \"b\", c d, 'it''s']\nnone: []\n",
    "\nTitle: A\ntitle: B\nTITLE: 2023\npermalink: 0x1F\ndate: yes\n"
    "description: 1.5e+3\n",
    "\ntitle: a b   \npermalink: http://x.org/a#b\ndate: a:b c#d\n"
    "keywords: C# & C++ [x] {y}, 'q' \"r\"\n",
    "\nauthor:\n  name: 编辑部\n  link:\n  # none\n  tags: [a, \"b\\\\c\"]\n"
    "title: \"say \\\"hi\\\"\"\nextra:\n    1: yes\n    1: no\n",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

// Pieces that mean something to a YAML reader, and some that do not.
const std::string_view kPieces[] = {
    ":",
    ": ",
    " #",
    "#",
    "'",
    "''",
    "\"",
    "\\",
    "\\\"",
    "-",
    "- ",
    "\n",
    "\n  ",
    "\n- ",
    "\n  - ",
    "  ",
    " ",
    "\t",
    "\r",
    "\r\n",
    "&a ",
    "*a",
    "!",
    "!!str ",
    "|",
    ">",
    "[",
    "]",
    "{",
    "}",
    ",",
    "?",
    "? ",
    "%",
    "@",
    "`",
    "~",
    "<<",
    "<<: ",
    "...",
    "\n... ",
    "---",
    "\xC2\x85",
    "\xEF\xBB\xBF",
    "\xE2\x80\xA8",
    "\xC3",
    "\x80",
    "\xC2\xA0",
    "\x7F",
    "null",
    "yes",
    "No",
    "0x1F",
    "0o17",
    "1e+3",
    "1e3",
    ".5",
    "1_0",
    "-1",
    "+.inf",
    ".nan",
    "08",
    "中",
    "é",
    "𝄞",
    "key: ",
    "tags:\n  - ",
    "x: y\n",
    "\n\n",
    "\n# c\n",
    "a",
    "0",
    std::string_view("\0", 1),
};

void Mutate(std::string& text, Random& random) {
  const std::size_t at = text.empty() ? 0 : random.Below(text.size() + 1);
  switch (random.Below(8)) {
    case 0:
    case 1:
    case 2:
      text.insert(at, random.Pick(kPieces));
      break;
    case 3:  // delete a few bytes
      if (!text.empty()) text.erase(at, 1 + random.Below(4));
      break;
    case 4:  // replace a byte
      if (at < text.size()) text.replace(at, 1, random.Pick(kPieces));
      break;
    case 5: {  // repeat or drop a line
      const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      const std::size_t end = text.find('\n', from);
      const std::size_t to = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(from, to - from);
      if (random.Below(2) == 0) {
        text.insert(to, line);
      } else {
        text.erase(from, to - from);
      }
      break;
    }
    case 6:  // indent a line or take its indentation away
    {
      const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      if (random.Below(2) == 0) {
        text.insert(from, std::string(1 + random.Below(3), ' '));
      } else {
        while (from < text.size() && text[from] == ' ') text.erase(from, 1);
      }
      break;
    }
    default:  // 7: cut the end off
      text.resize(at);
      break;
  }
}

// Lines of the simple shape and near misses, put together at random.
std::string Compose(Random& random) {
  const std::string_view keys[] = {"title", "Title", "date", "permalink",
                                   "tags",  "a b",   "1",    "~",
                                   "yes",   "k:v",   "C#",   "标题"};
  const std::string_view values[] = {"x",
                                     "深入理解",
                                     "2023-11-11 12:54:28",
                                     "1",
                                     "1.5",
                                     "0x10",
                                     "no",
                                     "~",
                                     "'q'",
                                     "''",
                                     "'it''s'",
                                     "\"d\"",
                                     "\"\"",
                                     "\"a\\\\b\\\"c\"",
                                     "[a, 'b']",
                                     "a#b",
                                     "a:b",
                                     "<<",
                                     "18446744073709551616",
                                     "-5",
                                     "a  ",
                                     "'a'  ",
                                     "+1",
                                     ".5",
                                     "1_000",
                                     "http://x/#y"};
  std::string text = "\n";
  const std::size_t lines = 1 + random.Below(8);
  for (std::size_t i = 0; i < lines; ++i) {
    switch (random.Below(7)) {
      case 0: {  // a key with a sequence
        text += random.Pick(keys);
        text += ":\n";
        const std::string indent(random.Below(4), ' ');
        const std::size_t entries = random.Below(4);
        for (std::size_t j = 0; j < entries; ++j) {
          text += random.Below(12) == 0 ? std::string(random.Below(4), ' ')
                                        : indent;
          text += "- ";
          text += random.Pick(values);
          text += '\n';
          if (random.Below(8) == 0) text += random.Below(2) ? "\n" : "  # c\n";
        }
        break;
      }
      case 1:
        text += random.Below(2) ? "\n" : "# comment\n";
        break;
      case 2: {  // a key with a nested mapping
        text += random.Pick(keys);
        text += ":\n";
        const std::string indent(1 + random.Below(3), ' ');
        const std::size_t entries = random.Below(4);
        for (std::size_t j = 0; j < entries; ++j) {
          text += random.Below(12) == 0 ? std::string(random.Below(5), ' ')
                                        : indent;
          text += random.Pick(keys);
          text += random.Below(6) == 0 ? ":" : ": ";
          text += random.Pick(values);
          text += '\n';
        }
        break;
      }
      default:
        text += random.Pick(keys);
        text += random.Below(10) == 0 ? ":" : ": ";
        text += random.Pick(values);
        text += '\n';
        break;
    }
  }
  return text;
}

struct Tally {
  int accepted = 0;
  int declined = 0;
  int filled = 0;  // texts the filler from the events took
  int mismatches = 0;
};

void Mismatch(std::string_view text, const std::string& report, Tally& tally) {
  // Report the first few only; one is enough to find the fault.
  if (++tally.mismatches <= 5) {
    ADD_FAILURE() << "front matter: [" << text << "]\n" << report;
  }
}

void Check(std::string_view text, Tally& tally) {
  const std::optional<std::string> events = compare::SimpleEventsOf(text);
  const compare::Outcome simple = compare::DecodeSimple(text);
  const compare::Outcome filler = compare::FillFromEvents(text);
  if (!events) {
    ++tally.declined;
    if (filler.handled) {
      Mismatch(text, "the filler took a text the simple reader declines",
               tally);
    }
    return;
  }
  ++tally.accepted;
  const std::string libyamlEvents = compare::LibyamlEventsOf(text);
  if (*events != libyamlEvents) {
    Mismatch(text,
             "simple reader's events:\n" + *events + "libyaml's events:\n" +
                 libyamlEvents,
             tally);
  }
  const compare::Outcome libyaml = compare::DecodeLibyaml(text);
  if (filler.handled) {
    ++tally.filled;
    if (!compare::FillerAgrees(filler, libyaml)) {
      Mismatch(text,
               "filler's item: " + filler.item + "\n" +
                   compare::Describe(simple, libyaml),
               tally);
    }
  } else if (libyaml.itemError.empty()) {
    Mismatch(text,
             "the filler declined a text without a field error\n" +
                 compare::Describe(simple, libyaml),
             tally);
  }
  if (simple == libyaml) return;
  Mismatch(text, compare::Describe(simple, libyaml), tally);
}

TEST(SimpleReaderDifferentialTest, MutatedRealFrontMatter) {
  Random random(20231111);
  Tally tally;
  for (int i = 0; i < 30000; ++i) {
    std::string text(random.Pick(kSeeds));
    const std::size_t mutations = 1 + random.Below(4);
    for (std::size_t m = 0; m < mutations; ++m) Mutate(text, random);
    Check(text, tally);
  }
  EXPECT_EQ(tally.mismatches, 0);
  // Both outcomes must be common, or the comparison proves little.
  EXPECT_GT(tally.accepted, 5000);
  EXPECT_GT(tally.declined, 5000);
  EXPECT_GT(tally.filled, 3000);
}

TEST(SimpleReaderDifferentialTest, ComposedLines) {
  Random random(42);
  Tally tally;
  for (int i = 0; i < 20000; ++i) {
    std::string text = Compose(random);
    if (random.Below(3) == 0) Mutate(text, random);
    Check(text, tally);
  }
  EXPECT_EQ(tally.mismatches, 0);
  EXPECT_GT(tally.accepted, 5000);
  EXPECT_GT(tally.declined, 2000);
  EXPECT_GT(tally.filled, 2000);
}

TEST(SimpleReaderDifferentialTest, TheSeedsThemselves) {
  Tally tally;
  for (const std::string_view seed : kSeeds) Check(seed, tally);
  EXPECT_EQ(tally.mismatches, 0);
  EXPECT_EQ(tally.accepted, static_cast<int>(std::size(kSeeds)));
  EXPECT_GT(tally.filled, 4);
}

}  // namespace
}  // namespace metadata
