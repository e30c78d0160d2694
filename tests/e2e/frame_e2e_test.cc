// The run as a whole: discovery failures, reading failures and the writing
// of the feed, including the cases that need an unprivileged user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"
#include "support/scratch_dir.h"

namespace testing_support {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// Complete front matter whose title A is what the closed-output test later looks for in the feed.
// Being a string_view, it is turned into a string for each Write.
constexpr std::string_view kDocument =
    "---\ntitle: A\npermalink: /a/\ndescription: d\ndate: 2023-11-11 "
    "12:54:28\n---\nbody\n";

// Needs root. A failed ASSERT here returns from this helper only, so the calling test carries on
// after the failure is recorded. lchown changes a symbolic link itself and not its target.
void Chown(const std::string& path) {
  ASSERT_EQ(::lchown(path.c_str(), NobodyUid(), NobodyGid()), 0) << path;
}

// Matches a stamp such as "2023/11/11 12:54:28 " with its trailing space. MatchesRegex must match
// the whole string, so a stamp followed by one message also proves that standard error holds
// nothing else.
const char* kLogStamp =
    "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(FrameE2eTest, AMissingRootEndsTheRunWithALogLine) {
  ScratchDir dir;
  // An older feed is put in place first, so that the last check can tell an untouched file from
  // one that was truncated or rewritten.
  dir.Write("pelmora.xml", "previous");
  const ProgramRun run =
      RunProgram({.args = {"-root", "no/such/dir"}, .cwd = dir.Path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err,
              MatchesRegex(std::string(kLogStamp) +
                           "lstat no/such/dir: No such file or directory\n"));
  EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
}

TEST(FrameE2eTest, AnUnreadableSubdirectoryEndsTheRunBeforeAnyRead) {
  // Only root can create files as one user and then start the program as another. As root itself
  // the program would pass the permission checks this test relies on.
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  dir.Write("docs/a.md", std::string(kDocument));
  dir.Write("docs/private/b.md", std::string(kDocument));
  // The directory belongs to root, so mode 0700 leaves nobody without even the right to list it.
  ASSERT_EQ(::chmod((dir / "docs/private").c_str(), 0700), 0);
  // The working directory belongs to nobody, so a failure cannot come from a place where the feed
  // could not be written.
  const std::string work = NobodyDir(dir, "work");
  dir.Write("work/pelmora.xml", "previous");
  const ProgramRun run = RunProgram(
      {.args = {"-root", dir / "docs"}, .cwd = work, .asNobody = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err,
              MatchesRegex(std::string(kLogStamp) + "open .*/docs/private: "
                                                    "Permission denied\n"));
  EXPECT_EQ(dir.Read("work/pelmora.xml"), "previous");
}

TEST(FrameE2eTest, ADirectoryThatCanBeListedButNotSearchedEndsTheRun) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  dir.Write("docs/a.md", std::string(kDocument));
  dir.Write("docs/listed/b.md", std::string(kDocument));
  dir.Write("docs/listed/c.md", std::string(kDocument));
  // Mode 0744 gives others read without search permission: the names b.md and c.md can be listed,
  // but lstat on either fails. The expected error names b.md, so the run has to stop at the first
  // of the two.
  ASSERT_EQ(::chmod((dir / "docs/listed").c_str(), 0744), 0);
  const std::string work = NobodyDir(dir, "work");
  const ProgramRun run = RunProgram(
      {.args = {"-root", dir / "docs"}, .cwd = work, .asNobody = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, MatchesRegex(std::string(kLogStamp) +
                                    "lstat .*/docs/listed/b.md: "
                                    "Permission denied\n"));
  EXPECT_FALSE(std::filesystem::exists(work + "/pelmora.xml"));
}

TEST(FrameE2eTest, AnUnreadableFileIsReportedAndTheRunGoesOn) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  dir.Write("docs/a.md", std::string(kDocument));
  dir.Write("docs/b.md", std::string(kDocument));
  // Only the file is closed to nobody. Its directory can still be searched, so discovery succeeds
  // and the failure first appears when the file is opened.
  ASSERT_EQ(::chmod((dir / "docs/a.md").c_str(), 0600), 0);
  const std::string work = NobodyDir(dir, "work");
  const ProgramRun run = RunProgram(
      {.args = {"-root", dir / "docs"}, .cwd = work, .asNobody = true});
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the start is fixed: the message for a.md has to come first, and whatever the run prints
  // afterwards is left open.
  EXPECT_THAT(run.out, testing::StartsWith("read file failed: open " +
                                           (dir / "docs/a.md") +
                                           ": Permission denied\n"));
  EXPECT_THAT(dir.Read("work/pelmora.xml"), HasSubstr("<rss"));
}

TEST(FrameE2eTest, NonRegularFilesAreRefusedWithoutBlocking) {
  ScratchDir dir;
  dir.Write("docs/a.md", std::string(kDocument));
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The link to
  // /dev/zero covers the other way to hang, a read that never reaches an end.
  ASSERT_EQ(::mkfifo((dir / "docs/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "docs/zero").c_str()), 0);
  const ProgramRun run = RunProgram(
      {.args = {"-root", "docs"}, .cwd = dir.Path(), .timeoutSeconds = 20});
  // If the program hangs, RunProgram kills it after 20 seconds and sets timedOut, so the test
  // fails instead of blocking the suite.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("read file failed: read docs/fifo: not a "
                                 "regular file\n"));
  EXPECT_THAT(run.out, HasSubstr("read file failed: read docs/zero: not a "
                                 "regular file\n"));
}

TEST(FrameE2eTest, AReadOnlyFeedOfAnotherUserIsNotReplaced) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  dir.Write("docs/a.md", std::string(kDocument));
  const std::string work = NobodyDir(dir, "work");
  dir.Write("work/pelmora.xml", "previous");
  Chown(work + "/pelmora.xml");
  // The feed now belongs to the user who runs the program, but mode 0444 denies writing even to
  // its owner. The directory stays writable, so replacing the file by a rename would be possible;
  // the test demands a refusal all the same.
  ASSERT_EQ(::chmod((work + "/pelmora.xml").c_str(), 0444), 0);
  const ProgramRun run = RunProgram(
      {.args = {"-root", dir / "docs"}, .cwd = work, .asNobody = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, testing::EndsWith(
                           "write rss meta to file failed: open pelmora.xml: "
                           "Permission denied\n"));
  EXPECT_EQ(dir.Read("work/pelmora.xml"), "previous");
  // Listing the whole directory also shows that no temporary file was left behind.
  EXPECT_EQ(DirectoryNames(work), std::vector<std::string>{"pelmora.xml"});
}

TEST(FrameE2eTest, ADirectoryThatRefusesNewFiles) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  dir.Write("docs/a.md", std::string(kDocument));
  // Owned by root: nobody may neither create a temporary file nor a feed.
  dir.MakeDir("locked");
  const ProgramRun refused = RunProgram({.args = {"-root", dir / "docs"},
                                         .cwd = dir / "locked",
                                         .asNobody = true});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.out,
              testing::EndsWith("write rss meta to file failed: open "
                                "pelmora.xml: Permission denied\n"));
  EXPECT_TRUE(DirectoryNames(dir / "locked").empty());

  // A feed that nobody may write is written in place.
  dir.Write("locked/pelmora.xml", "previous");
  // The file was created by root and has to change hands before nobody can write it. The directory
  // stays root's, so creating a file beside it and renaming is still impossible.
  Chown(dir / "locked/pelmora.xml");
  const ProgramRun inPlace = RunProgram({.args = {"-root", dir / "docs"},
                                         .cwd = dir / "locked",
                                         .asNobody = true});
  EXPECT_EQ(inPlace.status, 0) << inPlace.out;
  EXPECT_THAT(dir.Read("locked/pelmora.xml"), HasSubstr("<rss"));
  EXPECT_EQ(DirectoryNames(dir / "locked"),
            std::vector<std::string>{"pelmora.xml"});
}

TEST(FrameE2eTest, AClosedStandardOutputDoesNotStopTheFeed) {
  ScratchDir dir;
  // This document exists to force output on the closed pipe; b.md supplies the item that must
  // still reach the feed.
  dir.Write("docs/a.md", "no front matter, so there is a message");
  dir.Write("docs/b.md", std::string(kDocument));
  const ProgramRun run = RunProgram({.args = {"-root", dir / "docs"},
                                     .cwd = dir.Path(),
                                     .stdoutReaderGone = true});
  // Death by SIGPIPE would show up as 128 + 13 = 141, so status 0 means the failed write to
  // standard output was survived.
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(dir.Read("pelmora.xml"), HasSubstr("<title>A</title>"));
}

TEST(FrameE2eTest, AnInterruptedWriteKeepsThePreviousFeed) {
  ScratchDir dir;
  // Fifty documents make the feed outgrow the limit below: 2048 bytes would leave about 40 for
  // each item, so the write has to fail part way.
  for (int i = 0; i < 50; ++i) {
    dir.Write("docs/" + std::to_string(i) + ".md", std::string(kDocument));
  }
  dir.Write("work/pelmora.xml", "previous");
  // The limit applies to regular files and not to pipes, so the message on standard output still
  // gets through. Death by SIGXFSZ would give 128 + 25 = 153 instead of the expected 1.
  const ProgramRun run = RunProgram({.args = {"-root", dir / "docs"},
                                     .cwd = dir / "work",
                                     .fileSizeLimit = 2048});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      "write rss meta to file failed: write pelmora.xml: File too large\n");
  EXPECT_EQ(dir.Read("work/pelmora.xml"), "previous");
  EXPECT_EQ(DirectoryNames(dir / "work"),
            std::vector<std::string>{"pelmora.xml"});
}

// Started without one of its standard descriptors (`1>&-`), the program
// must not let a file it opens take the number: the messages meant for it
// would be written into the feed. The tree is scanned from the directory
// of the feed (`-root .`), its feed is over a mebibyte, so that it is
// opened while documents are still read, and documents late in the tree
// fail after that.
class ClosedStandardDescriptorTest : public testing::TestWithParam<int> {
 protected:
  static constexpr std::string_view kOldFeed = "old feed\n";

  void SetUp() override {
    const std::string description(4000, 'x');
    for (int i = 0; i < 400; ++i) {
      dir_.Write("a" + std::to_string(1000 + i) + ".md",
                 "---\ntitle: T" + std::to_string(i) +
                     "\ndate: 2023-11-11 12:54:28\ndescription: " +
                     description + "\n---\n");
    }
    for (int i = 0; i < 5; ++i) {
      dir_.Write("z" + std::to_string(i) + ".md", "no front matter\n");
    }
  }

  // A run over the tree with the old feed in place.
  ProgramRun Run(std::vector<int> closed,
                 std::optional<long> fileSizeLimit = {}) const {
    dir_.Write("pelmora.xml", kOldFeed);
    return RunProgram({.args = {"-root", "."},
                       .cwd = dir_.Path(),
                       .fileSizeLimit = fileSizeLimit,
                       .closedDescriptors = std::move(closed)});
  }

  // The feed with the channel's date, the time of the run, left out.
  std::string FeedWithoutRunTime() const {
    static const std::regex kChannelDate("\n    <pubDate>[^<]*</pubDate>");
    return std::regex_replace(dir_.Read("pelmora.xml"), kChannelDate, "",
                              std::regex_constants::format_first_only);
  }

  ScratchDir dir_;
};

TEST_P(ClosedStandardDescriptorTest, TheFeedNeverHoldsAMessage) {
  const ProgramRun open = Run({});
  ASSERT_EQ(open.status, 0) << open.err;
  // The old feed and the five late documents have no date.
  std::string messages;
  for (int i = 0; i < 6; ++i) {
    messages +=
        "time generate failed: cannot read date \"\": the year is "
        "missing\n";
  }
  ASSERT_EQ(open.out, messages);
  const std::string expected = FeedWithoutRunTime();
  ASSERT_GT(expected.size(), std::size_t{1} << 20);

  const ProgramRun closed = Run({GetParam()});
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(FeedWithoutRunTime(), expected);

  // Too large for the file-size limit: the run fails, and the old feed
  // stays as it was, with no other name beside it.
  const ProgramRun tooLarge = Run({GetParam()}, 512 * 1024);
  EXPECT_EQ(tooLarge.status, 1);
  EXPECT_EQ(dir_.Read("pelmora.xml"), kOldFeed);
  const std::vector<std::string> names = DirectoryNames(dir_.Path());
  EXPECT_EQ(std::count_if(
                names.begin(), names.end(),
                [](const std::string& name) { return !name.ends_with(".md"); }),
            1);
}

std::string DescriptorName(const testing::TestParamInfo<int>& descriptor) {
  constexpr const char* kNames[] = {"Input", "Output", "Error"};
  return kNames[descriptor.param];
}

INSTANTIATE_TEST_SUITE_P(StandardDescriptors, ClosedStandardDescriptorTest,
                         testing::Values(0, 1, 2), DescriptorName);

// An item's date in a zone and the pubDate the feed gives it.
struct ZoneDate {
  const char* zone;
  const char* date;
  const char* pubDate;
};

void ExpectPubDates(const std::vector<ZoneDate>& cases) {
  for (const ZoneDate& c : cases) {
    SCOPED_TRACE(std::string("TZ=") + c.zone + " " + c.date);
    ScratchDir dir;
    dir.Write("docs/a.md",
              std::string("---\ntitle: A\ndate: ") + c.date + "\n---\n");
    const ProgramRun run = RunProgram({.args = {"-root", dir / "docs"},
                                       .cwd = dir.Path(),
                                       .env = {{"TZ", c.zone}}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The item's pubDate, indented deeper than the channel's.
    const std::string feed = dir.Read("pelmora.xml");
    const std::string open = "      <pubDate>";
    const std::size_t at = feed.find(open);
    ASSERT_NE(at, std::string::npos) << feed;
    const std::size_t from = at + open.size();
    EXPECT_EQ(feed.substr(from, feed.find('<', from) - from), c.pubDate);
  }
}

TEST(FrameE2eTest, ATimeMetTwiceAtMidnightIsItsLaterInstant) {
  // Santiago's clocks went back from midnight to 23:00 -04.
  ExpectPubDates({{"America/Santiago", "2023-04-01 23:30:00",
                   "Sat, 01 Apr 2023 23:30:00 -0400"}});
}

TEST(FrameE2eTest, AZoneCountingLeapSecondsReadsTheTimeAsWritten) {
  const std::string berlin = "/usr/share/zoneinfo/right/Europe/Berlin";
  if (::access(berlin.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no " << berlin << " (tools/deps installs it)";
  }
  // The first seconds after clocks go forward, and after a leap second.
  ExpectPubDates({{"right/Europe/Berlin", "2017-03-26 03:00:10",
                   "Sun, 26 Mar 2017 03:00:10 +0200"},
                  {"right/Europe/Berlin", "2017-01-01 01:00:00",
                   "Sun, 01 Jan 2017 01:00:00 +0100"}});
}

// Under every address-space limit from the least the program loads in to
// one its run fits, the run either writes the feed or says it is out of
// memory with status 1 and leaves the previous feed; no limit ends it by a
// signal. Not under the sanitizers, whose shadow memory needs more
// address space than the limit, nor under an emulator, whose own address
// space is what the limit bounds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(PELMORA_UNDER_EMULATOR)
TEST(FrameE2eTest, EveryAddressSpaceLimitEndsInTheFeedOrOutOfMemory) {
  ScratchDir dir;
  dir.Write("docs/a.md", std::string(kDocument));
  const auto run = [&](long limit) {
    dir.Write("pelmora.xml", "previous");
    return RunProgram({.args = {"-root", dir / "docs"},
                       .cwd = dir.Path(),
                       .addressSpaceLimit = limit});
  };
  // The least limit the program starts under, found by halving. Below it
  // the dynamic loader fails (status 127), or a static program's start-up,
  // which has no loader, cannot map its thread's storage and ends by
  // SIGSEGV: both before main.
  const auto starts = [](int status) { return status != 127 && status != 139; };
  constexpr long kStep = 8 << 10;
  long refused = 1 << 20;
  long loads = 256 << 20;
  ASSERT_TRUE(starts(run(loads).status));
  while (loads - refused > kStep) {
    const long middle = (refused + loads) / 2;
    (starts(run(middle).status) ? loads : refused) = middle;
  }
  int outOfMemory = 0;
  for (long limit = loads;; limit += kStep) {
    SCOPED_TRACE(testing::Message() << "limit " << limit / 1024 << " KiB");
    ASSERT_LT(limit, loads + (64 << 20)) << "never enough for the run";
    const ProgramRun r = run(limit);
    if (r.status == 0) {
      EXPECT_THAT(dir.Read("pelmora.xml"), HasSubstr("<rss"));
      break;
    }
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "out of memory\n");
    EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
    ++outOfMemory;
  }
  EXPECT_GT(outOfMemory, 0) << "no limit was too tight for the run";
}
#endif

}  // namespace
}  // namespace testing_support
