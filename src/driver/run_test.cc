/*
 * Runs the program in-process through Run and checks its exit status, its two message streams and
 * the feed left on disk. RunWith supplies the program name and a document step that turns file
 * bytes into item titles; ItemTitles reads those back, so the feed shows which files were read and
 * in what order. Run writes its output under a relative name, so each test enters its scratch
 * directory before calling RunWith.
 */
#include "driver/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::ScratchDir;

// "prog" must match the name RunWith puts first, because Run passes that argument to the usage
// text.
constexpr std::string_view kUsage =
    "Usage of prog:\n  -root string\n    \t指定要扫描的目录\n";

// A run with a document step of the test's own: each document's bytes
// become the entry's title, and its message is "document".
struct RunResult {
  // Outside the 0, 1 and 2 that Run returns, so an unfilled result cannot pass for a real one.
  int status = -1;
  std::string out;
  std::string err;
};

void TitleFromBytes(std::string_view bytes, feed::EntryList& entries,
                    std::ostream& out, metadata::Scratch& /*scratch*/) {
  // A file that could not be read arrives here with no bytes and becomes an entry with an empty
  // title.
  entries.entries.push_back(
      feed::FeedEntry{entries.texts.Add(bytes), "", "", {}});
  out << "document\n";
}

std::expected<feed::RssDocumentStream, Error> FeedThatCannotBegin(
    feed::PieceDestination& /*destination*/) {
  return std::unexpected(Error{"no clock"});
}

RunResult RunWith(std::vector<std::string_view> args, bool feedFails = false) {
  RunResult run;
  std::ostringstream out;
  std::ostringstream err;
  DocumentSteps steps{.perDocument = TitleFromBytes};
  if (feedFails) steps.beginFeed = FeedThatCannotBegin;
  // Run parses only what follows the first argument, so without this a leading flag would be taken
  // for the program name.
  args.insert(args.begin(), "prog");
  run.status = Run(args, out, err, steps);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The titles of the feed's items, in their order and as written.
std::vector<std::string> ItemTitles(const std::string& feed) {
  // Includes the item tag and the exact indentation, so that the channel's own title is not
  // matched.
  constexpr std::string_view kOpen = "<item>\n      <title>";
  std::vector<std::string> titles;
  for (std::size_t at = feed.find(kOpen); at != std::string::npos;
       at = feed.find(kOpen, at)) {
    // Moves past the 20 characters of the match: found at 100, a title "a" is cut from 120 up to
    // "</title>" at 121. Without this step the search would find the same item forever.
    at += kOpen.size();
    titles.push_back(feed.substr(at, feed.find("</title>", at) - at));
  }
  return titles;
}

TEST(RunTest, AnswersHelpAndCommandLineErrors) {
  struct Case {
    std::vector<std::string_view> args;
    int status;
    std::string err;
  };
  const std::string usage(kUsage);
  const Case cases[] = {
      {{"-h"}, 0, usage},
      {{"--help"}, 0, usage},
      {{"-root", ".", "-x"}, 2, "flag provided but not defined: -x\n" + usage},
      {{"---root"}, 2, "bad flag syntax: ---root\n" + usage},
      {{"-root"}, 2, "flag needs an argument: -root\n" + usage},
  };
  ScratchDir dir;
  // Would show up as a document line if the faulty command line with root "." were run after all.
  dir.Write("docs/a.md", "a");
  const ChangeDirectory cd(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunWith(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");  // no document reached the step
    EXPECT_FALSE(dir.Exists("pelmora.xml"));
  }
}

TEST(RunTest, AWalkFailureEndsTheRunBeforeAnyFileIsRead) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("pelmora.xml", "previous");
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{}, {"-root", "missing"}}) {
    const RunResult run = RunWith(args);
    EXPECT_EQ(run.status, 1);
    // Matched as a pattern because the stamp is the current local time and the path differs
    // between the cases.
    EXPECT_THAT(run.err,
                testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} "
                                      "[0-9]{2}:[0-9]{2}:[0-9]{2} lstat .*: "
                                      "No such file or directory\n"));
    EXPECT_EQ(run.out, "");  // no document reached the step
    EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
  }
}

TEST(RunTest, HandsEveryPathToTheDocumentStepInOrder) {
  ScratchDir dir;
  dir.Write("docs/b.md", "b");
  // Comes before docs/a.md because names are ordered within each directory, "a" before "a.md";
  // comparing whole paths would put '.' before '/' and reverse the two.
  dir.Write("docs/a/z.md", "z");
  dir.Write("docs/a.md", "a");
  dir.MakeDir("docs/dir");
  ASSERT_EQ(::symlink("dir", (dir / "docs/c-link").c_str()), 0);
  const ChangeDirectory cd(dir.Path());
  // The first plain argument ends the flags, so this -x is no error.
  const RunResult run = RunWith({"-root", "docs", "ignored", "-x"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The link to a directory is read, fails, and still reaches the step.
  EXPECT_EQ(run.out,
            "document\ndocument\ndocument\n"
            "read file failed: read docs/c-link: Is a directory\ndocument\n");
  EXPECT_EQ(ItemTitles(dir.Read("pelmora.xml")),
            (std::vector<std::string>{"z", "a", "b", ""}));
}

TEST(RunTest, AnEmptyTreeStillWritesTheFeed) {
  ScratchDir dir;
  dir.MakeDir("docs");
  const ChangeDirectory cd(dir.Path());
  const RunResult run = RunWith({"-root=docs"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(dir.Exists("pelmora.xml"));
}

TEST(RunTest, TheOutputFileInTheTreeIsReadLikeAnyOther) {
  ScratchDir dir;
  dir.Write("a.md", "a");
  dir.Write("pelmora.xml", "old feed\n");
  const ChangeDirectory cd(dir.Path());
  // The old feed is read whole because the new one takes its name only after the documents are
  // handled.
  const RunResult run = RunWith({"-root", "."});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ItemTitles(dir.Read("pelmora.xml")),
            (std::vector<std::string>{"a", "old feed&#xA;"}));
}

TEST(RunTest, NoFeedMeansNothingWrittenAndStatusOne) {
  ScratchDir dir;
  dir.Write("docs/a.md", "a");
  dir.Write("pelmora.xml", "previous");
  const ChangeDirectory cd(dir.Path());
  const RunResult run = RunWith({"-root", "docs"}, /*feedFails=*/true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "document\nget rss err: no clock\n");
  EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
}

TEST(RunTest, AWriteFailureIsReportedWithStatusOne) {
  ScratchDir dir;
  dir.Write("docs/a.md", "a");
  // Makes the open fail even for root, which removing write permission would not.
  dir.MakeDir("pelmora.xml");
  const ChangeDirectory cd(dir.Path());
  const RunResult run = RunWith({"-root", "docs"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      "document\n"
      "write rss meta to file failed: open pelmora.xml: Is a directory\n");
}

}  // namespace
}  // namespace driver
