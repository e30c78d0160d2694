// The whole program on the bundled example tree: the feed byte for byte, the
// message stream, and what real feed readers make of the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "settings.h"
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

// A text as the feed writes it inside an element. The build settings are
// well-formed UTF-8, so only the ASCII characters need a look.
std::string XmlText(std::string_view text) {
  const std::map<char, std::string_view> references = {
      {'&', "&amp;"},  {'<', "&lt;"},   {'>', "&gt;"},   {'"', "&#34;"},
      {'\'', "&#39;"}, {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}};
  std::string out;
  for (const char c : text) {
    if (const auto reference = references.find(c);
        reference != references.end()) {
      out += reference->second;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\uFFFD";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ManagingEditor() {
  std::string editor(AuthorEmail);
  if (!AuthorName.empty()) editor += " (" + std::string(AuthorName) + ")";
  return editor;
}

// The golden files hold the build settings as @NAME@, so that they hold for
// whatever publication the program is built for: the feed's text gets the
// values escaped, what a feed reader shows gets them as they are.
enum class Form { kXml, kRead };

std::string ReadGolden(const std::string& name, Form form) {
  const auto shown = [form](std::string_view value) {
    return form == Form::kXml ? XmlText(value) : std::string(value);
  };
  const std::map<std::string, std::string, std::less<>> values = {
      {"BASE_URL", shown(BaseUrl)},
      {"CHANNEL_TITLE", shown(ChannelTitle)},
      {"CHANNEL_DESCRIPTION", shown(ChannelDescription)},
      {"MANAGING_EDITOR", shown(ManagingEditor())},
  };
  const std::string golden = ReadSourceFile("tests/e2e/golden/" + name);
  // One pass, so that a value holding an @ is never read as a placeholder.
  std::string out;
  std::size_t at = 0;
  for (std::size_t open; (open = golden.find('@', at)) != golden.npos;) {
    const std::size_t close = golden.find('@', open + 1);
    const auto value = close == golden.npos
                           ? values.end()
                           : values.find(std::string_view(golden).substr(
                                 open + 1, close - open - 1));
    if (value == values.end()) {
      out.append(golden, at, open + 1 - at);
      at = open + 1;
      continue;
    }
    out.append(golden, at, open - at);
    out += value->second;
    at = close + 1;
  }
  out.append(golden, at);
  return out;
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
  EXPECT_EQ(feed, ReadGolden("examples.xml", Form::kXml));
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
  EXPECT_EQ(reader.out, ReadGolden("examples.feedparser", Form::kRead));
}

}  // namespace
}  // namespace testing_support
