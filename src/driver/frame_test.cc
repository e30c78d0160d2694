/*
 * Runs RunFrame with document and feed steps that only record and echo, so the order of the run,
 * its messages and its exit status can be checked without real feed rendering. RunWith builds
 * those steps, catches both streams in strings and returns everything as a RunResult. The output
 * file lands in the current directory, so each test changes into its scratch directory before the
 * run.
 */
#include "driver/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <utility>

#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::ScratchDir;

constexpr std::string_view kUsage =
    "Usage of prog:\n  -root string\n    \t指定要扫描的目录\n";

// A run with steps of the test's own: each document's bytes become the
// entry's title, and the feed lists the titles one per line.
struct RunResult {
  // Not a status that RunFrame returns, so an unset result cannot pass for a real one.
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> documents;
};

RunResult RunWith(std::vector<std::string_view> args, bool feedFails = false) {
  RunResult run;
  std::ostringstream out;
  std::ostringstream err;
  RunSteps steps;
  steps.perDocument = [&](std::string_view bytes, feed::EntryList& entries,
                          std::ostream& stepOut) {
    // The view is into a buffer that the run refills for the next file, so the record takes its
    // own copy.
    run.documents.emplace_back(bytes);
    entries.entries.push_back(
        feed::FeedEntry{entries.texts.Add(bytes), "", "", {}});
    stepOut << "document\n";
  };
  // Each entry's title and a line break, handed over as it comes.
  class TitleLines : public FeedRendering {
   public:
    TitleLines(PieceSink sink, bool fails)
        : sink_(std::move(sink)), fails_(fails) {}
    void Add(feed::EntryList& entries) override {
      for (const auto& entry : entries.entries) {
        sink_(std::string(entry.Title) + "\n");
      }
      // The run passes the same list for every document; left uncleared, titles z and a would come
      // out as z, z, a.
      entries.entries.clear();
    }
    bool End(std::ostream&) override { return !fails_; }

   private:
    PieceSink sink_;
    bool fails_;
  };
  steps.beginFeed = [&](PieceSink sink) {
    return std::make_unique<TitleLines>(std::move(sink), feedFails);
  };
  // RunFrame takes the first argument as the program name, and the expected usage text names
  // "prog".
  args.insert(args.begin(), "prog");
  run.status = RunFrame(args, out, err, steps);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(RunFrameTest, AnswersHelpAndCommandLineErrors) {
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
  dir.Write("docs/a.md", "a");
  const ChangeDirectory cd(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunWith(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.documents.empty());
    EXPECT_FALSE(dir.Exists("pelmora.xml"));
  }
}

TEST(RunFrameTest, AWalkFailureEndsTheRunBeforeAnyFileIsRead) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("pelmora.xml", "previous");
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{}, {"-root", "missing"}}) {
    const RunResult run = RunWith(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err,
                testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} "
                                      "[0-9]{2}:[0-9]{2}:[0-9]{2} lstat .*: "
                                      "No such file or directory\n"));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.documents.empty());
    EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
  }
}

TEST(RunFrameTest, HandsEveryPathToTheDocumentStepInOrder) {
  ScratchDir dir;
  dir.Write("docs/b.md", "b");
  dir.Write("docs/a/z.md", "z");
  dir.Write("docs/a.md", "a");
  dir.MakeDir("docs/dir");
  ASSERT_EQ(::symlink("dir", (dir / "docs/c-link").c_str()), 0);
  const ChangeDirectory cd(dir.Path());
  // Flags end at the first plain argument, so the "-x" after "ignored" is no error here, though it
  // is one directly after "-root .".
  const RunResult run = RunWith({"-root", "docs", "ignored", "-x"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The link to a directory is read, fails, and still reaches the step.
  EXPECT_EQ(run.out,
            "document\ndocument\ndocument\n"
            "read file failed: read docs/c-link: Is a directory\ndocument\n");
  EXPECT_EQ(run.documents, (std::vector<std::string>{"z", "a", "b", ""}));
  EXPECT_EQ(dir.Read("pelmora.xml"), "z\na\nb\n\n");
}

// With no documents the feed step sends no piece, so the output file is first opened in the final
// commit.
TEST(RunFrameTest, AnEmptyTreeStillWritesTheFeed) {
  ScratchDir dir;
  dir.MakeDir("docs");
  const ChangeDirectory cd(dir.Path());
  const RunResult run = RunWith({"-root=docs"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(dir.Exists("pelmora.xml"));
}

TEST(RunFrameTest, TheOutputFileInTheTreeIsReadLikeAnyOther) {
  ScratchDir dir;
  dir.Write("a.md", "a");
  dir.Write("pelmora.xml", "old feed\n");
  const ChangeDirectory cd(dir.Path());
  const RunResult run = RunWith({"-root", "."});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.documents, (std::vector<std::string>{"a", "old feed\n"}));
  // The title from a.md has already opened the replacement when pelmora.xml is read, yet the old
  // content is still there, since nothing is put in place before the commit. Its own line break
  // and the added one make the blank line.
  EXPECT_EQ(dir.Read("pelmora.xml"), "a\nold feed\n\n");
}

// By the time End returns false a title has already been written to the replacement, which is then
// dropped without a commit.
TEST(RunFrameTest, NoFeedMeansNothingWrittenAndStatusOne) {
  ScratchDir dir;
  dir.Write("docs/a.md", "a");
  dir.Write("pelmora.xml", "previous");
  const ChangeDirectory cd(dir.Path());
  const RunResult run = RunWith({"-root", "docs"}, /*feedFails=*/true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
}

// Opening fails at the first piece, which is held, and again at the commit. Only the second
// failure is reported, so its message follows the document's.
TEST(RunFrameTest, AWriteFailureIsReportedWithStatusOne) {
  ScratchDir dir;
  dir.Write("docs/a.md", "a");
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
