#include "driver/sources/read_ahead.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

}  // namespace
}  // namespace driver
