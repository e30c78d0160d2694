// Running the built program as a user would, and capturing what it does.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

class ScratchDir;

struct ProgramRun {
  int status = -1;        // exit status, or 128 + signal number
  bool timedOut = false;  // killed after the time limit
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // peak resident memory
};

// A user other than root to run the program as.
struct Credentials {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups = {};  // supplementary groups
};

struct ProgramOptions {
  std::vector<std::string> args = {};  // after the program name
  std::string cwd = {};                // empty: the test's own
  std::string argv0 = "pelmora-rss";
  std::string executable = {};  // empty: the program under test
  std::vector<std::pair<std::string, std::string>> env = {
      {"TZ", "Asia/Shanghai"}};
  bool asNobody = false;  // drop root privileges to user nobody
  std::optional<long> fileSizeLimit = {};  // RLIMIT_FSIZE, with SIGXFSZ ignored
  int timeoutSeconds = 60;
  bool stdoutReaderGone = false;  // standard output a pipe nobody reads
  // Standard output a pipe of one page, non-blocking (as a CI runner may
  // leave it), read slowly, so that it is often full.
  bool stdoutNonBlockingAndSlow = false;
  std::optional<Credentials> runAs = {};       // drop root privileges to these
  std::optional<long> addressSpaceLimit = {};  // RLIMIT_AS, in bytes
  // RLIMIT_NOFILE; the program then starts with descriptors 0 to 2 only.
  std::optional<long> openFilesLimit = {};
  bool fileSizeSignalIgnored = true;  // SIGXFSZ with fileSizeLimit
  // Standard descriptors (0 to 2) the program starts without, as after
  // `1>&-`; what it would write there is not captured.
  std::vector<int> closedDescriptors = {};
  // A cgroup's cgroup.procs file: the program is moved into that cgroup
  // before it starts.
  std::string cgroupProcs = {};
};

// The program under test.
std::string ProgramPath();
// The root of the source tree (the bundled examples live there).
std::string SourceDir();

ProgramRun RunProgram(const ProgramOptions& options);

// Runs another tool, such as a checker of the program's output.
ProgramRun RunTool(std::vector<std::string> argv, const std::string& cwd = {});

// Whether the tests run as root. Tests that need root (another uid, fanotify,
// mounts) begin with PELMORA_SKIP_UNLESS_ROOT; as root they always run.
bool RunningAsRoot();

// Skips the current test, naming `reason`, unless the tests run as root.
#define PELMORA_SKIP_UNLESS_ROOT(reason)   \
  if (!::testing_support::RunningAsRoot()) \
  GTEST_SKIP() << "needs root to " << (reason)

// What a test that runs the program as user nobody needs root for.
inline constexpr const char* kAsNobody = "run the program as user nobody";

// The ids of user nobody and its group.
uid_t NobodyUid();
gid_t NobodyGid();

// The directory `name` made in `dir` and given to user nobody, for a run as
// nobody to write in; its path.
std::string NobodyDir(const ScratchDir& dir, std::string_view name);

}  // namespace testing_support
