// The whole program on the bundled example tree: the feed byte for byte, the
// message stream, and what real feed readers make of the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/program.h"
#include "support/scratch_dir.h"

namespace testing_support {
namespace {

// The golden files were made by running the program on examples/ with
// TZ=Asia/Shanghai; the channel's pubDate, the time of the run, is replaced
// by kRunTime.
constexpr std::string_view kRunTime = "    <pubDate>RUN TIME</pubDate>";

std::string ReadSourceFile(const std::string& relative) {
  const std::string path = SourceDir() + "/" + relative;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << relative;
  return ReadFile(path);
}

struct ExampleRun {
  ScratchDir dir;
  ProgramRun run;
  std::string feed;
};

void RunOnExamples(ExampleRun& example) {
  example.run = RunProgram({.args = {"-root", SourceDir() + "/examples"},
                            .cwd = example.dir.Path()});
  example.feed = example.dir.Read("pelmora.xml");
}

TEST(ExamplesE2eTest, TheFeedAndMessagesMatchTheGoldenFiles) {
  ExampleRun example;
  RunOnExamples(example);
  ASSERT_EQ(example.run.status, 0) << example.run.out << example.run.err;
  EXPECT_EQ(example.run.err, "");
  EXPECT_EQ(example.run.out,
            ReadSourceFile("tests/e2e/golden/examples.stdout"));

  // The channel's pubDate is the run's local time, with the zone's offset.
  const std::regex channelDate(
      "\n    <pubDate>(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 20[0-9]{2} "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] \\+0800</pubDate>\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(example.feed, match, channelDate))
      << example.feed;
  std::string feed = example.feed;
  feed.replace(static_cast<std::size_t>(match.position(0)) + 1,
               static_cast<std::size_t>(match.length(0)) - 2, kRunTime);
  EXPECT_EQ(feed, ReadSourceFile("tests/e2e/golden/examples.xml"));
}

TEST(ExamplesE2eTest, TwoRunsDifferOnlyInTheChannelDate) {
  ExampleRun first;
  ExampleRun second;
  RunOnExamples(first);
  RunOnExamples(second);
  const std::regex channelDate("\n    <pubDate>[^<]*</pubDate>");
  EXPECT_EQ(std::regex_replace(first.feed, channelDate, ""),
            std::regex_replace(second.feed, channelDate, ""));
}

TEST(ExamplesE2eTest, FeedReadersAcceptTheFeed) {
  ExampleRun example;
  RunOnExamples(example);
  ASSERT_EQ(example.run.status, 0);

  const ProgramRun lint = RunTool(
      {"/usr/bin/xmllint", "--noout", "pelmora.xml"}, example.dir.Path());
  EXPECT_EQ(lint.status, 0) << lint.err;
  EXPECT_EQ(lint.err, "");

  const ProgramRun reader =
      RunTool({"/usr/bin/python3", SourceDir() + "/tests/e2e/read_feed.py",
               "pelmora.xml"},
              example.dir.Path());
  ASSERT_EQ(reader.status, 0) << reader.err;
  EXPECT_EQ(reader.out, ReadSourceFile("tests/e2e/golden/examples.feedparser"));
}

}  // namespace
}  // namespace testing_support
