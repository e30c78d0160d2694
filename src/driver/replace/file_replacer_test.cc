/*
 * Checks replacement by its visible results: the content, mode and inode of the file, the state of
 * links, and the exact list of names left in the directory. Each test changes into its own scratch
 * directory, so relative names reach that test's files and the expected messages can spell out the
 * path as given. The ReplaceFile tests make one whole replacement per call, while the
 * FileReplacement tests also look at the directory between the first write and Commit. Some tests
 * change process-wide state (umask, size limit, signal handling) and have to put it back.
 */
#include "driver/replace/file_replacer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "support/file_replacement.h"
#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::DirectoryNames;
using testing_support::ReplaceFile;
using testing_support::ScratchDir;
using testing_support::WithoutUnnamedFiles;

// The mask 07777 drops the file type and keeps the permission, set-id and sticky bits. stat
// follows links, so for a link this is the mode of the file it leads to.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The umask belongs to the whole process, and ::umask returns the one it replaces. Restoring it in
// the destructor also covers an ASSERT that returns from the test early.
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
    const ChangeDirectory cd(dir.Path());
    const UmaskScope umaskScope(mask);
    ASSERT_TRUE(ReplaceFile("pelmora.xml", "<rss/>").has_value());
    EXPECT_EQ(dir.Read("pelmora.xml"), "<rss/>");
    // Masks 022 and 0 both give 0644, and 077 gives 0600. The mask 0 case shows that the file is
    // created with 0644 itself, not with wider bits that a usual umask would hide.
    EXPECT_EQ(ModeOf("pelmora.xml"), 0644 & ~mask);
    EXPECT_EQ(DirectoryNames(dir.Path()),
              std::vector<std::string>{"pelmora.xml"});
  }
}

TEST(ReplaceFileTest, KeepsTheModeOfAnExistingFile) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("pelmora.xml", "old content that is longer");
  // With the common umask of 022 a new file would get 0644, so 0604 can only come from the old
  // file.
  ASSERT_EQ(::chmod("pelmora.xml", 0604), 0);
  ASSERT_TRUE(ReplaceFile("pelmora.xml", "new").has_value());
  EXPECT_EQ(dir.Read("pelmora.xml"), "new");
  EXPECT_EQ(ModeOf("pelmora.xml"), 0604);
}

TEST(ReplaceFileTest, WritesThroughASymbolicLink) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("site/feed.xml", "old");
  ASSERT_EQ(::chmod("site/feed.xml", 0640), 0);
  ASSERT_EQ(::symlink("site/feed.xml", "pelmora.xml"), 0);
  ASSERT_TRUE(ReplaceFile("pelmora.xml", "new").has_value());
  // The link must still be a link: a rename over the given path would have put a regular file in
  // its place.
  EXPECT_EQ(std::filesystem::read_symlink("pelmora.xml"), "site/feed.xml");
  EXPECT_EQ(dir.Read("site/feed.xml"), "new");
  EXPECT_EQ(ModeOf("site/feed.xml"), 0640);
  // A temporary name would appear beside the real file, so it is this directory that is listed,
  // not the one holding the link.
  EXPECT_EQ(DirectoryNames(dir / "site"), std::vector<std::string>{"feed.xml"});

  // A dangling link leads to the file it names, which is created.
  ASSERT_EQ(::symlink("site/new.xml", "other.xml"), 0);
  ASSERT_TRUE(ReplaceFile("other.xml", "fresh").has_value());
  EXPECT_EQ(dir.Read("site/new.xml"), "fresh");
}

TEST(ReplaceFileTest, WritesIntoAFileThatIsNotRegular) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  ASSERT_EQ(::symlink("/dev/null", "pelmora.xml"), 0);
  EXPECT_TRUE(ReplaceFile("pelmora.xml", "text").has_value());
  EXPECT_EQ(std::filesystem::read_symlink("pelmora.xml"), "/dev/null");
  // The device must survive as a device: renaming a new file over it would leave a regular file
  // under its name.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(ReplaceFileTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.Write("pelmora.xml", "previous feed");
  // Writes beyond 4 KiB fail with EFBIG: the replacement ignores SIGXFSZ.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_DFL);
  rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
  // limit, which the restoring call below relies on.
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto written = ReplaceFile("pelmora.xml", std::string(10000, 'x'));
  // The limit and the handler go back before the result is checked, since a failing ASSERT returns
  // at once and would leave them in force for later tests.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "write pelmora.xml: File too large");
  EXPECT_EQ(dir.Read("pelmora.xml"), "previous feed");
  EXPECT_EQ(DirectoryNames(dir.Path()),
            std::vector<std::string>{"pelmora.xml"});
}

// Tells a rewrite from a rename: a file written in place keeps its inode number, while a new file
// renamed over it brings another.
ino_t InodeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Both ways of holding early text are covered: in an unnamed file, and in memory where a new file
// would need a name. Either way the old content must stay readable until Commit.
TEST(FileReplacementTest, PiecesMakeTheFileOnlyOnCommit) {
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles);
    const auto open = [unnamedFiles](const std::string& path) {
      return unnamedFiles ? FileReplacement(path) : WithoutUnnamedFiles(path);
    };
    ScratchDir dir;
    const ChangeDirectory cd(dir.Path());
    dir.Write("pelmora.xml", "old");
    {
      // The inner block destroys the replacement without Commit, so the checks after it see what
      // its destructor leaves behind.
      auto dropped = open("pelmora.xml");
      ASSERT_TRUE(dropped.Write("never").has_value());
    }
    EXPECT_EQ(dir.Read("pelmora.xml"), "old");
    EXPECT_EQ(DirectoryNames(dir.Path()),
              std::vector<std::string>{"pelmora.xml"});

    auto replacement = open("pelmora.xml");
    ASSERT_TRUE(replacement.Write("<rss>").has_value());
    ASSERT_TRUE(replacement.Write("<channel/>").has_value());
    EXPECT_EQ(dir.Read("pelmora.xml"), "old");
    ASSERT_TRUE(replacement.Commit("</rss>").has_value());
    EXPECT_EQ(dir.Read("pelmora.xml"), "<rss><channel/></rss>");
    EXPECT_EQ(DirectoryNames(dir.Path()),
              std::vector<std::string>{"pelmora.xml"});
  }
}

// Both names of a linked file see the new text: the file is written in
// place, and nothing reaches it before Commit.
TEST(FileReplacementTest, AFileWithASecondLinkIsWrittenInPlace) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  // The old text has 36 bytes and the new one 3, so a rewrite that did not cut the file would
  // leave 33 old bytes at its end.
  dir.Write("pelmora.xml", "old text that is longer than the new");
  ASSERT_EQ(::link("pelmora.xml", "copy.xml"), 0);
  const ino_t inode = InodeOf("pelmora.xml");
  {
    FileReplacement dropped("pelmora.xml");
    ASSERT_TRUE(dropped.Write("never").has_value());
  }
  EXPECT_EQ(dir.Read("pelmora.xml"), "old text that is longer than the new");
  ASSERT_TRUE(ReplaceFile("pelmora.xml", "new").has_value());
  EXPECT_EQ(dir.Read("pelmora.xml"), "new");
  EXPECT_EQ(dir.Read("copy.xml"), "new");
  EXPECT_EQ(InodeOf("pelmora.xml"), inode);
}

// Where the new file would need a name, nothing is made before Commit: a
// signal that ends the run then leaves the old file and no other name.
// (The removal of a name that exists at the signal is blocked_signals'.)
TEST(FileReplacementTest, EndingSignalsBeforeCommitLeaveOnlyTheOldFile) {
  for (const int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
        SIGVTALRM, SIGPROF, SIGPIPE, SIGABRT, SIGRTMIN + 3}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    const ChangeDirectory cd(dir.Path());
    dir.Write("pelmora.xml", "old");
    // Each signal gets a child of its own, because the signal is meant to end the process that
    // raises it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(signal, SIG_DFL);
      auto replacement = WithoutUnnamedFiles("pelmora.xml");
      // The child leaves through _exit, which skips the destructors and exit handlers it shares
      // with the parent, including that of the scratch directory. The codes 3, 4 and 5 tell which
      // step went wrong.
      if (!replacement.Write("half").has_value()) _exit(3);
      if (DirectoryNames(".").size() != 1) _exit(4);  // no temporary file
      ::raise(signal);
      _exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that reached one of its _exit calls fails here, and the printed status carries its
    // code.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(dir.Read("pelmora.xml"), "old");
    EXPECT_EQ(DirectoryNames(dir.Path()),
              std::vector<std::string>{"pelmora.xml"});
  }
}

TEST(ReplaceFileTest, ATargetThatIsADirectoryIsAFailure) {
  ScratchDir dir;
  const ChangeDirectory cd(dir.Path());
  dir.MakeDir("pelmora.xml");
  auto written = ReplaceFile("pelmora.xml", "text");
  ASSERT_FALSE(written.has_value());
  // Opening a directory for writing fails with EISDIR. The message is made of the failed step, the
  // path as given and the system's text for the error.
  EXPECT_EQ(written.error().message, "open pelmora.xml: Is a directory");
}

}  // namespace
}  // namespace driver
