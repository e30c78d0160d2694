#include "driver/sources/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/sources/cold_reads.h"
#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::ScratchDir;

// Counts the opens that the inotify instance `files` reports, until
// `count` have been seen or none comes for five seconds.
std::size_t AwaitOpens(int files, std::size_t count) {
  alignas(inotify_event) char events[64 * 1024];
  std::size_t seen = 0;
  while (seen < count) {
    pollfd ready{files, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) break;
    const ssize_t n = ::read(files, events, sizeof events);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      ++seen;
    }
  }
  return seen;
}

// Drops the file's pages from the page cache; whether it is out of it then
// (a file system that keeps its files in memory cannot let them go).
bool Evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::fdatasync(fd);
  // Asked of the mapping, which reads nothing in (a read that will not
  // wait still has the system read the file in behind it).
  void* const mapped = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
  bool out = false;
  // Pages still in a CPU's batch of recently used ones are let go on a
  // later try.
  for (int attempt = 0; mapped != MAP_FAILED && attempt < 10 && !out;
       ++attempt) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    unsigned char resident = 1;
    out = ::mincore(mapped, 1, &resident) == 0 && (resident & 1) == 0;
  }
  if (mapped != MAP_FAILED) ::munmap(mapped, 1);
  ::close(fd);
  return out;
}

// The helper opens every file listed as regular that is not in the page
// cache, a bounded number ahead of the reader, and nothing else: a named
// pipe listed as one, reached through a link, or put in place of a file
// listed as regular, is left unopened.
TEST(ReadAheadTest, OpensOnlyRegularFilesAndNoFurtherThanAllowed) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  const std::size_t kFiles = 3 * ReadAhead::kAhead;
  SourcePaths paths;
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::symlink("pipe", "link"), 0);
  ASSERT_EQ(::mkfifo("swapped", 0644), 0);
  paths.push_back("pipe", DT_FIFO);
  paths.push_back("link", DT_LNK);
  paths.push_back("swapped", DT_REG);
  paths.push_back("missing.md", DT_REG);  // gone since it was listed
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = "d/" + std::to_string(i) + ".md";
    dir.Write(name, "text");
    paths.push_back(name, DT_REG);
  }
  for (std::size_t i = 0; i < kFiles; ++i) {
    if (!Evict("d/" + std::to_string(i) + ".md")) {
      GTEST_SKIP() << "the scratch file system keeps its files in memory: "
                      "set TMPDIR to a directory on a disk";
    }
  }
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, "pipe", IN_OPEN), 0);
  ASSERT_GE(::inotify_add_watch(watch, "swapped", IN_OPEN), 0);
  const int files = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(files, 0);
  ASSERT_GE(::inotify_add_watch(files, "d", IN_OPEN), 0);
  const auto awaitOpens = [&](std::size_t count) {
    return AwaitOpens(files, count);
  };

  ReadAhead ahead(paths);
  ahead.Reached(0, false);
  ahead.Reached(0, true);
  // With the reader at the first path, the helper goes as far as allowed
  // and waits there.
  EXPECT_EQ(awaitOpens(ReadAhead::kAhead - 4), ReadAhead::kAhead - 4);
  ahead.Reached(2 * ReadAhead::kAhead, true);
  EXPECT_EQ(awaitOpens(2 * ReadAhead::kAhead), 2 * ReadAhead::kAhead);
  ahead.Stop();

  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1)
      << "the named pipe was opened";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watch);
  ::close(files);
}

// Past a long run of files already in the page cache, the helper looks at
// one file in ReadAhead::kLookEvery only: a warm tree, or the warm rest of
// one cold at first, costs it little.
TEST(ReadAheadTest, LooksAtFewFilesPastALongRunOfCachedOnes) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  const std::size_t kFiles = ReadAhead::kCachedRun + 40 * ReadAhead::kLookEvery;
  SourcePaths paths;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = "d/" + std::to_string(i) + ".md";
    dir.Write(name, "text");  // in the page cache, as written
    paths.push_back(name, DT_REG);
  }
  // Where the system cannot tell whether a file is in the page cache (an
  // emulator without reads that will not wait), every file is taken for
  // one that is not.
  const int probe = ::open("d/0.md", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  char byte;
  iovec piece{&byte, 1};
  const bool systemTells = ::preadv2(probe, &piece, 1, 0, RWF_NOWAIT) >= 0;
  ::close(probe);
  const int files = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(files, 0);
  ASSERT_GE(::inotify_add_watch(files, "d", IN_OPEN), 0);
  ReadAhead ahead(paths);
  ahead.Reached(0, true);
  ahead.Reached(kFiles, true);
  // From path 1: a run of kCachedRun, then one in kLookEvery of the rest.
  std::size_t looked = ReadAhead::kCachedRun;
  for (std::size_t i = 1 + ReadAhead::kCachedRun; i < kFiles; ++i) {
    if (i % ReadAhead::kLookEvery == 0) ++looked;
  }
  if (!systemTells) looked = kFiles - 1;
  EXPECT_EQ(AwaitOpens(files, kFiles), looked);
  ahead.Stop();
  ::close(files);
}

// Stopping ends a helper that waits for the reader, and one never started.
TEST(ReadAheadTest, StopsWhereverItIs) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  SourcePaths paths;
  for (std::size_t i = 0; i < 2 * ReadAhead::kAhead; ++i) {
    paths.push_back("absent-" + std::to_string(i), DT_REG);
  }
  {
    ReadAhead waiting(paths);
    waiting.Reached(0, true);
  }
  ReadAhead never(paths);
  never.Stop();
  never.Reached(0, true);  // after Stop: nothing starts
  never.Stop();
}

// The helper is started by the reads' answers (did each wait for the
// device): at once on a cold cache, not for the few files evicted from a
// warm tree, and when a warm run turns cold. `answers`: 'c' a read that
// waited, 'w' one that did not; `coldAt`: the answer after which the reads
// are cold (1 the first), 0 for never.
TEST(ColdReadsTest, ColdOnlyWhenAShareOfTheReadsWaited) {
  const auto repeat = [](const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  const struct {
    const char* what;
    std::string answers;
    std::size_t coldAt;
  } cases[] = {
      {"a cold cache", repeat("c", 100), 2},
      {"one file cached, then cold", "w" + repeat("c", 10), 3},
      {"all warm", repeat("w", 1000), 0},
      {"a single cold read first", "c" + repeat("w", 1000), 0},
      {"one cold read in sixteen", repeat(repeat("w", 15) + "c", 60), 0},
      {"two early cold reads among many warm ones",
       "wc" + repeat("w", 9) + "c" + repeat("w", 500), 0},
      {"one cold read in four", repeat("wwwc", 10), 8},
      {"warm, then cold", repeat("w", 500) + repeat("c", 30), 516},
      {"cold reads far apart never add up", repeat(repeat("w", 63) + "c", 30),
       0},
  };
  for (const auto& row : cases) {
    ColdReads reads;
    std::size_t coldAt = 0;
    for (std::size_t i = 0; i < row.answers.size(); ++i) {
      reads.Note(row.answers[i] == 'c');
      if (coldAt == 0 && reads.Cold()) coldAt = i + 1;
    }
    EXPECT_EQ(coldAt, row.coldAt) << row.what;
    EXPECT_EQ(reads.Cold(), row.coldAt != 0) << row.what << ": stays cold";
  }
}

}  // namespace
}  // namespace driver
