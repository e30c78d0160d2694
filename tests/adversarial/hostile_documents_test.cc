// One hostile source file at a time: each run must end by itself, within
// bounded memory, with exit status 0 and one well-formed item.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "feed_checks.h"

namespace testing_support {
namespace {

using testing::HasSubstr;
using namespace std::string_literals;

constexpr std::string_view kDate = "date: 2023-11-11 12:54:28";
// The front matter's date names no zone; the feed keeps its clock time and gives it the offset
// +0800.
constexpr std::string_view kPubDate =
    "<pubDate>Sat, 11 Nov 2023 12:54:28 +0800</pubDate>";

// Reserving the full size first builds even the longest texts with one allocation.
std::string Repeat(std::string_view part, std::size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) text.append(part);
  return text;
}

// Nine levels of ten aliases each: a billion leaves if copied out.
std::string AliasBomb(std::string_view use) {
  std::string text =
      "---\na: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\","
      "\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  // The level before is always defined already, as YAML needs an anchor before its alias. The
  // first line made is "b: &b [*a,*a,...]" with ten aliases; a holds ten leaves, and eight more
  // levels make 10 to the power of 9.
  for (char level = 'b'; level <= 'i'; ++level) {
    const char previous = static_cast<char>(level - 1);
    text += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 10; ++i) {
      // The std::string is needed: adding a char to a string literal would move the pointer
      // instead of joining text.
      text += std::string(i == 0 ? "*" : ",*") + previous;
    }
    text += "]\n";
  }
  // `use` comes after the last level because it refers to *i.
  text.append(use).append("\ntitle: T\n---\n");
  return text;
}

// The same with mappings, merged into another mapping and used as a title.
std::string MappingBomb() {
  std::string text = "---\na: &a {k0: lol, k1: lol, k2: lol}\n";
  // a has three leaves and each of the eight levels multiplies them by ten, so i stands for 300
  // million.
  for (char level = 'b'; level <= 'i'; ++level) {
    const char previous = static_cast<char>(level - 1);
    text += std::string(1, level) + ": &" + level + " {";
    for (int i = 0; i < 10; ++i) {
      text += (i == 0 ? "k" : ", k") + std::to_string(i) + ": *" + previous;
    }
    text += "}\n";
  }
  // The merge list offers k0 to k9 three times over, and the mapping's own k0 takes precedence
  // over the merged ones.
  return text + "m: {<<: [*i, *h, *g], k0: x}\nTitle: {<<: *i}\n---\n";
}

// Forty mappings, each merging the one before twice: two to the power of
// forty ways down to the title, if each were followed.
std::string MergeChain() {
  std::string text = "---\nm0: &m0 {title: T, " + std::string(kDate) + "}\n";
  // The first line made is "m1: &m1 {<<: [*m0, *m0]}". Only m0 holds the title and date, so they
  // reach the top level through all forty merges.
  for (int i = 1; i <= 40; ++i) {
    const std::string previous = "*m" + std::to_string(i - 1);
    text += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: [" +
            previous + ", " + previous + "]}\n";
  }
  return text + "<<: *m40\n---\n";
}

// A flow mapping of about 5 MB on the front matter's one line.
std::string LongLine() {
  // The description is 2 << 20, or 2,097,152, bytes long; the loop then adds distinct keys until
  // the line reaches 5 << 20, or 5,242,880, bytes.
  std::string line =
      "---\n{title: T, description: \"" + std::string(2 << 20, 'd') + "\"";
  for (int i = 0; line.size() < (5 << 20); ++i) {
    line += ", k" + std::to_string(i) + ": v";
  }
  return line + "}\n---\n";
}

// Thousands of keys, thousands of keys that cannot be text, and every
// field of the wrong kind.
std::string ManyKeysAndTypeErrors() {
  std::string text = "---\n";
  for (int i = 0; i < 3000; ++i) {
    text += "[k" + std::to_string(i) + "]: v\n";
    text += "key" + std::to_string(i) + ": value\n";
  }
  // An integer, a boolean, a float and another integer, so that each of the four fields gives one
  // decoding error even after the 3000 bad keys.
  return text +
         "title: 1\npermalink: true\ndescription: 1.5\ndate: 2023\n---\n";
}

struct DocumentCase {
  std::string name;
  // A function, so that a document of several megabytes is built when its own test runs and not
  // when the cases are listed.
  std::function<std::string()> content;
  // Parts that must occur. An empty list checks nothing; it does not require empty output.
  std::vector<std::string> outHas;   // parts of standard output
  std::vector<std::string> feedHas;  // parts of the feed
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class HostileDocumentTest : public testing::TestWithParam<DocumentCase> {};

// The feed goes to work, outside the tree being read, so the one document is the only source and
// exactly one item is expected.
TEST_P(HostileDocumentTest, OneWellFormedItemWithoutAHangOrBlowUp) {
  const DocumentCase& c = GetParam();
  ScratchDir dir;
  dir.Write("docs/doc.md", c.content());
  dir.MakeDir("work");
  const TreeRun tree = RunOnTree(dir, dir / "docs", {.cwd = dir / "work"});
  ExpectCompleteRun(tree, dir / "work", 1);
  for (const std::string& part : c.outHas) {
    EXPECT_THAT(tree.run.out, HasSubstr(part));
  }
  for (const std::string& part : c.feedHas) {
    EXPECT_THAT(tree.feed, HasSubstr(part));
  }
}

const std::string kNoDate = "time generate failed: ";
const std::string kYamlFailed = "get file meta failed: yaml: ";
// The line break and the link right after the title pin an item whose title is empty, not merely
// an empty title somewhere in the feed.
const std::string kEmptyItem = "      <title></title>\n      <link>";

INSTANTIATE_TEST_SUITE_P(
    Documents, HostileDocumentTest,
    testing::Values(
        DocumentCase{"AliasBombStored",
                     [] { return AliasBomb("bomb: *i"); },
                     {},
                     {"<title>T</title>"}},
        DocumentCase{"AliasBombAsTitle",
                     [] { return AliasBomb("Title: *i"); },
                     {"got unconvertible type"},
                     {"<title></title>"}},
        DocumentCase{"MappingAliasBombMergedAndAsTitle",
                     MappingBomb,
                     {"got unconvertible type"},
                     {"<title></title>"}},
        DocumentCase{"MergeKeyChain",
                     MergeChain,
                     {},
                     {"<title>T</title>", std::string(kPubDate)}},
        DocumentCase{"NestedFlowSequences",
                     [] {
                       // Balanced brackets, 100,000 levels deep in only 200,000 bytes: a reader
                       // that recursed without a bound could run out of stack, and the run would
                       // not end with status 0.
                       return "---\ntitle: " + Repeat("[", 100000) +
                              Repeat("]", 100000) + "\n---\n";
                     },
                     {kNoDate},
                     {}},
        DocumentCase{"NestedFlowMappings",
                     [] {
                       return "---\ntitle: T\nd: " + Repeat("{a: ", 100000) +
                              "b" + Repeat("}", 100000) + "\n---\n";
                     },
                     {kNoDate},
                     {}},
        DocumentCase{"NestedBlockSequencesOnOneLine",
                     [] {
                       // In block style each "- " opens a sequence inside the one before, so one
                       // line nests 100,000 deep without any closing token.
                       return "---\ndescription:\n" + Repeat("- ", 100000) +
                              "x\n---\n";
                     },
                     {kNoDate},
                     {}},
        DocumentCase{"UnclosedNesting",
                     [] { return "---\ntitle: " + Repeat("[{", 100000); },
                     {kNoDate},
                     {kEmptyItem}},
        DocumentCase{
            "FiveMegabytesOnOneLine",
            LongLine,
            {kNoDate},
            {"<title>T</title>",
             "<description>" + std::string(2 << 20, 'd') + "</description>"}},
        DocumentCase{"ThousandsOfKeysAndTypeErrors",
                     ManyKeysAndTypeErrors,
                     {"get file meta failed: yaml: unmarshal errors:\n"
                      "  line 2: cannot unmarshal !!seq into ",
                      "meta decode to struct failed: 4 error(s) decoding:\n\n"
                      "* 'Date' expected type 'string', got unconvertible "
                      "type 'int', value: '2023'\n"
                      "* 'Description' expected type 'string', got "
                      "unconvertible type 'float64', value: '1.5'\n"
                      "* 'Permalink' expected type 'string', got "
                      "unconvertible type 'bool', value: 'true'\n"
                      "* 'Title' expected type 'string', got unconvertible "
                      "type 'int', value: '1'\n"},
                     {kEmptyItem}},
        DocumentCase{"NulInFrontMatter",
                     [] { return "---\ntitle: a\0b\n---\n"s; },
                     {kYamlFailed},
                     {kEmptyItem}},
        DocumentCase{"NulInBody",
                     [] {
                       // The zero bytes come after the closing delimiter, so unlike a NUL inside
                       // the front matter they must not cost the item its title or date.
                       return "---\ntitle: A\n" + std::string(kDate) +
                              "\n---\n" + std::string(1000, '\0');
                     },
                     {},
                     {"<title>A</title>", std::string(kPubDate)}},
        DocumentCase{"CarriageReturnLineEndings",
                     [] {
                       // YAML accepts a lone carriage return as a line break, and the delimiters
                       // here have to be found with no newline in the file.
                       return "---\rtitle: A\r" + std::string(kDate) +
                              "\r---\rbody\r";
                     },
                     {},
                     {"<title>A</title>", std::string(kPubDate)}},
        DocumentCase{"CrLfLineEndings",
                     [] {
                       return "---\r\ntitle: A\r\n" + std::string(kDate) +
                              "\r\n---\r\nbody\r\n";
                     },
                     {},
                     {"<title>A</title>", std::string(kPubDate)}},
        DocumentCase{"ByteOrderMarkBeforeTheDelimiter",
                     [] { return "\xEF\xBB\xBF---\ntitle: A\n---\n"; },
                     {kNoDate},
                     {kEmptyItem}},
        DocumentCase{"InvalidUtf8InAKey",
                     [] { return "---\nti\xFFtle: A\n---\n"; },
                     {kYamlFailed},
                     {kEmptyItem}},
        DocumentCase{"InvalidUtf8InAValue",
                     [] { return "---\ntitle: A\xC0\x80\xED\xA0\x80\n---\n"; },
                     {kYamlFailed},
                     {kEmptyItem}},
        DocumentCase{"InvalidUtf8InTheBody",
                     [] { return "---\ntitle: A\n---\n\xFF\xFE\x80"; },
                     {},
                     {"<title>A</title>"}}),
    [](const testing::TestParamInfo<DocumentCase>& param) {
      // GoogleTest needs these names to be unique and to hold only letters, digits and
      // underscores.
      return param.param.name;
    });

TEST(HostileDocumentTest, A200MegabyteFileWithoutFrontMatter) {
  ScratchDir dir;
  dir.MakeDir("docs");
  dir.MakeDir("work");
  // Sparse: made at once, and read back as 200 MB of zero bytes.
  const int fd = ::open((dir / "docs/big.bin").c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Sets the size to 209,715,200 bytes without writing them. The 17 bytes written next replace the
  // start of the file and leave its size as it is.
  ASSERT_EQ(::ftruncate(fd, 200L << 20), 0);
  ASSERT_EQ(::pwrite(fd, "# no front matter", 17, 0), 17);
  ::close(fd);
  const TreeRun tree = RunOnTree(dir, dir / "docs", {.cwd = dir / "work"});
  ExpectCompleteRun(tree, dir / "work", 1);
  // The date error must come first, so a missing front matter is not itself reported as an error
  // before it.
  EXPECT_THAT(tree.run.out, testing::StartsWith(kNoDate));
  EXPECT_THAT(tree.feed, HasSubstr(kEmptyItem));
}

// Every token the YAML reader meets inside open flow collections costs it a
// step per open level, so deep nesting holding many tokens makes the reading
// of a few megabytes take as long as depth times tokens: 10 to 18 s for one
// such file of 5 MB, and several minutes for this tree of thirty.
TEST(HostileDocumentTest, ManyTokensInsideDeepFlowNesting) {
  ScratchDir dir;
  // The braces stay open while pairs of six bytes fill the document to 5 << 20 bytes, so some
  // 873,000 pairs are all read at the full depth of 998.
  std::string document = "---\ntitle: " + Repeat("{", 998);
  while (document.size() < (5 << 20)) document += "a: b, ";
  document += Repeat("}", 998) + "\n---\n";
  // Thirty equal files make over 150 MB of such text, so a limit on the time for one file would
  // not by itself bound the run.
  for (int i = 0; i < 30; ++i) {
    dir.Write("docs/" + std::to_string(i) + ".md", document);
  }
  dir.MakeDir("work");
  const TreeRun tree = RunOnTree(dir, dir / "docs", {.cwd = dir / "work"});
  // The run has to end within RunOnTree's cap of 120 seconds and still give each of the thirty
  // files its item.
  ExpectCompleteRun(tree, dir / "work", 30);
}

}  // namespace
}  // namespace testing_support
