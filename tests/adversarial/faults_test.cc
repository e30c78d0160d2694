// Injected faults: files that change between discovery and reading, trees
// that cannot be walked, and feeds that cannot be written. Permission cases
// run the program as user nobody, since root may read and write anything.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "feed_checks.h"
#include "support/open_gate.h"

namespace testing_support {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;

// What the tests below need root for, besides kAsNobody.
constexpr const char* kFanotify =
    "hold the program at a file's opening (fanotify)";

TEST(FaultTest, FilesThatChangeBetweenDiscoveryAndReading) {
  PELMORA_SKIP_UNLESS_ROOT(kFanotify);
  ScratchDir dir;
  for (const char* name : {"a.md", "b.md", "c.md", "d.md", "e.md"}) {
    dir.Write(std::string("docs/") + name, Document(name));
  }
  const std::string work = NobodyDir(dir, "work");
  const std::string docs = dir / "docs";
  // Discovery is over when a.md is first opened: what changes then changes
  // between discovery and reading, at a known moment.
  std::atomic<bool> opened = false;
  auto change = [&] {
    ::unlink((docs + "/b.md").c_str());    // vanishes
    ::chmod((docs + "/c.md").c_str(), 0);  // becomes unreadable
    ::unlink((docs + "/d.md").c_str());    // becomes a directory
    ::mkdir((docs + "/d.md").c_str(), 0755);
    EXPECT_EQ(::truncate((docs + "/e.md").c_str(), 0), 0);  // loses its content
  };
  OpenGate gate(docs + "/a.md", 0, [&](pid_t, const std::string&) {
    if (!opened.exchange(true)) change();
  });
  PELMORA_REQUIRE_GATE(gate);
  // Documents read ahead would be read while a.md is held: one thread
  // reads them, in turn, after it.
  const TreeRun tree =
      RunOnTree(dir, docs,
                {.cwd = work,
                 .env = {{"TZ", "Asia/Shanghai"}, {"PELMORA_TEST_POOL", "1,1"}},
                 .asNobody = true});
  EXPECT_TRUE(opened);
  ExpectCompleteRun(tree, work, 5);
  const std::string noDate = "time generate failed: ";
  EXPECT_THAT(tree.run.out,
              MatchesRegex("read file failed: open " + docs +
                           "/b.md: No such file or directory\n" + noDate +
                           "[^\n]*\n"
                           "read file failed: open " +
                           docs + "/c.md: Permission denied\n" + noDate +
                           "[^\n]*\n"
                           "read file failed: read " +
                           docs + "/d.md: Is a directory\n" + noDate +
                           "[^\n]*\n" + noDate + "[^\n]*\n"));
  EXPECT_THAT(tree.feed, HasSubstr("<title>a.md</title>"));
}

// A link counts as a source file even when its target cannot be read, so a.md, b and c make three
// items. The messages name the link's path, not the target's.
TEST(FaultTest, LinksWhoseTargetsAreGoneOrOutOfReach) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  dir.Write("docs/a.md", Document("A"));
  dir.Write("gone.md", Document("gone"));
  dir.Write("private/hidden.md", Document("hidden"));
  // The directory belongs to root, so mode 0700 keeps nobody from passing through it to hidden.md,
  // whatever the mode of the file itself.
  ASSERT_EQ(::chmod((dir / "private").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "gone.md").c_str(), (dir / "docs/b").c_str()), 0);
  ASSERT_EQ(
      ::symlink((dir / "private/hidden.md").c_str(), (dir / "docs/c").c_str()),
      0);
  ASSERT_EQ(::unlink((dir / "gone.md").c_str()), 0);
  const std::string work = NobodyDir(dir, "work");
  const TreeRun tree =
      RunOnTree(dir, dir / "docs", {.cwd = work, .asNobody = true});
  ExpectCompleteRun(tree, work, 3);
  EXPECT_THAT(tree.run.out,
              HasSubstr("read file failed: open " + (dir / "docs/b") +
                        ": No such file or directory\n"));
  EXPECT_THAT(tree.run.out,
              HasSubstr("read file failed: open " + (dir / "docs/c") +
                        ": Permission denied\n"));
}

// A directory whose names can be listed but whose entries cannot be looked
// at, and one that can be entered but not listed.
TEST(FaultTest, PartlyAccessibleSubdirectoriesEndTheRunBeforeAnyRead) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  // The last digit of the mode applies to nobody. With 0744 it is 4, read without search: the
  // names can be listed but lstat on x.md fails. With 0711 it is 1, search without read: the
  // directory itself cannot be opened for listing.
  for (const auto& [mode, failure] :
       {std::pair{0744, "lstat .*/docs/sub/x.md: Permission denied\n"},
        std::pair{0711, "open .*/docs/sub: Permission denied\n"}}) {
    // The trace prints the mode in decimal: 484 stands for 0744 and 457 for 0711.
    SCOPED_TRACE(mode);
    ScratchDir dir;
    dir.Write("docs/a.md", Document("A"));
    dir.Write("docs/sub/x.md", Document("X"));
    ASSERT_EQ(::chmod((dir / "docs/sub").c_str(), mode), 0);
    const std::string work = NobodyDir(dir, "work");
    // An old feed is put in place so that the last check can show that the failed run did not
    // touch it.
    dir.Write("work/pelmora.xml", "previous");
    const TreeRun tree =
        RunOnTree(dir, dir / "docs", {.cwd = work, .asNobody = true});
    EXPECT_EQ(tree.run.status, 1);
    EXPECT_EQ(tree.run.out, "");
    // The error follows a date and a time, as in "2023/11/11 12:54:28 ".
    EXPECT_THAT(tree.run.err,
                MatchesRegex("[0-9/]{10} [0-9:]{8} " + std::string(failure)));
    EXPECT_EQ(tree.feed, "previous");
  }
}

// Standard output inherited non-blocking and often full: every message
// arrives, in order, on one thread and with workers, and the run is as
// with a blocking pipe.
TEST(FaultTest, EveryMessageReachesANonBlockingStandardOutput) {
  constexpr int kMessages = 2000;
  ScratchDir dir;
  std::string expected;
  for (int i = 0; i < kMessages; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "bad-%04d", i);
    dir.Write("docs/" + std::string(date) + ".md",
              "---\ntitle: T\ndate: " + std::string(date) + "\n---\n");
    expected += "time generate failed: cannot read date \"" +
                std::string(date) + "\": the year needs four digits, found \"" +
                date + "\"\n";
  }
  for (const char* shape : {"0,1", "4,8"}) {
    SCOPED_TRACE(shape);
    const TreeRun tree = RunOnTree(
        dir, dir / "docs",
        {.env = {{"TZ", "Asia/Shanghai"}, {"PELMORA_TEST_POOL", shape}},
         .stdoutNonBlockingAndSlow = true});
    ExpectCompleteRun(tree, dir.Path(), kMessages);
    EXPECT_EQ(CountOf(tree.run.out, "\n"), std::size_t{kMessages});
    EXPECT_TRUE(tree.run.out == expected) << "messages lost or out of order";
  }
}

struct WriteFault {
  std::string name;
  // Prepares `work` (the program's directory) and `elsewhere`, and returns
  // the options of the run.
  std::function<ProgramOptions(const ScratchDir&, const std::string& work,
                               const std::string& elsewhere)>
      setUp;
  // Compared exactly, with a newline added, as the whole standard output.
  std::string message;  // after "write rss meta to file failed: "
  // The file whose content must survive, relative to the scratch dir.
  std::string kept;
};

// GoogleTest finds this by argument-dependent lookup and names the case in failures instead of
// dumping the struct's bytes.
void PrintTo(const WriteFault& f, std::ostream* os) { *os << f.name; }

class WriteFaultTest : public testing::TestWithParam<WriteFault> {};

TEST_P(WriteFaultTest, FailsWithStatus1AndKeepsThePreviousFeed) {
  const WriteFault& fault = GetParam();
  ScratchDir dir;
  // Fifty items make the feed larger than the limit of 2048 in the half-way case: their pubDate
  // elements alone take 50 times 50 bytes, or 2500.
  for (int i = 0; i < 50; ++i) {
    dir.Write("docs/" + std::to_string(i) + ".md", Document("T"));
  }
  dir.MakeDir("work");
  dir.MakeDir("elsewhere");
  const std::string previous = "previous feed\n";
  // Must come before setUp, which may link to this file. It also makes missing parent directories,
  // which is how pelmora.xml becomes a directory in one case.
  if (!fault.kept.empty()) dir.Write(fault.kept, previous);
  ProgramOptions options = fault.setUp(dir, dir / "work", dir / "elsewhere");
  if (options.asNobody) {
    PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  }
  options.args = {"-root", dir / "docs"};
  options.cwd = dir / "work";
  options.timeoutSeconds = kTimeCapSeconds;
  // Taken after setUp, so that the links it makes count as present before the run.
  const std::vector<std::string> before = DirectoryNames(dir / "work");
  const std::vector<std::string> beforeElsewhere =
      DirectoryNames(dir / "elsewhere");

  const ProgramRun run = RunProgram(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "write rss meta to file failed: " + fault.message + "\n");
  if (!fault.kept.empty()) {
    EXPECT_EQ(dir.Read(fault.kept), previous);
  }
  // No temporary file is left behind, here or beside a link's target.
  EXPECT_EQ(DirectoryNames(dir / "work"), before);
  EXPECT_EQ(DirectoryNames(dir / "elsewhere"), beforeElsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteFaultTest,
    testing::Values(
        WriteFault{
            "ANotWritableDirectoryAndFeed",
            [](const ScratchDir&, const std::string&, const std::string&) {
              return ProgramOptions{.asNobody = true};
            },
            "open pelmora.xml: Permission denied", "work/pelmora.xml"},
        WriteFault{"AHalfWayWriteThroughALink",
                   [](const ScratchDir&, const std::string& work,
                      const std::string& elsewhere) {
                     // The feed's name leads to a file in another directory, so the old content
                     // behind the link has to survive a write that breaks off.
                     EXPECT_EQ(::symlink((elsewhere + "/feed.xml").c_str(),
                                         (work + "/pelmora.xml").c_str()),
                               0);
                     return ProgramOptions{.fileSizeLimit = 2048};
                   },
                   "write pelmora.xml: File too large", "elsewhere/feed.xml"},
        WriteFault{
            "ADiskThatIsFull",
            [](const ScratchDir&, const std::string& work, const std::string&) {
              // Opening /dev/full works and each write to it fails with ENOSPC, so the message
              // says "write" and not "open".
              EXPECT_EQ(::symlink("/dev/full", (work + "/pelmora.xml").c_str()),
                        0);
              return ProgramOptions{};
            },
            "write pelmora.xml: No space left on device", ""},
        WriteFault{
            "AFeedThatIsADirectory",  // made by writing the kept file in it
            [](const ScratchDir&, const std::string&, const std::string&) {
              return ProgramOptions{};
            },
            "open pelmora.xml: Is a directory", "work/pelmora.xml/inside"},
        WriteFault{
            "ALinkIntoAMissingDirectory",
            [](const ScratchDir&, const std::string& work, const std::string&) {
              // A relative target is resolved from the link's own directory, here work/missing,
              // which does not exist. Creating the file through the link therefore fails with
              // ENOENT.
              EXPECT_EQ(::symlink("missing/feed.xml",
                                  (work + "/pelmora.xml").c_str()),
                        0);
              return ProgramOptions{};
            },
            "open pelmora.xml: No such file or directory", ""}),
    [](const testing::TestParamInfo<WriteFault>& param) {
      return param.param.name;
    });

}  // namespace
}  // namespace testing_support
