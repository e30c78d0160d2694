/*
 * Checks whole-file reading and file replacement against a real file system, with the files,
 * links, pipe, socket and directories set up in a scratch directory that each test makes its
 * working directory. The read tests compare the bytes and the exact error text, either with
 * literals or by running two ways of reading over the same paths. The replacement tests look at
 * what is left afterwards: content, mode bits, links and the names in the directory. Umask, file
 * size limit and signal handling belong to the whole process, so tests that change them put them
 * back.
 */
#include "driver/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "testing/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::DirectoryNames;
using testing_support::ScratchDir;

// The read's outcome as "<bytes>" or "<bytes>|<failure>".
std::string ReadOutcome(const std::string& path, std::string& buffer) {
  // A failed read must leave the buffer empty: the failures expected below begin with "|", with no
  // bytes before it.
  auto read = ReadWholeFile(path, buffer);
  return read ? buffer : buffer + "|" + read.error().message;
}

TEST(ReadWholeFileTest, ReadsRegularFilesAndRefusesEverythingElse) {
  ScratchDir dir;
  // Relative names keep the expected messages free of the scratch path, and let the socket's name
  // fit the short fixed array in sockaddr_un.
  const ChangeDirectory cd(dir.path());
  dir.Write("long.md", std::string(100000, 'x'));
  dir.Write("short.md", "---\ntitle: a\n---\n");
  dir.Write("empty", "");
  dir.MakeDir("sub");
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", "zero"), 0);
  ASSERT_EQ(::symlink("sub", "link-to-dir"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ::strcpy(address.sun_path, "socket");
  // Binding is what creates the socket's entry in the directory; nothing needs to listen, since
  // opening such an entry fails with ENXIO.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);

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
  EXPECT_EQ(ReadOutcome("socket", buffer),
            "|open socket: No such device or address");
  ::close(sock);
}

TEST(SourceReaderTest, ReadsLikeReadWholeFileAcrossDirectories) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.path());
  dir.Write("a/one.md", "one");
  dir.Write("a/two.md", "two");
  dir.Write("b/three.md", std::string(70000, '3'));
  dir.Write("top.md", "top");
  dir.MakeDir("a/sub");
  // The order matters: two files of one directory, failures inside it, another directory, a
  // missing one, a bare name and an absolute path, then the first file again. A reader that
  // carried something over from the previous path would differ from the direct read.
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
    // Both must agree on success before error() is touched, as it may be called only on a failed
    // result.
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
  const ChangeDirectory cd(dir.path());
  // The sizes lie on both sides of 65536, one byte below, exact and one above, so that an error at
  // that boundary shows.
  const std::size_t sizes[] = {1, 65535, 65536, 65537, 200000};
  std::vector<std::string> paths;
  for (const std::size_t size : sizes) {
    std::string text(size, 'x');
    // Distinct end bytes reveal a lost or misplaced first or last byte. At size 1 both assignments
    // hit the same byte and the text is "!".
    text.front() = '-';
    text.back() = '!';
    paths.push_back("size-" + std::to_string(size));
    dir.Write(paths.back(), text);
  }
  dir.Write("empty", "");
  dir.MakeDir("sub");
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", "zero"), 0);
  // For these names the hint passed below is untrue, and the outcome must still match the plain
  // read.
  for (const char* other : {"empty", "sub", "pipe", "zero", "missing"}) {
    paths.emplace_back(other);
  }
  SourceReader hinted;
  SourceReader plain;
  // Starts filled, so that the first read has to replace what the buffer held rather than add to
  // it.
  std::string viaHint = "left over";
  std::string direct;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto got = hinted.Read(path, viaHint, true);
    auto want = plain.Read(path, direct);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) {
      EXPECT_EQ(got.error().message, want.error().message);
    }
    EXPECT_EQ(viaHint, direct);
  }
}

// The permission bits with set-user-ID, set-group-ID and sticky, without the file type. Links are
// followed, so a link yields its target's mode.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the process's umask for a scope; umask returns the old mask, which the destructor puts back
// even when an ASSERT leaves the test early.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(ReplaceFileTest, CreatesANewFileWithTheUmaskApplied) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    ScratchDir dir;
    const ChangeDirectory cd(dir.path());
    const UmaskScope umaskScope(mask);
    ASSERT_TRUE(ReplaceFile("pelmora.xml", "<rss/>").has_value());
    EXPECT_EQ(dir.Read("pelmora.xml"), "<rss/>");
    // A new file asks for 0644: mask 022 leaves 0644, 077 leaves 0600 and 0 leaves 0644.
    EXPECT_EQ(ModeOf("pelmora.xml"), 0644 & ~mask);
    EXPECT_EQ(DirectoryNames(dir.path()),
              std::vector<std::string>{"pelmora.xml"});
  }
}

TEST(ReplaceFileTest, KeepsTheModeOfAnExistingFile) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.path());
  dir.Write("pelmora.xml", "old content that is longer");
  // 0604 is neither the 0644 of a new file nor the 0600 a replacement starts with, so it can only
  // come from the old file.
  ASSERT_EQ(::chmod("pelmora.xml", 0604), 0);
  ASSERT_TRUE(ReplaceFile("pelmora.xml", "new").has_value());
  EXPECT_EQ(dir.Read("pelmora.xml"), "new");
  EXPECT_EQ(ModeOf("pelmora.xml"), 0604);
}

TEST(ReplaceFileTest, WritesThroughASymbolicLink) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.path());
  dir.Write("site/feed.xml", "old");
  ASSERT_EQ(::chmod("site/feed.xml", 0640), 0);
  ASSERT_EQ(::symlink("site/feed.xml", "pelmora.xml"), 0);
  // The replacement is made beside the real file, in the directory found from the opened
  // descriptor; renaming over the path as given would replace the link itself.
  ASSERT_TRUE(ReplaceFile("pelmora.xml", "new").has_value());
  EXPECT_EQ(std::filesystem::read_symlink("pelmora.xml"), "site/feed.xml");
  EXPECT_EQ(dir.Read("site/feed.xml"), "new");
  EXPECT_EQ(ModeOf("site/feed.xml"), 0640);
  EXPECT_EQ(DirectoryNames(dir / "site"), std::vector<std::string>{"feed.xml"});

  // A dangling link leads to the file it names, which is created.
  ASSERT_EQ(::symlink("site/new.xml", "other.xml"), 0);
  ASSERT_TRUE(ReplaceFile("other.xml", "fresh").has_value());
  EXPECT_EQ(dir.Read("site/new.xml"), "fresh");
}

TEST(ReplaceFileTest, WritesIntoAFileThatIsNotRegular) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.path());
  ASSERT_EQ(::symlink("/dev/null", "pelmora.xml"), 0);
  // A device takes the stream route: the text is written into it, and no new file is made or
  // renamed.
  EXPECT_TRUE(ReplaceFile("pelmora.xml", "text").has_value());
  EXPECT_EQ(std::filesystem::read_symlink("pelmora.xml"), "/dev/null");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(ReplaceFileTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.path());
  dir.Write("pelmora.xml", "previous feed");
  // Writes beyond 4 KiB fail with EFBIG instead of raising SIGXFSZ.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  // Only the soft limit drops; the hard one stays, so the process may raise it again without
  // privilege.
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The first write stops short at 4096 bytes and the next, starting there, fails with EFBIG. This
  // happens in the new file, before any rename. The result is checked only after the limit is
  // restored, so that the test's own output is not cut by it.
  auto written = ReplaceFile("pelmora.xml", std::string(10000, 'x'));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "write pelmora.xml: File too large");
  EXPECT_EQ(dir.Read("pelmora.xml"), "previous feed");
  EXPECT_EQ(DirectoryNames(dir.path()),
            std::vector<std::string>{"pelmora.xml"});
}

TEST(ReplaceFileTest, ATargetThatIsADirectoryIsAFailure) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.path());
  dir.MakeDir("pelmora.xml");
  // Opening a directory for writing fails with EISDIR, before a temporary file is made.
  auto written = ReplaceFile("pelmora.xml", "text");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "open pelmora.xml: Is a directory");
}

}  // namespace
}  // namespace driver
