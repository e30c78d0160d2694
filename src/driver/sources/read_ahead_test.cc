#include "driver/sources/read_ahead.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/sources/cold_reads.h"
#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::ScratchDir;

// The helper opens every file listed as regular, a bounded number ahead of
// the reader, and nothing else: a named pipe listed as one, reached
// through a link, or put in place of a file listed as regular, is left
// unopened.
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
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, "pipe", IN_OPEN), 0);
  ASSERT_GE(::inotify_add_watch(watch, "swapped", IN_OPEN), 0);
  const int files = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(files, 0);
  ASSERT_GE(::inotify_add_watch(files, "d", IN_OPEN), 0);

  // Counts the opens of files in "d" until `count` have been seen.
  auto awaitOpens = [&](std::size_t count) {
    alignas(inotify_event) char events[64 * 1024];
    std::size_t seen = 0;
    while (seen < count) {
      const ssize_t n = ::read(files, events, sizeof events);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        ++seen;
      }
    }
    return seen;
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
