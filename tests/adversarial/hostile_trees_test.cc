// Hostile trees: special files, link loops, odd names, depth and breadth.
// Every path still yields exactly one item, and nothing blocks or hangs.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

#include "feed_checks.h"

namespace testing_support {
namespace {

using testing::HasSubstr;

TEST(HostileTreeTest, SpecialFilesAreRefusedUnopened) {
  ScratchDir dir;
  dir.Write("docs/a.md", Document("A"));
  ASSERT_EQ(::mkfifo((dir / "docs/fifo").c_str(), 0644), 0);
  MakeSocket(dir / "docs/socket");
  for (const char* device : {"null", "zero", "urandom", "tty"}) {
    ASSERT_EQ(::symlink((std::string("/dev/") + device).c_str(),
                        (dir / "docs/" + device).c_str()),
              0);
  }
  // A writer waiting on the pipe: opening the pipe to refuse it would let
  // the writer go on, into a pipe without a reader.
  std::thread writer([&] {
    const int fd = ::open((dir / "docs/fifo").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dir / "docs/fifo").c_str(), IN_OPEN),
            0);

  const TreeRun tree = RunOnTree(dir, "docs");
  char events[4096];
  const ssize_t opened = ::read(watch, events, sizeof events);
  // Let the writer go.
  const int reader =
      ::open((dir / "docs/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  ::close(reader);
  ::close(watch);

  EXPECT_EQ(opened, -1) << "the named pipe was opened";
  ExpectCompleteRun(tree, dir.Path(), 7);
  EXPECT_EQ(CountOf(tree.run.out, "read file failed: "), 6u) << tree.run.out;
  for (const char* name :
       {"fifo", "null", "socket", "tty", "urandom", "zero"}) {
    EXPECT_THAT(tree.run.out,
                HasSubstr("read file failed: read docs/" + std::string(name) +
                          ": not a regular file\n"));
  }
  EXPECT_THAT(tree.feed, HasSubstr("<title>A</title>"));
}

TEST(HostileTreeTest, SymbolicLinkLoopsAreReadFailures) {
  ScratchDir dir;
  dir.MakeDir("docs/sub");
  const auto link = [&](const char* target, const std::string& name) {
    ASSERT_EQ(::symlink(target, (dir / name).c_str()), 0) << name;
  };
  link("b", "docs/a");
  link("a", "docs/b");
  link("self", "docs/self");
  link("..", "docs/sub/up");  // to a directory holding the link itself
  link("up/sub/round", "docs/sub/round");  // round through the directory
  const TreeRun tree = RunOnTree(dir, "docs");
  ExpectCompleteRun(tree, dir.Path(), 5);
  EXPECT_EQ(CountOf(tree.run.out, "read file failed: "), 5u) << tree.run.out;
  EXPECT_THAT(tree.run.out,
              HasSubstr("read file failed: open docs/a: Too many levels of "
                        "symbolic links\n"));
  EXPECT_THAT(
      tree.run.out,
      HasSubstr("read file failed: read docs/sub/up: Is a directory\n"));
}

TEST(HostileTreeTest, OddFileNamesKeepTheirBytewiseOrder) {
  ScratchDir dir;
  std::vector<std::string> names = {"a b.md",          "a\nb.md",    "a\tb.md",
                                    "a\xFF.md",        "-root.md",   " .md",
                                    "\xE4\xB8\xAD.md", "pelmora.xml"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    dir.Write(
        "docs/" + names[i],
        Document(names[i] == "pelmora.xml" ? "feed" : "T" + std::to_string(i)));
  }
  const TreeRun tree = RunOnTree(dir, "docs");
  ExpectCompleteRun(tree, dir.Path(), names.size());
  EXPECT_EQ(tree.run.out, "");
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::size_t at = 0;
  for (const std::string& name : sorted) {
    const std::size_t i =
        std::find(names.begin(), names.end(), name) - names.begin();
    const std::string title =
        "<title>" + (name == "pelmora.xml" ? "feed" : "T" + std::to_string(i)) +
        "</title>";
    const std::size_t found = tree.feed.find(title, at);
    ASSERT_NE(found, std::string::npos) << title << " after " << at;
    at = found;
  }
}

TEST(HostileTreeTest, ATree500LevelsDeep) {
  ScratchDir dir;
  std::string path = "docs";
  for (int level = 0; level < 500; ++level) {
    dir.Write(path + "/f.md", Document("L" + std::to_string(level)));
    path += "/d";
  }
  const TreeRun tree = RunOnTree(dir, "docs");
  ExpectCompleteRun(tree, dir.Path(), 500);
  EXPECT_EQ(tree.run.out, "");
  // "d" sorts before "f.md": the deepest document comes first.
  EXPECT_LT(tree.feed.find("<title>L499</title>"),
            tree.feed.find("<title>L498</title>"));
  EXPECT_LT(tree.feed.find("<title>L1</title>"),
            tree.feed.find("<title>L0</title>"));
}

TEST(HostileTreeTest, HundredThousandEmptyFiles) {
  ScratchDir dir;
  dir.MakeDir("docs");
  const int docs = ::open((dir / "docs").c_str(), O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(docs, 0);
  for (int i = 0; i < 100000; ++i) {
    const std::string name = "f" + std::to_string(i);
    const int fd =
        ::openat(docs, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  ::close(docs);
  const TreeRun tree = RunOnTree(dir, "docs");
  ExpectCompleteRun(tree, dir.Path(), 100000);
  EXPECT_EQ(CountOf(tree.run.out, "time generate failed: "), 100000u);
}

// A file far larger than memory (a sparse disk image, say) cannot be read
// whole; it is a read failure, not the end of the run. Not built under
// the sanitizers, which end the process when an allocation fails.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(HostileTreeTest, AFileLargerThanMemoryIsAReadFailure) {
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  overcommit >> mode;
  if (mode == 1) GTEST_SKIP() << "the kernel grants any allocation";
  ScratchDir dir;
  dir.Write("docs/a.md", Document("A"));
  const int fd = ::open((dir / "docs/disk.img").c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  if (::ftruncate(fd, off_t{1} << 40) != 0) {
    ::close(fd);
    GTEST_SKIP() << "the file system holds no sparse file of 1 TB";
  }
  ::close(fd);
  const TreeRun tree = RunOnTree(dir, "docs");
  ExpectCompleteRun(tree, dir.Path(), 2);
  EXPECT_THAT(tree.run.out, HasSubstr("read file failed: read docs/disk.img: "
                                      "Cannot allocate memory\n"));
  EXPECT_THAT(tree.feed, HasSubstr("<title>A</title>"));
}
#endif

// A chain of directories made and removed through descriptors, since its
// full path is longer than the system accepts.
class DeepChain {
 public:
  DeepChain(const std::string& top, int levels) : top_(top), levels_(levels) {
    int fd = ::open(top.c_str(), O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      ::mkdirat(fd, kName, 0755);
      const int next = ::openat(fd, kName, O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    if (fd >= 0) {
      const int file =
          ::openat(fd, "f.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      const std::string text = Document("deep");
      if (::write(file, text.data(), text.size()) < 0) ::perror("write");
      ::close(file);
      ::close(fd);
    }
  }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;
  ~DeepChain() {
    // Down to the bottom, then up through "..", removing each level: two
    // descriptors at any depth.
    int fd = ::open(top_.c_str(), O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels_ && fd >= 0; ++i) {
      const int next = ::openat(fd, kName, O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    if (fd < 0) return;
    ::unlinkat(fd, "f.md", 0);
    for (int i = 0; i < levels_ && fd >= 0; ++i) {
      const int up = ::openat(fd, "..", O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = up;
      if (fd >= 0) ::unlinkat(fd, kName, AT_REMOVEDIR);
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  static constexpr const char* kName = "dir";
  std::string top_;
  int levels_;
};

// Depth costs no descriptors, and memory only in proportion: the walk
// keeps the directory it lists open and no other, the reader the file's
// directory. A tree whose paths are longer than the system accepts whole is
// walked and read all the same, 30,000 levels (paths of 120 KB) within
// 64 MiB of address space.
TEST(HostileTreeTest, ATreeOfAnyDepthUnderFewDescriptors) {
  const struct {
    int levels;
    long openFiles;
    std::optional<long> addressSpace;
  } cases[] = {
    {30, 12, {}},
    {1100, 12, {}},  // 1100: 4400 bytes
    {1100, 1024, {}},
// Not under the sanitizers, whose shadow memory needs more address space
// than the limit, nor under an emulator, whose own address space is what
// the limit bounds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(PELMORA_UNDER_EMULATOR)
    {30000, 12, long{64} << 20},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, " +
                 std::to_string(c.openFiles) + " descriptors");
    ScratchDir dir;
    dir.MakeDir("docs");
    const DeepChain chain(dir / "docs", c.levels);
    ProgramOptions options;
    options.openFilesLimit = c.openFiles;
    options.addressSpaceLimit = c.addressSpace;
    const TreeRun tree = RunOnTree(dir, "docs", options);
    ExpectCompleteRun(tree, dir.Path(), 1);
    EXPECT_EQ(tree.run.out, "");
    EXPECT_EQ(tree.run.err, "");
    EXPECT_THAT(tree.feed, HasSubstr("<title>deep</title>"));
  }
}

}  // namespace
}  // namespace testing_support
