/*
 * Runs a program in a forked child under the user, limits, signals and descriptors a test asks
 * for, and returns what it wrote and how it ended. RunProgram settles the user, the file and the
 * argv before the fork; ExecChild then turns the child into the program, while the parent drains
 * both pipes until they close or time runs out, and reaps the child. A failed check during the
 * child's set-up shows as status 126 and a failed exec as 127, whereas trouble in the parent is
 * thrown.
 */
#include "support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/scratch_dir.h"

namespace testing_support {

std::string ProgramPath() { return PELMORA_PROGRAM; }
std::string SourceDir() { return PELMORA_SOURCE_DIR; }

bool RunningAsRoot() { return ::geteuid() == 0; }

namespace {

// User nobody's entry, looked up once: tests ask for it from several
// threads, and getpwnam's result is shared.
const passwd& Nobody() {
  // If the lookup throws, the static stays uninitialized and the next call tries again. The copy
  // is shallow: its string members still point into getpwnam's shared storage, so only the numeric
  // ids may be relied on.
  static const passwd kEntry = [] {
    const passwd* found = ::getpwnam("nobody");
    if (found == nullptr) throw std::runtime_error("no user nobody");
    return *found;
  }();
  return kEntry;
}

}  // namespace

uid_t NobodyUid() { return Nobody().pw_uid; }

gid_t NobodyGid() { return Nobody().pw_gid; }

std::string NobodyDir(const ScratchDir& dir, std::string_view name) {
  dir.MakeDir(name);
  const std::string path = dir / name;
  if (::chown(path.c_str(), NobodyUid(), NobodyGid()) != 0) {
    throw std::runtime_error("cannot give " + path + " to user nobody");
  }
  return path;
}

namespace {

// The program as user nobody may run it: the build tree may lie below a
// directory that only its owner can enter, so a copy is made once in a
// scratch directory, which is open to all.
class NobodyCopy {
 public:
  NobodyCopy() : path_(dir_ / "pelmora-rss") {
    std::filesystem::copy_file(ProgramPath(), path_);
    ::chmod(path_.c_str(), 0755);
  }
  const std::string& Path() const { return path_; }

 private:
  // Must stay declared before `path_`, whose initializer uses it.
  ScratchDir dir_;
  std::string path_;
};

std::string ProgramForNobody() {
  static const NobodyCopy kCopy;
  return kCopy.Path();
}

// The command that runs a cross build's program (empty in a native build).
const std::vector<std::string>& Emulator() {
  static const std::vector<std::string> kCommand = PELMORA_EMULATOR;
  return kCommand;
}

// The file to execute and its argv: `program` itself, or, when a cross
// build's program runs under an emulator, the emulator given the program
// and its arguments (qemu-user's `-0` passes on the program's argv[0]).
struct Command {
  // Goes to execv, which does not search PATH; a relative name is resolved after the change to
  // `cwd`.
  std::string file;
  std::vector<std::string> argv;
};

// An explicit `executable` runs directly even in a cross build. Otherwise, with the emulator
// command {"emu", "-L", "/lib"}, argv0 "p" and args {"x"}, the file is "emu" and the argv is emu
// -L /lib -0 p <program> x.
Command CommandFor(const ProgramOptions& options, const std::string& program) {
  Command command{program, {options.argv0}};
  if (options.executable.empty() && !Emulator().empty()) {
    command.file = Emulator().front();
    command.argv = Emulator();
    command.argv.insert(command.argv.end(), {"-0", options.argv0, program});
  }
  command.argv.insert(command.argv.end(), options.args.begin(),
                      options.args.end());
  return command;
}

// Leaves only through execv or _exit, so that the child does not run the test process's exit
// handlers and static destructors or flush its copied stdio buffers.
[[noreturn]] void ExecChild(const ProgramOptions& options, Command command,
                            int outFd, int errFd, const Credentials* user) {
  if (options.stdoutReaderGone) {
    int orphan[2];
    if (::pipe(orphan) != 0) _exit(126);
    ::close(orphan[0]);
    ::dup2(orphan[1], 1);
  } else {
    ::dup2(outFd, 1);
  }
  ::dup2(errFd, 2);
  // The program starts as from a shell: default signal handling whatever
  // the test runner inherited (a background job ignores SIGINT, say).
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
    ::signal(signal, SIG_DFL);
  }
  // A signal mask survives both fork and exec, so a signal blocked in the calling thread would
  // otherwise stay blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int devNull = ::open("/dev/null", O_RDONLY);
  ::dup2(devNull, 0);
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : options.env) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ::signal(SIGXFSZ, SIG_DFL);
  if (options.fileSizeLimit) {
    // An ignored signal stays ignored across exec, and a write past the limit then fails with
    // EFBIG; with the default action the signal kills the program instead.
    if (options.fileSizeSignalIgnored) ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                       static_cast<rlim_t>(*options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (options.addressSpaceLimit) {
    const rlimit limit{static_cast<rlim_t>(*options.addressSpaceLimit),
                       static_cast<rlim_t>(*options.addressSpaceLimit)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (options.openFilesLimit) {
    // Only 0 to 2 are passed on, so the limit is what the program has.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The limit is one more than the highest descriptor number that may be handed out: 8 leaves
    // the program 3 to 7, five files at once.
    const rlimit limit{static_cast<rlim_t>(*options.openFilesLimit),
                       static_cast<rlim_t>(*options.openFilesLimit)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  // Groups go first and the uid last, because giving up root also gives up the right to change the
  // groups. An empty `groups` drops the supplementary groups inherited from the test.
  if (user != nullptr) {
    if (::setgroups(user->groups.size(), user->groups.data()) != 0 ||
        ::setresgid(user->gid, user->gid, user->gid) != 0 ||
        ::setresuid(user->uid, user->uid, user->uid) != 0) {
      _exit(126);
    }
  }
  if (!options.cgroupProcs.empty()) {
    // Opened after the change of user, so it is that user who needs write access to the file.
    const int procs = ::open(options.cgroupProcs.c_str(), O_WRONLY);
    const std::string pid = std::to_string(::getpid());
    if (procs < 0 || ::write(procs, pid.data(), pid.size()) < 0) _exit(126);
    ::close(procs);
  }
  // Comes after the last open here, since open takes the lowest free number and would fill the gap
  // again.
  for (const int fd : options.closedDescriptors) ::close(fd);
  std::vector<char*> argv;
  argv.reserve(command.argv.size() + 1);
  for (std::string& word : command.argv) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(command.file.c_str(), argv.data());
  _exit(127);
}

}  // namespace

ProgramRun RunProgram(const ProgramOptions& options) {
  std::optional<Credentials> user = options.runAs;
  // `runAs` wins when both are set.
  if (!user && options.asNobody) user = Credentials{NobodyUid(), NobodyGid()};
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the write ends out of programs started by other threads, which would delay
  // end of file here. The copies dup2 makes as 1 and 2 do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.stdoutNonBlockingAndSlow &&
      (::fcntl(outPipe[1], F_SETPIPE_SZ, 4096) < 0 ||
       ::fcntl(outPipe[1], F_SETFL, O_NONBLOCK) != 0)) {
    throw std::runtime_error("cannot make standard output non-blocking");
  }
  const std::string program = !options.executable.empty() ? options.executable
                              : user                      ? ProgramForNobody()
                                                          : ProgramPath();
  Command command = CommandFor(options, program);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ExecChild(options, std::move(command), outPipe[1], errPipe[1],
              user ? &*user : nullptr);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(options.timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  // End of file needs every holder of a write end to close it, so a background process the program
  // leaves behind can keep this loop going until the deadline.
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll comes back here with the remaining time computed afresh.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN, because a closed pipe may report only POLLHUP.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      const bool slow = i == 0 && options.stdoutNonBlockingAndSlow;
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // At 256 bytes a read, a full pipe of 4096 takes 16 reads and so at least 16 ms to empty.
      const ssize_t n = ::read(fds[i].fd, chunk, slow ? 256 : sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can be awaited alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  // wait4 reports the usage of this child, where getrusage would give the maximum over all
  // children reaped so far.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.peakKilobytes = usage.ru_maxrss;
  // An exit with 3 gives 3; a kill by SIGKILL, as after the time limit, gives 128 + 9 = 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// `argv` must not be empty. Clearing `env` drops the default TZ, so the tool sees the test's own
// environment unchanged.
ProgramRun RunTool(std::vector<std::string> argv, const std::string& cwd) {
  ProgramOptions options;
  options.executable = argv.front();
  options.argv0 = argv.front();
  options.args.assign(argv.begin() + 1, argv.end());
  options.cwd = cwd;
  options.env.clear();
  return RunProgram(options);
}

}  // namespace testing_support
