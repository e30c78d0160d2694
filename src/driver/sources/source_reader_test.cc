#include "driver/sources/source_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "driver/sources/directory_cache.h"
#include "driver/sources/system_calls.h"
#include "support/program.h"
#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::DirectoryNames;
using testing_support::MakeSocket;
using testing_support::ScratchDir;

// Removes the chain of directories named `name` below the current one,
// which is too deep to be removed by path.
void RemoveDeepTree(const std::string& name) {
  std::vector<int> chain = {::open(".", O_DIRECTORY | O_CLOEXEC)};
  for (;;) {
    const int next =
        ::openat(chain.back(), name.c_str(), O_DIRECTORY | O_CLOEXEC);
    if (next < 0) break;
    chain.push_back(next);
  }
  ::unlinkat(chain.back(), "deep.md", 0);
  for (std::size_t i = chain.size() - 1; i > 0; --i) {
    ::close(chain[i]);
    ::unlinkat(chain[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(chain[0]);
}

// Two reads came out the same: both succeeded, or both failed alike, and
// left the same bytes.
void ExpectSameRead(const std::expected<void, Error>& got,
                    const std::string& gotBytes,
                    const std::expected<void, Error>& want,
                    const std::string& wantBytes) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!got) {
    EXPECT_EQ(got.error().message, want.error().message);
  }
  EXPECT_EQ(gotBytes, wantBytes);
}

// The read's outcome as "<bytes>" or "<bytes>|<failure>".
std::string ReadOutcome(const std::string& path, std::string& buffer) {
  auto read = ReadWholeFile(path, buffer);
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
  EXPECT_EQ(ReadOutcome("socket", buffer), "|read socket: not a regular file");
}

// What is not a regular file is refused unopened: a writer waiting on a
// named pipe stays waiting, whether the pipe is listed as one, reached
// through a symbolic link, or of no type the listing knew.
TEST(SourceReaderTest, OpensNothingButRegularFiles) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::symlink("pipe", "link-to-pipe"), 0);
  ASSERT_EQ(::symlink("/dev/tty", "tty"), 0);
  dir.Write("d/file.md", "text");
  ASSERT_EQ(::symlink("../pipe", "d/pipe-link"), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, "pipe", IN_OPEN), 0);

  SourceReader reader;
  std::string bytes;
  const struct {
    const char* path;
    unsigned char listed;
    const char* failure;
  } cases[] = {
      {"pipe", DT_FIFO, "read pipe: not a regular file"},
      {"pipe", DT_UNKNOWN, "read pipe: not a regular file"},
      {"link-to-pipe", DT_LNK, "read link-to-pipe: not a regular file"},
      {"d/pipe-link", DT_LNK, "read d/pipe-link: not a regular file"},
      {"tty", DT_LNK, "read tty: not a regular file"},
      {"d", DT_LNK, "read d: Is a directory"},
      {"missing", DT_LNK, "open missing: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = reader.Read(c.path, bytes, c.listed);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.failure);
    EXPECT_EQ(bytes, "");
  }
  EXPECT_EQ(ReadOutcome("link-to-pipe", bytes),
            "|read link-to-pipe: not a regular file");
  ASSERT_TRUE(reader.Read("d/file.md", bytes, DT_REG).has_value());
  EXPECT_EQ(bytes, "text");

  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1)
      << "the named pipe was opened";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watch);
}

// A file replaced by a named pipe after it was listed as a regular file:
// the pipe is refused, without a wait and without taking what a writer
// left in it, whether the writer is gone or still there.
TEST(SourceReaderTest, RefusesAPipeListedAsARegularFile) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  ASSERT_EQ(::mkfifo("swapped", 0644), 0);
  for (const bool writerStays : {false, true}) {
    SCOPED_TRACE(writerStays ? "the writer stays" : "the writer is gone");
    // Our own reader lets the writer in at once, and keeps what it wrote.
    const int ours = ::open("swapped", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(ours, 0);
    const int writer = ::open("swapped", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "piped", 5), 5);
    if (!writerStays) ::close(writer);

    SourceReader reader;
    std::string bytes = "left over";
    const auto read = reader.Read(SourcePath{"swapped", 0}, bytes, DT_REG);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "read swapped: not a regular file");
    EXPECT_EQ(bytes, "");
    char left[16];
    EXPECT_EQ(::read(ours, left, sizeof left), 5) << "the pipe was read";
    if (writerStays) ::close(writer);
    ::close(ours);
  }
}

// A directory path longer than the system takes whole is followed name by
// name; the walk reaches such files relative to their directories.
TEST(SourceReaderTest, ReadsBelowADirectoryPathLongerThanPathMax) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  const std::string name(200, 'd');
  std::string path;
  int at = ::open(".", O_DIRECTORY | O_CLOEXEC);
  while (path.size() <= PATH_MAX) {
    ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0);
    const int next = ::openat(at, name.c_str(), O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    ::close(at);
    at = next;
    path.append(name).push_back('/');
  }
  const int file =
      ::openat(at, "deep.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::write(file, "deep", 4), 4);
  ::close(file);
  dir.Write("outside/deep.md", "outside");
  ASSERT_EQ(::symlinkat((dir / "outside").c_str(), at, "link"), 0);
  const std::string linked = path + "link/deep.md";
  path.append("deep.md");

  // Whole, as any path, and name by name below a root of "." (the walk's
  // paths), where the link on the way is not followed.
  SourceReader reader;
  std::string bytes;
  auto read = reader.Read(path, bytes, DT_REG);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(bytes, "deep");
  read = reader.Read(SourcePath{path, 0}, bytes, DT_REG);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(bytes, "deep");
  read = reader.Read(SourcePath{linked, 0}, bytes, DT_REG);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message,
            "open " + linked + ": Too many levels of symbolic links");
  EXPECT_EQ(bytes, "");
  reader.Release();
  ::unlinkat(at, "link", 0);
  ::close(at);
  RemoveDeepTree(name);
}

// Below the walk's root, the reader reaches files only through the
// directories the walk listed: a directory replaced by a symbolic link is
// a read failure, wherever the link leads. The root's own part is resolved
// as any path, and a link as the file's own name is read as before.
TEST(SourceReaderTest, FollowsNoLinkOnTheWayBelowTheRoot) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("real/sub/f.md", "real");
  dir.Write("outside/f.md", "outside");
  dir.Write("outside/sub/f.md", "outside");
  ASSERT_EQ(::symlink("real", "via-link"), 0);
  ASSERT_EQ(::symlink("../outside", "real/moved"), 0);
  ASSERT_EQ(::symlink("../../outside/f.md", "real/sub/link.md"), 0);
  const std::string loop = ": Too many levels of symbolic links";
  const struct {
    std::string path;
    std::size_t rootLength;
    unsigned char listed;
    std::string want;
  } cases[] = {
      {"real/sub/f.md", 4, DT_REG, "real"},
      {"via-link/sub/f.md", 8, DT_REG, "real"},
      {"real/sub/link.md", 4, DT_LNK, "outside"},
      {"real/moved/f.md", 4, DT_REG, "|open real/moved/f.md" + loop},
      {"real/moved/sub/f.md", 4, DT_REG, "|open real/moved/sub/f.md" + loop},
      {"via-link/moved/f.md", 8, DT_LNK, "|open via-link/moved/f.md" + loop},
      {"real/moved/f.md", 0, DT_REG, "|open real/moved/f.md" + loop},
      {"via-link/sub/f.md", 0, DT_REG, "|open via-link/sub/f.md" + loop},
      {dir / "real/moved/f.md", (dir / "real").size(), DT_REG,
       "|open " + dir / "real/moved/f.md" + loop},
  };
  SourceReader reader;
  std::string bytes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " below " + std::to_string(c.rootLength));
    const auto read =
        reader.Read(SourcePath{c.path, c.rootLength}, bytes, c.listed);
    EXPECT_EQ(read ? bytes : bytes + "|" + read.error().message, c.want);
  }
}

// The root is kept open from one directory to the next, and a path below
// another root is read below that one: paths of two walks, one root inside
// the other, files at a root beside files further down.
TEST(SourceReaderTest, ReadsEachPathBelowItsOwnRoot) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  for (const char* name : {"one/f.md", "one/sub/f.md", "two/f.md",
                           "two/sub/f.md", "one/two/sub/f.md"}) {
    dir.Write(name, name);
  }
  const std::string two = dir / "two";
  const struct {
    std::string path;
    std::size_t rootLength;
    std::string want;
  } cases[] = {
      {"one/sub/f.md", 3, "one/sub/f.md"},
      {"one/f.md", 3, "one/f.md"},
      {"two/sub/f.md", 3, "two/sub/f.md"},
      {"two/f.md", 3, "two/f.md"},
      {"one/sub/f.md", 3, "one/sub/f.md"},
      {two + "/sub/f.md", two.size(), "two/sub/f.md"},
      {"one/two/sub/f.md", 7, "one/two/sub/f.md"},
      {"one/two/sub/f.md", 3, "one/two/sub/f.md"},
  };
  SourceReader reader;
  std::string bytes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " below " + std::to_string(c.rootLength));
    const auto read =
        reader.Read(SourcePath{c.path, c.rootLength}, bytes, DT_REG);
    EXPECT_EQ(read ? bytes : bytes + "|" + read.error().message, c.want);
  }
}

// Out of descriptors with a directory kept open, the reader lets the
// directory (and the root) go and opens a file listed as regular by its whole
// path, and a link on the way is not followed then either.
TEST(SourceReaderTest, OutOfDescriptorsReadsByTheWholePath) {
#ifdef PELMORA_UNDER_EMULATOR
  // Without openat2 no whole path can be opened safely, and the reader
  // reports the shortage instead; every kernel the program runs on has it.
  open_how how{};
  how.flags = O_PATH;
  const long probe = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
  if (probe < 0 && errno == ENOSYS) {
    GTEST_SKIP() << "openat2 is missing under the emulator";
  }
  if (probe >= 0) ::close(static_cast<int>(probe));
#endif
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("d/a.md", "a");
  dir.Write("d/b.md", "b");
  dir.Write("d/c.md", "c");
  dir.Write("outside/c.md", "outside");
  ASSERT_EQ(::symlink("../outside", "d/link"), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = ::dup(0);  // the descriptor the directory will take
  ASSERT_GE(lowest, 0);
  ::close(lowest);

  SourceReader reader;
  std::string bytes;
  ASSERT_TRUE(reader.Read(SourcePath{"d/a.md", 0}, bytes, DT_REG));
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const auto viaPath = reader.Read(SourcePath{"d/b.md", 0}, bytes, DT_REG);
  const std::string gotB = bytes;
  ASSERT_TRUE(reader.Read(SourcePath{"d/c.md", 0}, bytes, DT_REG));
  const auto viaLink = reader.Read(SourcePath{"d/link/c.md", 0}, bytes, DT_REG);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  ASSERT_TRUE(viaPath.has_value()) << viaPath.error().message;
  EXPECT_EQ(gotB, "b");
  ASSERT_FALSE(viaLink.has_value());
  EXPECT_EQ(viaLink.error().message,
            "open d/link/c.md: Too many levels of symbolic links");

  // The root kept open beside the directory is let go as well.
  dir.Write("top/d/a.md", "a");
  dir.Write("top/d/b.md", "b");
  reader.Release();
  const int lowestNow = ::dup(0);
  ASSERT_GE(lowestNow, 0);
  ::close(lowestNow);
  ASSERT_TRUE(reader.Read(SourcePath{"top/d/a.md", 3}, bytes, DT_REG));
  tight.rlim_cur = static_cast<rlim_t>(lowestNow) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const auto belowRoot =
      reader.Read(SourcePath{"top/d/b.md", 3}, bytes, DT_REG);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(belowRoot.has_value()) << belowRoot.error().message;
  EXPECT_EQ(bytes, "b");
}

// The reader opens files by direct system calls, so it passes what the C
// library's open adds on its own: O_LARGEFILE, which is not 0 on 32-bit
// targets (without it a file of 2 GiB or more fails with EOVERFLOW there).
TEST(SourceReaderTest, OpensWithTheFlagsTheCLibraryAdds) {
  EXPECT_EQ(kSourceOpenFlags & O_LARGEFILE, O_LARGEFILE);
  if constexpr (sizeof(void*) == 4) {
    EXPECT_NE(O_LARGEFILE, 0) << "the C library adds no O_LARGEFILE";
  }
}

TEST(SourceReaderTest, ReadsLikeReadWholeFileAcrossDirectories) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("a/one.md", "one");
  dir.Write("a/two.md", "two");
  dir.Write("b/three.md", std::string(70000, '3'));
  dir.Write("top.md", "top");
  dir.MakeDir("a/sub");
  const std::vector<std::string> paths = {
      "a/one.md",  "a/two.md", "a/missing.md",   "a/sub",   "b/three.md",
      "gone/x.md", "top.md",   dir / "a/one.md", "a/one.md"};
  SourceReader reader;
  std::string viaReader;
  std::string direct;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ExpectSameRead(reader.Read(path, viaReader), viaReader,
                   ReadWholeFile(path, direct), direct);
  }
}

// The listing's word that an entry is a regular file only spares the size
// question: whatever the entry turns out to be when it is read (it may have
// been replaced since it was listed), the outcome is the same as without.
// Below a root on a file system that reads regular files whole, such an
// entry is read without its size, the same bytes and failures again.
TEST(SourceReaderTest, AnEntryListedRegularReadsAsWithoutTheHint) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  const std::size_t sizes[] = {1, 65535, 65536, 65537, 200000};
  std::vector<std::string> names;
  for (const std::size_t size : sizes) {
    std::string text(size, 'x');
    text.front() = '-';
    text.back() = '!';
    names.push_back("size-" + std::to_string(size));
    dir.Write("d/" + names.back(), text);
  }
  dir.Write("d/empty", "");
  dir.MakeDir("d/sub");
  ASSERT_EQ(::mkfifo("d/pipe", 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", "d/zero"), 0);
  ASSERT_EQ(::symlink("/dev/null", "d/null"), 0);
  ASSERT_EQ(::symlink("/proc/sys/kernel/ostype", "d/ostype"), 0);
  for (const char* other :
       {"empty", "sub", "pipe", "zero", "null", "ostype", "missing"}) {
    names.emplace_back(other);
  }
  struct Root {
    const char* name;
    std::string prefix;
    std::size_t rootLength;
  };
  for (const Root& root :
       {Root{"no root", "d/", std::string_view::npos}, Root{"below d", "d/", 1},
        Root{"below the working directory", "d/", 0},
        Root{"in the working directory", "", 0}}) {
    SCOPED_TRACE(root.name);
    const ChangeDirectory inside(root.prefix.empty() ? dir / "d" : dir.Path());
    SourceReader hinted;
    SourceReader plain;
    std::string viaHint = "left over";
    std::string direct;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string path = root.prefix + name;
      ExpectSameRead(
          hinted.Read(SourcePath{path, root.rootLength}, viaHint, DT_REG),
          viaHint, plain.Read(path, direct), direct);
    }
  }
}

// Regular files are read without their size only where the root's file
// system reads them whole and the directory lies on the root's own mount:
// not below /proc, nor across a mount point, even to a file system that
// would do as a root of its own.
TEST(SourceReaderTest, ReadsWithoutTheSizeOnlyOnTheRootsMountOfAKnownKind) {
  DirectoryCache proc;
  const auto below = proc.For(SourcePath{"/proc/sys/kernel/ostype", 5});
  ASSERT_TRUE(below.has_value());
  EXPECT_FALSE(below->readsWhole);

  PELMORA_SKIP_UNLESS_ROOT("mount a tmpfs inside the tree");
  ScratchDir dir;
  dir.Write("d/top.md", "top");
  dir.MakeDir("d/mnt");
  const std::string mounted = dir / "d/mnt";
  ASSERT_EQ(::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m"), 0)
      << std::strerror(errno);
  dir.Write("d/mnt/in/x.md", "x");
  DirectoryCache fromTmpfs;
  const std::string tmpfsPath = mounted + "/in/x.md";
  const auto onItsOwn = fromTmpfs.For(SourcePath{tmpfsPath, mounted.size()});
  DirectoryCache fromAbove;
  const std::string root = dir / "d";
  const auto acrossTheMount =
      fromAbove.For(SourcePath{root + "/mnt/in/x.md", root.size()});
  ::umount2(mounted.c_str(), MNT_DETACH);
  ASSERT_TRUE(onItsOwn.has_value());
  // Where the one-call opening is refused (an emulator, a sandbox), no
  // directory below the root is known to lie on its mount.
  const auto oneCall =
      OpenWithoutLinks(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (oneCall) ::close(*oneCall);
  EXPECT_EQ(onItsOwn->readsWhole, oneCall.has_value());
  ASSERT_TRUE(acrossTheMount.has_value());
  EXPECT_FALSE(acrossTheMount->readsWhole);
}

}  // namespace
}  // namespace driver
