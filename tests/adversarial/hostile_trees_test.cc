// Hostile trees: special files, link loops, odd names, depth and breadth.
// Every path still yields exactly one item, and nothing blocks or hangs.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Depth costs descriptors only up to a bound, and memory only in
// proportion: the walk keeps the directory it lists open and, with room
// under the limit on open files, a few levels above it; the reader the
// root and the file's directory. A tree whose paths are longer than the system
// accepts whole is walked and read all the same, 30,000 levels (paths of 120
// KB) within 64 MiB of address space.
TEST(HostileTreeTest, ATreeOfAnyDepthUnderFewDescriptors) {
  const struct {
    int levels;
    long openFiles;
    std::optional<long> addressSpace;
  } cases[] = {
    {30, 12, {}},
    {1100, 12, {}},  // 1100: 4400 bytes
    {1100, 1024, {}},
    {1100, 100, {}},  // room for a few helpers of the walk, if few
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
    options.env.emplace_back("PELMORA_TEST_WALKERS", "8");
    const TreeRun tree = RunOnTree(dir, "docs", options);
    ExpectCompleteRun(tree, dir.Path(), 1);
    EXPECT_EQ(tree.run.out, "");
    EXPECT_EQ(tree.run.err, "");
    EXPECT_THAT(tree.feed, HasSubstr("<title>deep</title>"));
  }
}

// A tree of documents at several depths below `top`, with a link to a
// document and one to a directory among them: the documents' titles, in
// the order of the walk. The messages of a run are NestedTreeMessages.
std::vector<std::string> WriteNestedTree(const std::string& top) {
  std::vector<std::string> titles;
  for (const std::string path :
       {"0.md", "2023/0.md", "2023/11/a.md", "2023/11/b.md",
        "2023/12/deep/c.md", "b/z.md"}) {
    const std::filesystem::path file = top + "/" + path;
    std::filesystem::create_directories(file.parent_path());
    // One document longer than a first read takes.
    const std::string body =
        path == "2023/11/b.md" ? std::string(100000, 'b') + "\n" : "";
    std::ofstream(file) << Document("T-" + path) << body;
    titles.push_back("T-" + path);
  }
  std::filesystem::create_symlink("../0.md", top + "/2023/link.md");
  std::filesystem::create_directory_symlink("11", top + "/2023/link-to-dir");
  return titles;
}
constexpr std::size_t kNestedTreePaths = 8;

// What a run on the nested tree says, about the link to the directory:
// `root` is the root's part of its path ("docs/", say).
std::string NestedTreeMessages(const std::string& root) {
  return "read file failed: read " + root +
         "2023/link-to-dir: Is a directory\n"
         "time generate failed: cannot read date \"\": the year is missing\n";
}

// Every title of `titles` is in the feed, in that order.
void ExpectTitlesInOrder(const std::string& feed,
                         const std::vector<std::string>& titles) {
  std::size_t at = 0;
  for (const std::string& title : titles) {
    const std::size_t found = feed.find("<title>" + title + "</title>", at);
    ASSERT_NE(found, std::string::npos) << title << " after " << at;
    at = found;
  }
}

// A root that names the current directory, however written, reads every
// document below it, at every depth, and its paths are bare names.
TEST(HostileTreeTest, RootsThatNameTheCurrentDirectory) {
  const struct {
    const char* cwd;  // below the scratch directory
    const char* root;
    const char* shownAs;  // the root's part of a message's path
  } cases[] = {
      {"docs", ".", ""},         {"docs", "./", ""},
      {"docs", ".//.", ""},      {"docs", "2023/..", ""},
      {"docs/b", "..", "../"},   {".", "docs/.", "docs/"},
      {".", "./docs/", "docs/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("-root ") + c.root + " in " + c.cwd);
    ScratchDir dir;
    const std::vector<std::string> titles = WriteNestedTree(dir / "docs");
    ProgramOptions options;
    options.cwd = dir / c.cwd;
    const TreeRun tree = RunOnTree(dir, c.root, options);
    ExpectCompleteRun(tree, options.cwd, kNestedTreePaths);
    EXPECT_EQ(tree.run.out, NestedTreeMessages(c.shownAs));
    ExpectTitlesInOrder(tree.feed, titles);
  }
}

// Names and directories whose lengths are stored in the path list with a
// byte of exactly 0x80 (128 and 256 bytes shared with the path before, a
// rest of 128 bytes) and around them.
TEST(HostileTreeTest, PathsWhoseLengthsAreMultiplesOf128) {
  ScratchDir dir;
  std::vector<std::string> titles;
  std::vector<std::string> paths;
  // "docs/" and a directory name: 127 and 255 bytes, so that the paths in
  // them share 128 and 256 bytes; each name begins with its own letter,
  // so that its length is the rest's.
  for (const std::size_t directory : {std::size_t{127}, std::size_t{255}}) {
    const std::string in = "docs/" + std::string(directory - 5, 'd') + "/";
    for (const std::size_t name : {1u, 127u, 128u, 129u, 255u}) {
      const char first = static_cast<char>('a' + paths.size() % 20);
      paths.push_back(in + first + std::string(name - 1, 'n'));
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    titles.push_back("T" + std::to_string(titles.size()));
    dir.Write(path, Document(titles.back()));
  }
  const TreeRun tree = RunOnTree(dir, "docs");
  ExpectCompleteRun(tree, dir.Path(), paths.size());
  EXPECT_EQ(tree.run.out, "");
  ExpectTitlesInOrder(tree.feed, titles);
}

// A run of the program on `root` from `dir`, with the system calls
// `refused` (CALL=ERRNO) refused as a sandbox refuses them.
TreeRun RunRefusing(const ScratchDir& dir, const std::string& root,
                    const std::vector<std::string>& refused) {
  ProgramOptions options;
  if (!refused.empty()) {
    options.executable = PELMORA_REFUSE_CALLS;
    options.argv0 = "refuse-calls";
    options.args = refused;
    options.args.push_back("--");
    options.args.push_back(ProgramPath());
    options.args.push_back("-root");
    options.args.push_back(root);
    options.cwd = dir.Path();
    options.timeoutSeconds = kTimeCapSeconds;
    ProgramRun run = RunProgram(options);
    return {std::move(run), ReadFile(dir / "pelmora.xml")};
  }
  return RunOnTree(dir, root, options);
}

#ifdef PELMORA_UNDER_EMULATOR
#define PELMORA_SKIP_UNDER_EMULATOR() \
  GTEST_SKIP() << "seccomp filters are missing under the emulator"
#else
#define PELMORA_SKIP_UNDER_EMULATOR() static_cast<void>(0)
#endif

#ifdef PELMORA_UNDER_EMULATOR
// The flags of the first openat call in `trace` (the emulator's log of a
// run's system calls) that opens `name` with `flag` among its flags:
// "O_RDONLY|O_LARGEFILE|...", empty if none.
std::string OpenFlags(const std::string& trace, const std::string& name,
                      const std::string& flag) {
  const std::string call = ",\"" + name + "\",";
  for (std::size_t at = trace.find(call); at != std::string::npos;
       at = trace.find(call, at + 1)) {
    const std::size_t begin = trace.rfind('\n', at) + 1;
    const std::size_t end = trace.find(')', at);
    const std::string flags =
        trace.substr(at + call.size(), end - at - call.size());
    if (trace.compare(trace.find(' ', begin) + 1, 7, "openat(") == 0 &&
        flags.find(flag) != std::string::npos) {
      return flags;
    }
  }
  return "";
}

// The reader opens documents by direct system calls, not through the C
// library: the flags the system sees must hold what the C library's own
// open adds (O_LARGEFILE on 32-bit targets), else a document of 2 GiB or
// more fails to open with EOVERFLOW. Both are seen in the emulator's log
// of one run: the reader opens the root's directory through the C library
// (O_PATH; an O_NOFOLLOW, which the log names wrongly on some targets, is
// kept out of the comparison), and the document directly.
TEST(HostileTreeTest, OpensDocumentsWithTheFlagsOfTheCLibrary) {
  ScratchDir dir;
  dir.Write("docs/sub/doc.md", Document("D"));
  ProgramOptions options;
  options.env.emplace_back("QEMU_STRACE", "1");
  const TreeRun tree = RunOnTree(dir, "docs", options);
  EXPECT_EQ(tree.run.status, 0);
  const std::string library = OpenFlags(tree.run.err, "docs", "O_PATH");
  const std::string reader = OpenFlags(tree.run.err, "doc.md", "O_NONBLOCK");
  ASSERT_NE(library, "") << tree.run.err.substr(0, 4000);
  ASSERT_NE(reader, "") << tree.run.err.substr(0, 4000);
  const auto largeFile = [](const std::string& flags) {
    return flags.find("O_LARGEFILE") != std::string::npos;
  };
  EXPECT_EQ(largeFile(reader), largeFile(library))
      << "the C library: " << library << "; the reader: " << reader;
}
#endif

// A sandbox may refuse the call that opens a path without following
// links, with whatever errno it was told to answer: the run reads as on a
// system without the call, below every subdirectory.
TEST(HostileTreeTest, ASandboxThatRefusesLinkFreeOpeningChangesNothing) {
  PELMORA_SKIP_UNDER_EMULATOR();
  ScratchDir dir;
  const std::vector<std::string> titles = WriteNestedTree(dir / "docs");
  const TreeRun plain = RunRefusing(dir, "docs", {});
  ExpectCompleteRun(plain, dir.Path(), kNestedTreePaths);
  EXPECT_EQ(plain.run.out, NestedTreeMessages("docs/"));
  ExpectTitlesInOrder(plain.feed, titles);
  for (const char* answer : {"ENOSYS", "EPERM", "EACCES", "EINVAL"}) {
    SCOPED_TRACE(answer);
    const TreeRun refused =
        RunRefusing(dir, "docs", {std::string("openat2=") + answer});
    EXPECT_EQ(refused.run.status, plain.run.status) << refused.run.err;
    EXPECT_EQ(refused.run.out, plain.run.out);
    EXPECT_EQ(refused.run.err, plain.run.err);
    EXPECT_EQ(MaskChannelDate(refused.feed), MaskChannelDate(plain.feed));
  }
}

// Where the system will not read without waiting for the device (tmpfs
// refuses RWF_NOWAIT with EOPNOTSUPP; a sandbox may refuse the call), the
// files are read plainly.
TEST(HostileTreeTest, ReadsWhereReadingWithoutWaitingIsRefused) {
  ScratchDir dir;
  // The tree on tmpfs: /dev/shm where it is one, else a tmpfs mounted for
  // the test.
  std::string top = "/dev/shm";
  struct statfs fs {};
  const bool shm = ::statfs(top.c_str(), &fs) == 0 &&
                   fs.f_type == static_cast<decltype(fs.f_type)>(TMPFS_MAGIC);
  std::string mounted;
  if (!shm) {
    PELMORA_SKIP_UNLESS_ROOT("mount a tmpfs");
    mounted = dir / "tmpfs";
    dir.MakeDir("tmpfs");
    ASSERT_EQ(::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=16m"), 0)
        << std::strerror(errno);
    top = mounted;
  }
  std::string onTmpfs = top + "/pelmora-test-XXXXXX";
  ASSERT_NE(::mkdtemp(onTmpfs.data()), nullptr) << std::strerror(errno);
  const std::vector<std::string> titles = WriteNestedTree(onTmpfs);
  const TreeRun tree = RunOnTree(dir, onTmpfs);
  std::filesystem::remove_all(onTmpfs);
  if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
  ExpectCompleteRun(tree, dir.Path(), kNestedTreePaths);
  EXPECT_EQ(tree.run.out, NestedTreeMessages(onTmpfs + "/"));
  ExpectTitlesInOrder(tree.feed, titles);

  PELMORA_SKIP_UNDER_EMULATOR();
  WriteNestedTree(dir / "docs");
  const TreeRun plain = RunRefusing(dir, "docs", {});
  const TreeRun refused = RunRefusing(dir, "docs", {"preadv2=EOPNOTSUPP"});
  ExpectCompleteRun(refused, dir.Path(), kNestedTreePaths);
  EXPECT_EQ(refused.run.out, plain.run.out);
  EXPECT_EQ(MaskChannelDate(refused.feed), MaskChannelDate(plain.feed));
  ExpectTitlesInOrder(refused.feed, titles);

  // A sandbox that refuses reading at an offset at all, past the first
  // files too, which are not asked to wait: every file read as before.
  ScratchDir many;
  for (int i = 0; i < 100; ++i) {
    many.Write("docs/" + std::to_string(i) + ".md",
               Document("M" + std::to_string(i)));
  }
  const TreeRun manyPlain = RunRefusing(many, "docs", {});
  for (const char* answer : {"ENOSYS", "EPERM"}) {
    SCOPED_TRACE(answer);
    const TreeRun manyRefused =
        RunRefusing(many, "docs", {std::string("preadv2=") + answer});
    EXPECT_EQ(manyRefused.run.status, 0) << manyRefused.run.err;
    EXPECT_EQ(manyRefused.run.out, manyPlain.run.out);
    EXPECT_EQ(MaskChannelDate(manyRefused.feed),
              MaskChannelDate(manyPlain.feed));
  }
}

}  // namespace
}  // namespace testing_support
