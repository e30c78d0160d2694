// Runs whose documents are handled by several threads: whatever the number
// of threads and however far they may go ahead, the run says and writes
// what a run in one thread does, to the byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "feed_checks.h"

namespace testing_support {
namespace {

// The feed with the channel's own date (the time of the run) masked.
std::string MaskChannelDate(std::string feed) {
  const std::string open = "\n    <pubDate>";
  const std::size_t at = feed.find(open);
  if (at == std::string::npos) return feed;
  const std::size_t end = feed.find("</pubDate>", at);
  return feed.replace(at + open.size(), end - at - open.size(), "(now)");
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::string feed;
};

// "workers,window[,startable[,bytes held]]": the threads forced in a build
// with tests;
// empty: as many as the run would have.
Outcome RunShaped(const std::string& root, const std::string& cwd,
                  const std::string& shape, bool asNobody) {
  ProgramOptions options{.args = {"-root", root}, .cwd = cwd};
  if (!shape.empty()) options.env.emplace_back("PELMORA_TEST_POOL", shape);
  options.asNobody = asNobody;
  options.timeoutSeconds = kTimeCapSeconds;
  const ProgramRun run = RunProgram(options);
  EXPECT_FALSE(run.timedOut);
  return {run.status, run.out, run.err,
          MaskChannelDate(ReadFile(cwd + "/pelmora.xml"))};
}

// One thread alone first, then the shapes to compare with it: one worker,
// a few and many, a window of one and of a few documents, threads the
// system would not start (one of four, none), and windows that may hold
// few bytes, so that workers wait for their documents' turn.
void ExpectEveryShapeAlike(const std::string& root, const std::string& cwd,
                           bool asNobody = false) {
  const Outcome alone = RunShaped(root, cwd, "0,1", asNobody);
  ASSERT_EQ(alone.status, 0) << alone.err;
  for (const std::string shape : {"1,1", "2,1", "2,4", "8,1", "8,4", "4,2,1",
                                  "4,2,0", "8,64,,0", "3,16,,1000", ""}) {
    SCOPED_TRACE("shape \"" + shape + "\"");
    const Outcome pooled = RunShaped(root, cwd, shape, asNobody);
    EXPECT_EQ(pooled.status, alone.status);
    EXPECT_EQ(pooled.out, alone.out);
    EXPECT_EQ(pooled.err, alone.err);
    EXPECT_EQ(pooled.feed, alone.feed);
  }
}

TEST(ThreadsTest, TheExamplesAreTheSameWithAnyThreads) {
  ScratchDir dir;
  ExpectEveryShapeAlike(SourceDir() + "/examples", dir.Path());
}

// Documents that fail in every way the run reports, scattered at random
// (with a fixed seed) among good ones in several directories; with
// `unreadable`, some the user cannot read as well.
void PlantFailingTree(const ScratchDir& dir, bool unreadable) {
  enum Kind {
    kGood,
    kNoFrontMatter,
    kSyntax,
    kFields,
    kDate,
    kEmpty,
    kBinary,
    kDirectoryLink,
    kDanglingLink,
    kSocket,
    kUnreadable,
  };
  // Bytes that are no text: invalid UTF-8, a NUL and a control character.
  constexpr char kNoText[] = "---\ntitle: \xff\xfe\0\x01\n---\n";
  std::vector<Kind> kinds;
  kinds.reserve(40 + 3 * kUnreadable);
  for (int i = 0; i < 40; ++i) kinds.push_back(kGood);
  for (int k = kNoFrontMatter; k <= (unreadable ? kUnreadable : kSocket); ++k) {
    for (int i = 0; i < 3; ++i) kinds.push_back(static_cast<Kind>(k));
  }
  std::mt19937 random(20);
  std::shuffle(kinds.begin(), kinds.end(), random);
  dir.MakeDir("elsewhere");
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string name =
        "docs/" + std::to_string(i % 4) + "/" + std::to_string(100 + i) + ".md";
    const std::string path = dir / name;
    switch (kinds[i]) {
      case kGood:
        dir.Write(name, Document("good " + std::to_string(i)));
        break;
      case kNoFrontMatter:
        dir.Write(name, "just text\n");
        break;
      case kSyntax:
        dir.Write(name, "---\ntitle: [open\n---\n");
        break;
      case kFields:
        dir.Write(name, "---\ntitle: [1, 2]\ndate: 2023-11-11 12:54:28\n---\n");
        break;
      case kDate:
        dir.Write(name, "---\ntitle: day only\ndate: 2023-11-11\n---\n");
        break;
      case kEmpty:
        dir.Write(name, "");
        break;
      case kBinary:
        dir.Write(name, std::string(kNoText, sizeof kNoText - 1));
        break;
      case kDirectoryLink:
        dir.MakeDir("docs/" + std::to_string(i % 4));
        ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
        break;
      case kDanglingLink:
        dir.MakeDir("docs/" + std::to_string(i % 4));
        ASSERT_EQ(::symlink((dir / "gone").c_str(), path.c_str()), 0);
        break;
      case kSocket:
        dir.MakeDir("docs/" + std::to_string(i % 4));
        MakeSocket(path);
        break;
      case kUnreadable:
        dir.Write(name, Document("secret"));
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        break;
    }
  }
}

TEST(ThreadsTest, FailingDocumentsAreTheSameWithAnyThreads) {
  ScratchDir dir;
  PlantFailingTree(dir, false);
  ExpectEveryShapeAlike(dir / "docs", dir.Path());
}

TEST(ThreadsTest, UnreadableFilesAreTheSameWithAnyThreads) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  PlantFailingTree(dir, true);
  const std::string work = NobodyDir(dir, "work");
  const Outcome alone = RunShaped(dir / "docs", work, "0,1", true);
  ASSERT_NE(alone.out.find("Permission denied"), std::string::npos);
  ExpectEveryShapeAlike(dir / "docs", work, true);
}

}  // namespace
}  // namespace testing_support
