/*
 * Reads real files, directories, links, pipes and sockets made in a scratch directory and checks
 * both bytes and failure text. The first test holds ReadWholeFile to literal outcomes; the second
 * uses ReadWholeFile as the reference for a SourceReader kept across many paths, and the third
 * uses a SourceReader without the hint as the reference for one given it. Every test makes the
 * scratch directory its working directory, so the relative names it reads resolve there.
 */
#include "driver/source_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::DirectoryNames;
using testing_support::MakeSocket;
using testing_support::ScratchDir;

// The read's outcome as "<bytes>" or "<bytes>|<failure>".
std::string ReadOutcome(const std::string& path, std::string& buffer) {
  auto read = ReadWholeFile(path, buffer);
  // A failed read shows the buffer too, so an expectation beginning with the bar also requires
  // that nothing was left in it.
  return read ? buffer : buffer + "|" + read.error().message;
}

TEST(ReadWholeFileTest, ReadsRegularFilesAndRefusesEverythingElse) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("long.md", std::string(100000, 'x'));
  dir.Write("short.md", "---\ntitle: a\n---\n");
  dir.Write("empty", "");
  dir.MakeDir("sub");
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", "zero"), 0);
  ASSERT_EQ(::symlink("sub", "link-to-dir"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  MakeSocket("socket");

  std::string buffer;
  EXPECT_EQ(ReadOutcome("long.md", buffer), std::string(100000, 'x'));
  // The buffer is reused: a shorter file leaves nothing of the longer one.
  EXPECT_EQ(ReadOutcome("short.md", buffer), "---\ntitle: a\n---\n");
  EXPECT_EQ(ReadOutcome("empty", buffer), "");
  EXPECT_EQ(ReadOutcome("missing.md", buffer),
            "|open missing.md: No such file or directory");
  EXPECT_EQ(ReadOutcome("sub", buffer), "|read sub: Is a directory");
  EXPECT_EQ(ReadOutcome("link-to-dir", buffer),
            "|read link-to-dir: Is a directory");
  EXPECT_EQ(ReadOutcome("dangling", buffer),
            "|open dangling: No such file or directory");
  // Neither blocks nor reads without end.
  EXPECT_EQ(ReadOutcome("pipe", buffer), "|read pipe: not a regular file");
  EXPECT_EQ(ReadOutcome("zero", buffer), "|read zero: not a regular file");
  // Unlike the pipe, a socket file already fails at open, hence the other verb.
  EXPECT_EQ(ReadOutcome("socket", buffer),
            "|open socket: No such device or address");
}

TEST(SourceReaderTest, ReadsLikeReadWholeFileAcrossDirectories) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("a/one.md", "one");
  dir.Write("a/two.md", "two");
  dir.Write("b/three.md", std::string(70000, '3'));
  dir.Write("top.md", "top");
  dir.MakeDir("a/sub");
  // The order makes the one reader go on after failures, change directory, take a name without
  // one, then reach a/one.md by absolute and by relative path.
  const std::vector<std::string> paths = {
      "a/one.md",  "a/two.md", "a/missing.md",   "a/sub",   "b/three.md",
      "gone/x.md", "top.md",   dir / "a/one.md", "a/one.md"};
  SourceReader reader;
  std::string viaReader;
  std::string direct;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto got = reader.Read(path, viaReader);
    auto want = ReadWholeFile(path, direct);
    // An ASSERT, because error() below is valid only when both reads failed.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) {
      EXPECT_EQ(got.error().message, want.error().message);
    }
    EXPECT_EQ(viaReader, direct);
  }
}

// The listing's word that an entry is a regular file only spares the size
// question: whatever the entry turns out to be when it is read (it may have
// been replaced since it was listed), the outcome is the same as without.
TEST(SourceReaderTest, AnEntryListedRegularReadsAsWithoutTheHint) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  // Sizes just below, at and just above 65536, and one several times larger.
  const std::size_t sizes[] = {1, 65535, 65536, 65537, 200000};
  std::vector<std::string> paths;
  for (const std::size_t size : sizes) {
    std::string text(size, 'x');
    // Distinct end bytes expose a shifted or cut text; at size 1 both writes hit the same byte,
    // leaving only the exclamation mark.
    text.front() = '-';
    text.back() = '!';
    paths.push_back("size-" + std::to_string(size));
    dir.Write(paths.back(), text);
  }
  dir.Write("empty", "");
  dir.MakeDir("sub");
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", "zero"), 0);
  for (const char* other : {"empty", "sub", "pipe", "zero", "missing"}) {
    paths.emplace_back(other);
  }
  SourceReader hinted;
  SourceReader plain;
  std::string viaHint = "left over";
  std::string direct;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The hint is given for every path, so it is false for sub, pipe, zero and missing.
    auto got = hinted.Read(path, viaHint, true);
    auto want = plain.Read(path, direct);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) {
      EXPECT_EQ(got.error().message, want.error().message);
    }
    EXPECT_EQ(viaHint, direct);
  }
}

}  // namespace
}  // namespace driver
