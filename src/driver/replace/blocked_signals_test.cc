#include "driver/replace/blocked_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::DirectoryNames;
using testing_support::ScratchDir;

// Runs `child` in a child process and returns the signal that ended it, or
// -1 when it exited.
template <typename Child>
int EndingSignalOf(Child child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Every ending signal removes an armed name, and only while the name is
// still the armed file's.
TEST(RemovalOnSignalTest, AnEndingSignalRemovesTheArmedNameFirst) {
  for (const int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
        SIGVTALRM, SIGPROF, SIGPIPE, SIGABRT, SIGRTMIN + 3}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    dir.Write("armed", "half");
    dir.Write("replaced", "half");
    dir.Write("forgotten", "half");
    const int ended = EndingSignalOf([&] {
      ::signal(signal, SIG_DFL);
      const int directory = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY);
      struct stat info;
      RemovalOnSignal armed;
      if (::fstatat(directory, "armed", &info, 0) != 0) _exit(3);
      armed.Arm(directory, "armed", info);
      // Armed, then its name given to another file: that file stays.
      RemovalOnSignal replaced;
      if (::fstatat(directory, "replaced", &info, 0) != 0) _exit(3);
      replaced.Arm(directory, "replaced", info);
      if (::renameat(directory, "forgotten", directory, "replaced") != 0) {
        _exit(3);
      }
      ::raise(signal);
      _exit(5);
    });
    EXPECT_EQ(ended, signal);
    EXPECT_EQ(DirectoryNames(dir.Path()), std::vector<std::string>{"replaced"});
  }
}

TEST(RemovalOnSignalTest, AForgottenNameStaysAndIgnoredSignalsStayIgnored) {
  ScratchDir dir;
  dir.Write("kept", "whole");
  const int ended = EndingSignalOf([&] {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_IGN);
    const int directory = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY);
    struct stat info;
    if (::fstatat(directory, "kept", &info, 0) != 0) _exit(3);
    {
      RemovalOnSignal removal;
      removal.Arm(directory, "kept", info);
      ::raise(SIGINT);  // ignored before, so ignored now
    }
    ::raise(SIGTERM);
    _exit(5);
  });
  EXPECT_EQ(ended, SIGTERM);
  EXPECT_EQ(DirectoryNames(dir.Path()), std::vector<std::string>{"kept"});
}

// A signal that comes while blocked acts when the last block ends, not
// before, whichever order overlapping blocks end in.
TEST(EndingSignalsBlockedTest, ASignalWhileBlockedActsWhenTheLastBlockEnds) {
  for (const bool firstEndsFirst : {false, true}) {
    SCOPED_TRACE(firstEndsFirst);
    ScratchDir dir;
    const std::string marker = dir / "reached";
    const int ended = EndingSignalOf([&] {
      ::signal(SIGTERM, SIG_DFL);
      {
        std::optional<EndingSignalsBlocked> first(std::in_place);
        const EndingSignalsBlocked second;
        if (firstEndsFirst) first.reset();
        ::raise(SIGTERM);
        ::close(::open(marker.c_str(), O_WRONLY | O_CREAT, 0644));
      }
      _exit(5);
    });
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_EQ(DirectoryNames(dir.Path()), std::vector<std::string>{"reached"});
  }
}

}  // namespace
}  // namespace driver
