// Replacing pelmora.xml wherever users keep it: each row sets a scene (other
// users, sticky directories, mounts, limits, signals at the moment of the
// write, runs at once) and asserts the one sound outcome: the previous feed
// byte for byte or the complete new one, the status and messages, no stray
// file, the file's owner, group, mode, ACL, user attributes and inode flags
// as they were, and whether it is still the same file (written in place)
// or a new one (renamed into place).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "driver/sources/system_calls.h"
#include "feed_checks.h"
#include "support/open_gate.h"

namespace testing_support {
namespace {

// Users and a group that exist only as numbers, for the shared-group cases.
constexpr gid_t kSharedGroup = 4242;
constexpr uid_t kMember = 4243;                 // a member of the shared group
constexpr uid_t kAclEntry = 4244;               // named in an ACL entry
constexpr std::size_t kBigDescription = 20000;  // for feeds of megabytes

enum class Outcome {
  kPrevious,       // the run fails with status 1 and keeps the old feed
  kNew,            // the run succeeds and the feed is complete
  kPreviousOrNew,  // a signal may end it: either, never anything else
};

// Whether the run may leave another file by the feed's name.
enum class Inode {
  kAsOutcome,  // the same file when the previous feed is kept, else either
  kSame,       // written in place
  kNew,        // renamed into place
};

struct Identity {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::optional<std::string> acl;
  std::string userAttributes;  // "name=value\n" for each, in list order
  int inodeFlags = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  Identity identity{info.st_uid, info.st_gid, info.st_mode & 07777, {}, {}, 0};
  char acl[4096];
  const ssize_t n =
      ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
  if (n >= 0) identity.acl.emplace(acl, static_cast<std::size_t>(n));
  char names[4096];
  const ssize_t listed = ::listxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < listed;) {
    const std::string name(names + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    if (!name.starts_with("user.")) continue;
    char value[4096];
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value, 4096);
    identity.userAttributes +=
        name + "=" +
        std::string(value,
                    static_cast<std::size_t>(std::max<ssize_t>(size, 0))) +
        "\n";
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && S_ISREG(info.st_mode) &&
      ::ioctl(fd, FS_IOC_GETFLAGS, &identity.inodeFlags) != 0) {
    identity.inodeFlags = 0;
  }
  if (fd >= 0) ::close(fd);
  return identity;
}

void PrintTo(const Identity& i, std::ostream* os) {
  *os << "uid " << i.uid << " gid " << i.gid << " mode 0" << std::oct << i.mode
      << " flags 0x" << std::hex << i.inodeFlags << std::dec
      << (i.acl ? " with an ACL" : " without an ACL") << " attributes {"
      << i.userAttributes << "}";
}

ino_t InodeOf(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Sets or clears inode flags of `path`; the ioctl's errno, or 0.
int ChangeInodeFlags(const std::string& path, int set, int clear) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (result == 0) {
    flags = (flags | set) & ~clear;
    result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  const int cause = result == 0 ? 0 : errno;
  ::close(fd);
  return cause;
}

bool IsCompleteFeed(const std::string& text, int items) {
  return text.starts_with("<?xml") && text.ends_with("</channel>\n</rss>") &&
         CountOf(text, "<item>") == static_cast<std::size_t>(items);
}

// Where a row plays: the documents in docs/, the program's directory
// work/, and elsewhere/ for link targets. Mounts are undone and settings
// restored when the scene ends.
struct Scene {
  ScratchDir dir;
  std::string work = dir / "work";
  std::string elsewhere = dir / "elsewhere";
  std::string feed = work + "/pelmora.xml";  // empty: not a file to check
  std::string previous = "previous feed\n";  // written to `feed` unless empty
  ProgramOptions options;
  Outcome outcome = Outcome::kNew;
  std::string message;  // after "write rss meta to file failed: "
  std::string err;      // standard error, exactly
  std::string out;      // standard output of a run that writes the feed
  int items = -1;       // in the new feed; -1: one per document
  std::optional<mode_t> modeAfter;        // when a write changes the mode
  std::vector<std::string> newElsewhere;  // names the run adds there
  std::vector<std::string> mounts;
  std::vector<std::function<void()>> restore;
  bool killed = false;  // the program may have been sent SIGKILL

  Scene() {
    dir.MakeDir("work");
    dir.MakeDir("elsewhere");
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
      ::umount2(it->c_str(), MNT_DETACH);
    }
    for (auto it = restore.rbegin(); it != restore.rend(); ++it) (*it)();
  }

  void Mount(const char* source, const std::string& at, const char* type,
             unsigned long flags, const char* data) {
    ASSERT_EQ(::mount(source, at.c_str(), type, flags, data), 0)
        << at << ": " << std::strerror(errno);
    mounts.push_back(at);
  }

  // Sets a kernel setting for the length of the scene. The setting is
  // the whole machine's: scenes that set it (in other test processes too)
  // take turns, holding a lock on it.
  void SetSetting(const std::string& name, const std::string& value) {
    const std::string file = "/proc/sys/fs/" + name;
    const int lock = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0) << file;
    restore.push_back([lock] { ::close(lock); });
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string before = ReadFile(file);
    ASSERT_FALSE(before.empty()) << file;
    std::ofstream(file) << value;
    ASSERT_EQ(ReadFile(file), value + "\n");
    restore.push_back([file, before] { std::ofstream(file) << before; });
  }

  // The outcome a plain open(O_WRONLY|O_CREAT|O_TRUNC) of the feed by the
  // same user would lead to: refused with its errno, or written.
  void AsAPlainOpenWould(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (options.asNobody &&
          (::setresgid(NobodyGid(), NobodyGid(), NobodyGid()) != 0 ||
           ::setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0)) {
        _exit(255);
      }
      // Without O_TRUNC, which changes nothing about whether it opens.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0644);
      _exit(fd < 0 ? errno : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int refusal = WEXITSTATUS(status);
    ASSERT_NE(refusal, 255);
    if (refusal == 0) {
      outcome = Outcome::kNew;
    } else {
      outcome = Outcome::kPrevious;
      message = "open pelmora.xml: " + std::string(std::strerror(refusal));
    }
  }

  // Fills the file system of `directory`: with empty files until no inode
  // is left, or with one file until no block is.
  void Fill(const std::string& directory, bool inodes) const {
    for (int i = 0;; ++i) {
      const std::string name = directory + "/filler" + std::to_string(i);
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) {
        ASSERT_EQ(errno, ENOSPC);
        return;
      }
      if (!inodes) {
        const std::string block(65536, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
      }
      ::close(fd);
      if (!inodes) return;
    }
  }

  ProgramRun Run() const { return RunProgram(options); }
};

struct Row {
  std::string name;
  std::string rootFor = {};  // why the row needs root; empty if it does not
  std::function<void(Scene&)> arrange = {};
  Outcome outcome = Outcome::kNew;
  std::string message = {};  // after "write rss meta to file failed: "
  Inode inode = Inode::kAsOutcome;
  int repeat = 1;
  int documents = 50;
  std::size_t description = 16;
  // Runs the program; by default once. Nothing: the row cannot run here.
  std::function<std::optional<std::vector<ProgramRun>>(Scene&, int)> act = {};
  std::function<void(const Scene&, const std::vector<ProgramRun>&, int)>
      alsoCheck = {};
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string Document(int i, std::size_t description) {
  return "---\ntitle: T" + std::to_string(i) +
         "\ndescription: " + std::string(description, 'd') +
         "\ndate: 2023-11-11 12:54:28\n---\n";
}

void Chown(const std::string& path, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
}

void SetAcl(const std::string& args, const std::string& path) {
  const ProgramRun run = RunTool({"/usr/bin/setfacl", "-m", args, path});
  ASSERT_EQ(run.status, 0) << run.err;
}

// The feed in a directory that user nobody may not write: written in place.
void NobodysFeedInRootsDirectory(Scene& scene) {
  scene.dir.Write("work/pelmora.xml", scene.previous);
  Chown(scene.feed, NobodyUid(), NobodyGid());
  scene.options.asNobody = true;
}

// Two runs at once, one on docs/ and one on a tree of other titles and
// sizes, so that a feed made of parts of both shows.
enum class Full { kInodes, kBlocks };
enum class Feed { kUsers, kNobodysInRootsDirectory };

void PlaceFeed(Scene& scene, Feed feed) {
  if (feed == Feed::kUsers) {
    scene.dir.Write("work/pelmora.xml", scene.previous);
  } else {
    NobodysFeedInRootsDirectory(scene);
  }
}

// The feed on a tmpfs that is full, of inodes or of blocks: no run may
// cost the previous feed.
Row OnAFullTmpfs(std::string name, Full full, Feed feed, std::string message) {
  return {.name = std::move(name),
          .rootFor = "mount a tmpfs",
          .arrange =
              [=](Scene& scene) {
                scene.Mount("none", scene.work, "tmpfs", 0,
                            full == Full::kInodes ? "size=4m,nr_inodes=16"
                                                  : "size=256k,mode=0755");
                PlaceFeed(scene, feed);
                scene.Fill(scene.work, full == Full::kInodes);
              },
          .outcome = Outcome::kPrevious,
          .message = std::move(message)};
}

// A feed larger than the file size limit (`ulimit -f`, with SIGXFSZ at its
// default, as in a shell) fails the run before the old feed changes.
Row UnderAFileSizeLimit(std::string name, Feed feed) {
  return {.name = std::move(name),
          .rootFor = feed == Feed::kUsers ? "" : "run as another user",
          .arrange =
              [=](Scene& scene) {
                PlaceFeed(scene, feed);
                scene.options.fileSizeLimit = 2048;
                scene.options.fileSizeSignalIgnored = false;
              },
          .outcome = Outcome::kPrevious,
          .message = "write pelmora.xml: File too large"};
}

enum class Owner { kAnotherMember, kTheUser };

// A feed of the shared group, with an ACL entry, in a directory of the
// group, written by a member.
Row GroupShared(std::string name, Owner owner, mode_t mode) {
  return {
      .name = std::move(name),
      .rootFor = "run as another user",
      .arrange =
          [=](Scene& scene) {
            Chown(scene.work, 0, kSharedGroup);
            ASSERT_EQ(::chmod(scene.work.c_str(), 0775), 0);
            scene.dir.Write("work/pelmora.xml", scene.previous);
            Chown(scene.feed, owner == Owner::kTheUser ? kMember : NobodyUid(),
                  kSharedGroup);
            ASSERT_EQ(::chmod(scene.feed.c_str(), mode), 0);
            SetAcl("u:" + std::to_string(kAclEntry) + ":rw", scene.feed);
            scene.options.runAs = Credentials{kMember, kMember, {kSharedGroup}};
          },
      .inode = owner == Owner::kTheUser ? Inode::kNew : Inode::kSame};
}

std::vector<ProgramRun> TwoRunsAtOnce(const Scene& scene, int documents) {
  for (int i = 0; i < documents; ++i) {
    scene.dir.Write("other/" + std::to_string(i) + ".md",
                    "---\ntitle: U" + std::to_string(i) + "\ndescription: " +
                        std::string(kBigDescription / 2, 'u') +
                        "\ndate: 2023-11-11 12:54:28\n---\n");
  }
  ProgramOptions options = scene.options;
  options.args = {"-root", scene.dir / "other"};
  std::vector<ProgramRun> runs(2);
  std::thread other([&] { runs[1] = RunProgram(options); });
  runs[0] = scene.Run();
  other.join();
  return runs;
}

// The feed is one run's, whole.
void OneRunsFeed(const Scene& scene, const std::vector<ProgramRun>&, int) {
  const std::string feed = ReadFile(scene.feed);
  const std::size_t mine = CountOf(feed, "<title>T");
  const std::size_t others = CountOf(feed, "<title>U");
  EXPECT_TRUE((mine == 0) != (others == 0)) << mine << " and " << others;
  EXPECT_EQ(feed.find('\0'), std::string::npos);
}

// The ending signals, and the run of one row in a list of them.
constexpr int kSignals[] = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT,
                            SIGUSR1, SIGUSR2, SIGALRM,   SIGXCPU,
                            SIGPROF, SIGKILL, SIGVTALRM, SIGPIPE};
constexpr int kSignalCount = std::size(kSignals);

// Runs the program and, when it opens a file in `watched` (by default
// work/) that `when` accepts, sends it `signal` after `delay` (in the middle
// of what follows the open); with no delay, before the open goes on, so
// that the signal is there the instant the open returns.
std::optional<std::vector<ProgramRun>> SignalAtOpen(
    const Scene& scene, int signal, std::chrono::microseconds delay,
    std::function<bool(const std::string&)> when,
    const std::string& watched = {}) {
  std::vector<std::thread> senders;  // guarded by `guard`: the gate's
  std::mutex guard;                  // thread starts them
  OpenGate gate(watched.empty() ? scene.work : watched, FAN_EVENT_ON_CHILD,
                [&](pid_t pid, const std::string& name) {
                  const std::lock_guard lock(guard);
                  if (!when(name) || !senders.empty()) return;
                  if (delay.count() == 0) ::kill(pid, signal);
                  senders.emplace_back([pid, signal, delay] {
                    if (delay.count() == 0) return;
                    std::this_thread::sleep_for(delay);
                    ::kill(pid, signal);
                  });
                });
  if (!gate.Ready()) return std::nullopt;
  std::vector<ProgramRun> runs{scene.Run()};
  const std::lock_guard lock(guard);
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(senders.size(), 1U) << "the program did not open the file";
  return runs;
}

// A signal ends the run or comes too late to: the status says which.
void EndedBySignalOrComplete(const std::vector<ProgramRun>& runs, int signal) {
  for (const ProgramRun& run : runs) {
    EXPECT_THAT(run.status, testing::AnyOf(0, 128 + signal)) << run.err;
  }
}

// SIGTERM, SIGINT and the last real-time signal in turn, for rows that
// send one of them.
int TheAttemptsSignal(int attempt) {
  const int signals[] = {SIGTERM, SIGINT, SIGRTMAX};
  return signals[attempt % std::size(signals)];
}

void EndedByTheAttemptsSignalOrComplete(const Scene&,
                                        const std::vector<ProgramRun>& runs,
                                        int attempt) {
  EndedBySignalOrComplete(runs, TheAttemptsSignal(attempt));
}

Row ModeKept(std::string name, mode_t mode) {
  return {.name = std::move(name),
          .arrange =
              [mode](Scene& scene) {
                scene.dir.Write("work/pelmora.xml", scene.previous);
                ASSERT_EQ(::chmod(scene.feed.c_str(), mode), 0);
                // An owner's write without the privilege clears the
                // set-user-ID bit, and the set-group-ID bit where the
                // group may execute, whichever way the feed is written.
                if (::geteuid() != 0 && (mode & 06000) != 0) {
                  const mode_t cleared =
                      S_ISUID | ((mode & S_IXGRP) != 0 ? S_ISGID : 0);
                  scene.modeAfter = mode & ~cleared;
                }
              },
          .inode = Inode::kNew};
}

enum class Planted {
  kLink,  // a link of user nobody's to a file of root's
  kFeed,  // a feed of user nobody's
};

// What user nobody planted in a world-writable sticky directory, met by
// root with the kernel's protection `setting` at `value`: the run does as
// a plain open would.
Row InAStickyDirectory(std::string name, const std::string& setting,
                       const std::string& value, Planted planted) {
  return {.name = std::move(name),
          .rootFor = "set the kernel's protection of sticky directories",
          .arrange =
              [=](Scene& scene) {
                scene.SetSetting(setting, value);
                ASSERT_EQ(::chmod(scene.work.c_str(), 01777), 0);
                const std::string feed = scene.work + "/pelmora.xml";
                if (planted == Planted::kLink) {
                  scene.feed = scene.elsewhere + "/victim";
                  scene.dir.Write("elsewhere/victim", scene.previous);
                  ASSERT_EQ(::symlink(scene.feed.c_str(), feed.c_str()), 0);
                } else {
                  scene.dir.Write("work/pelmora.xml", scene.previous);
                }
                Chown(feed, NobodyUid(), NobodyGid());
                scene.AsAPlainOpenWould(feed);
                EXPECT_EQ(scene.outcome,
                          value == "0" ? Outcome::kNew : Outcome::kPrevious);
              },
          .inode = planted == Planted::kFeed ? Inode::kSame
                   : value == "0"            ? Inode::kNew
                                             : Inode::kAsOutcome};
}

// A feed of several megabytes written in place over a longer one, and a
// signal sent the moment the first of the new text shows in the file: the
// write is then under way, and must run to its end first.
std::optional<std::vector<ProgramRun>> SignalInTheMiddleOfTheWrite(
    const Scene& scene, int signal) {
  const int watch = ::open(scene.feed.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(watch, 0);
  std::atomic<bool> ended = false;
  std::atomic<bool> sent = false;
  std::thread watcher;  // guarded by `guard`: the gate's thread starts it
  std::mutex guard;
  OpenGate gate(scene.work, FAN_EVENT_ON_CHILD,
                [&](pid_t pid, const std::string& name) {
                  const std::lock_guard lock(guard);
                  if (name != "pelmora.xml" || watcher.joinable()) return;
                  watcher = std::thread([&, pid] {
                    char start[5];
                    while (!ended) {
                      if (::pread(watch, start, sizeof start, 0) == 5 &&
                          std::string_view(start, 5) == "<?xml") {
                        sent = ::kill(pid, signal) == 0;
                        return;
                      }
                    }
                  });
                });
  if (!gate.Ready()) return std::nullopt;
  std::vector<ProgramRun> runs{scene.Run()};
  ended = true;
  {
    const std::lock_guard lock(guard);
    if (watcher.joinable()) watcher.join();
  }
  ::close(watch);
  EXPECT_TRUE(sent) << "the write was not seen under way";
  return runs;
}

// Ends a row that runs the program under a seccomp filter where it cannot.
void SkipUnderEmulator() {
#ifdef PELMORA_UNDER_EMULATOR
  // A seccomp filter would bound the emulator's own calls too.
  GTEST_SKIP() << "a filter of the program's own calls is missing under the "
                  "emulator";
#endif
}

// The program run from a child process in which `setUp` (a seccomp filter,
// a mount namespace of its own) succeeded first; what it sets up holds for
// the program too.
std::vector<ProgramRun> InChild(const Scene& scene,
                                const std::function<bool()>& setUp) {
  const std::string out = scene.dir / "run.out";
  const std::string err = scene.dir / "run.err";
  const pid_t child = ::fork();
  if (child == 0) {
    if (!setUp()) _exit(255);
    const ProgramRun run = scene.Run();
    std::ofstream(out) << run.out;
    std::ofstream(err) << run.err;
    _exit(run.status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_NE(WEXITSTATUS(status), 255) << "the child could not be set up";
  ProgramRun run;
  run.status = WEXITSTATUS(status);
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return {run};
}

// The program under the seccomp filter `filter`.
std::vector<ProgramRun> UnderFilter(const Scene& scene,
                                    std::vector<sock_filter> filter) {
  return InChild(scene, [&] {
    const sock_fprog program{static_cast<unsigned short>(filter.size()),
                             filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
  });
}

// Not under the sanitizers or an emulator, whose runtimes read /proc.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(PELMORA_UNDER_EMULATOR)
#define PELMORA_RUNS_WITHOUT_PROC 1
// The program on a system without /proc: an empty file system over it, in
// a mount namespace of the program's own. /proc is made private in it
// first, so that the empty one stays there; "/" itself may be no mount
// point at all (in a chroot).
std::vector<ProgramRun> WithoutProc(const Scene& scene) {
  return InChild(scene, [] {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) ==
               0 &&
           ::mount("none", "/proc", "tmpfs", MS_RDONLY, "size=4k") == 0;
  });
}
#endif

// Every flush of a file to disk (fsync, fdatasync) fails with EIO.
std::vector<ProgramRun> WithFailingFlushes(const Scene& scene) {
  return UnderFilter(
      scene, {
                 BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                 BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 1, 0),
                 BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 0, 1),
                 BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
                 BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
             });
}

// A system without unnamed files: every open with O_TMPFILE is refused as
// a file system without them refuses it (EOPNOTSUPP).
std::vector<ProgramRun> WithoutUnnamedFiles(const Scene& scene) {
  // The low half of the flags argument, wherever the machine keeps it.
  constexpr std::uint32_t kFlags =
      offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t) +
      (std::endian::native == std::endian::big ? 4 : 0);
  return UnderFilter(
      scene,
      {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
          BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      });
}

// Every rename refused with `cause`, as the kernel refuses one over a mount
// point (EBUSY) or across mounts (EXDEV).
std::vector<ProgramRun> WithRefusedRenames(const Scene& scene, int cause) {
  const auto refused = static_cast<std::uint32_t>(SECCOMP_RET_ERRNO | cause);
  return UnderFilter(
      scene, {
                 BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                 BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 1, 0),
                 BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
                 BPF_STMT(BPF_RET | BPF_K, refused),
                 BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
             });
}

// A feed that looks renameable, whose rename the kernel refuses as over a
// mount point: the complete feed is written in place instead, the file
// keeping its identity.
Row ARenameRefusedOverTheFeed(std::string name, int cause) {
  return {.name = std::move(name),
          .arrange =
              [](Scene& scene) {
                SkipUnderEmulator();
                scene.dir.Write("work/pelmora.xml", scene.previous);
              },
          .inode = Inode::kSame,
          .act = [cause](Scene& scene,
                         int) -> std::optional<std::vector<ProgramRun>> {
            return WithRefusedRenames(scene, cause);
          }};
}

// pelmora.xml a dangling link in the tree itself (`-root .`), so that it is
// read as a document too, after every other: it is not created before the
// feed is complete, so its reading fails whatever the feed's size.
Row ADanglingLinkInTheTree(std::string name, std::size_t description) {
  return {.name = std::move(name),
          .arrange =
              [](Scene& scene) {
                const std::string docs = scene.dir / "docs";
                ASSERT_EQ(::symlink("../elsewhere/feed.xml",
                                    (docs + "/pelmora.xml").c_str()),
                          0);
                scene.options.cwd = docs;
                scene.options.args = {"-root", "."};
                scene.feed = scene.elsewhere + "/feed.xml";
                scene.previous.clear();
                scene.items = 201;
                scene.newElsewhere = {"feed.xml"};
                scene.out =
                    "read file failed: open pelmora.xml: No such file or "
                    "directory\n"
                    "time generate failed: cannot read date \"\": the year is "
                    "missing\n";
              },
          .documents = 200,
          .description = description};
}

// pelmora.xml a dangling link to elsewhere/feed.xml, the file to check.
void ADanglingLinkToElsewhere(Scene& scene) {
  ASSERT_EQ(
      ::symlink("../elsewhere/feed.xml", (scene.work + "/pelmora.xml").c_str()),
      0);
  scene.feed = scene.elsewhere + "/feed.xml";
  scene.previous.clear();
}

// An inode flag on the feed, which no new file would have: what a plain
// write does with it (refused at its open for +a and +i) is what the run
// does, the flag kept.
Row WithAnInodeFlag(std::string name, int flag, Outcome outcome,
                    std::string message) {
  return {.name = std::move(name),
          .rootFor = "set an append-only or immutable flag",
          .arrange =
              [flag](Scene& scene) {
                scene.dir.Write("work/pelmora.xml", scene.previous);
                const int cause = ChangeInodeFlags(scene.feed, flag, 0);
                if (cause == ENOTTY || cause == EOPNOTSUPP) {
                  GTEST_SKIP() << "the scratch file system keeps no inode "
                                  "flags: "
                               << std::strerror(cause);
                }
                ASSERT_EQ(cause, 0) << std::strerror(cause);
                scene.restore.push_back(
                    [&scene, flag] { ChangeInodeFlags(scene.feed, 0, flag); });
              },
          .outcome = outcome,
          .message = std::move(message),
          .inode = Inode::kSame};
}

enum class Writer {
  kRoot,
  kNobody,
  kRootOnNobodysFeed,  // root, on a feed of user nobody's
};

// A feed with set-user-ID and set-group-ID bits (group-executable), written
// by its owner or by root: root keeps them, also on another owner's feed
// (which it renames into place like its own), and an unprivileged owner's
// write clears both, whichever way the feed is written.
Row SetIdBits(std::string name, Writer writer, Inode inode, mode_t after) {
  return {.name = std::move(name),
          .rootFor = writer == Writer::kNobody
                         ? "run as another user"
                         : "keep set-ID bits through a write",
          .arrange =
              [=](Scene& scene) {
                scene.dir.Write("work/pelmora.xml", scene.previous);
                if (writer == Writer::kNobody) {
                  Chown(scene.feed, NobodyUid(), NobodyGid());
                  scene.options.asNobody = true;
                  if (inode == Inode::kNew) {
                    Chown(scene.work, NobodyUid(), NobodyGid());
                  }
                } else if (writer == Writer::kRootOnNobodysFeed) {
                  Chown(scene.feed, NobodyUid(), NobodyGid());
                } else if (inode == Inode::kSame) {
                  ASSERT_EQ(::link(scene.feed.c_str(),
                                   (scene.elsewhere + "/copy.xml").c_str()),
                            0);
                }
                ASSERT_EQ(::chmod(scene.feed.c_str(), 06755), 0);
                if (after != 06755) scene.modeAfter = after;
              },
          .inode = inode};
}

class ReplaceTest : public testing::TestWithParam<Row> {};

TEST_P(ReplaceTest, KeepsThePreviousFeedOrWritesTheWholeNewOne) {
  const Row& row = GetParam();
  if (!row.rootFor.empty()) PELMORA_SKIP_UNLESS_ROOT(row.rootFor);
  for (int attempt = 0; attempt < row.repeat; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Scene scene;
    for (int i = 0; i < row.documents; ++i) {
      scene.dir.Write("docs/" + std::to_string(i) + ".md",
                      Document(i, row.description));
    }
    scene.options.args = {"-root", scene.dir / "docs"};
    scene.options.cwd = scene.work;
    scene.options.timeoutSeconds = kTimeCapSeconds;
    scene.outcome = row.outcome;
    scene.message = row.message;
    row.arrange(scene);
    if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;

    const std::optional<Identity> identity =
        scene.feed.empty() ? std::nullopt : IdentityOf(scene.feed);
    const bool existed = identity.has_value();
    const ino_t inode = scene.feed.empty() ? 0 : InodeOf(scene.feed);
    // The old file held (by a path descriptor, which neither reads a pipe
    // nor takes a lock) until its inode is compared: freed by a rename,
    // its number could go to the next new file, a second run's say.
    const driver::FileCloser heldOld(
        existed ? ::open(scene.feed.c_str(), O_PATH | O_CLOEXEC) : -1);
    const std::string before = scene.feed.empty() ? "" : ReadFile(scene.feed);
    std::vector<std::string> names = DirectoryNames(scene.work);
    const std::vector<std::string> elsewhere = DirectoryNames(scene.elsewhere);

    std::vector<ProgramRun> runs;
    if (row.act) {
      auto acted = row.act(scene, attempt);
      if (!acted) PELMORA_GATE_UNAVAILABLE();
      runs = std::move(*acted);
    } else {
      runs.push_back(scene.Run());
    }

    for (const ProgramRun& run : runs) {
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.err, scene.err) << run.status;
      if (scene.outcome == Outcome::kNew) {
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, scene.out);
      } else if (scene.outcome == Outcome::kPrevious) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, scene.message.empty()
                               ? ""
                               : "write rss meta to file failed: " +
                                     scene.message + "\n");
      }
    }
    if (!scene.feed.empty()) {
      const std::string after = ReadFile(scene.feed);
      const bool complete =
          IsCompleteFeed(after, scene.items < 0 ? row.documents : scene.items);
      switch (scene.outcome) {
        case Outcome::kPrevious:
          EXPECT_EQ(after, before);
          break;
        case Outcome::kNew:
          EXPECT_TRUE(complete)
              << after.size() << " bytes: " << after.substr(0, 200);
          break;
        case Outcome::kPreviousOrNew:
          EXPECT_TRUE(after == before || complete)
              << after.size() << " bytes: " << after.substr(0, 200);
          break;
      }
      if (existed) {
        std::optional<Identity> expected = identity;
        if (scene.modeAfter) expected->mode = *scene.modeAfter;
        EXPECT_EQ(IdentityOf(scene.feed), expected);
        const Inode same = row.inode == Inode::kAsOutcome &&
                                   scene.outcome == Outcome::kPrevious
                               ? Inode::kSame
                               : row.inode;
        if (same == Inode::kSame) {
          EXPECT_EQ(InodeOf(scene.feed), inode) << "not written in place";
        } else if (same == Inode::kNew) {
          EXPECT_NE(InodeOf(scene.feed), inode) << "not renamed into place";
        }
      }
      if (!existed && scene.outcome == Outcome::kNew &&
          scene.feed == scene.work + "/pelmora.xml") {
        names.push_back("pelmora.xml");
        std::sort(names.begin(), names.end());
      }
    }
    // No temporary file stays, here or beside a link's target. The one
    // exception: SIGKILL in the instant between the new file's temporary
    // name and the rename, which nothing can hold back, leaves it whole.
    std::vector<std::string> after = DirectoryNames(scene.work);
    if (scene.killed) {
      std::erase_if(after, [&](const std::string& name) {
        return name.starts_with(".pelmora.xml.") &&
               IsCompleteFeed(ReadFile(scene.work + "/" + name), row.documents);
      });
    }
    EXPECT_EQ(after, names);
    std::vector<std::string> expectedElsewhere = elsewhere;
    expectedElsewhere.insert(expectedElsewhere.end(),
                             scene.newElsewhere.begin(),
                             scene.newElsewhere.end());
    std::sort(expectedElsewhere.begin(), expectedElsewhere.end());
    EXPECT_EQ(DirectoryNames(scene.elsewhere), expectedElsewhere);
    if (row.alsoCheck) row.alsoCheck(scene, runs, attempt);
  }
}

const Row kRows[] = {
    // What was seen.
    OnAFullTmpfs("NoFreeInodeForTheNewFile", Full::kInodes, Feed::kUsers,
                 "open pelmora.xml: No space left on device"),
    UnderAFileSizeLimit("AFileSizeLimitInADirectoryTheUserCannotWrite",
                        Feed::kNobodysInRootsDirectory),
    {.name = "ASignalWhileWritingInPlace",
     .rootFor = "run as another user and watch with fanotify",
     .arrange = NobodysFeedInRootsDirectory,
     .outcome = Outcome::kPreviousOrNew,
     .inode = Inode::kSame,
     .repeat = 20,
     .documents = 200,
     .description = kBigDescription,
     .act =
         [](Scene& scene, int attempt) {
           return SignalAtOpen(
               scene, TheAttemptsSignal(attempt),
               std::chrono::microseconds(250 * (attempt / 2)),
               [](const std::string& name) { return name == "pelmora.xml"; });
         },
     .alsoCheck = EndedByTheAttemptsSignalOrComplete},
    {.name = "TwoRunsAtOnceInADirectoryTheUserCannotWrite",
     .rootFor = "run as another user",
     .arrange = NobodysFeedInRootsDirectory,
     .inode = Inode::kSame,
     .repeat = 10,
     .documents = 200,
     .description = kBigDescription,
     .act = [](Scene& scene, int) { return TwoRunsAtOnce(scene, 200); },
     .alsoCheck = OneRunsFeed},
    InAStickyDirectory("ALinkPlantedInAStickyDirectoryWithLinksProtected",
                       "protected_symlinks", "1", Planted::kLink),
    InAStickyDirectory("ALinkPlantedInAStickyDirectoryWithLinksUnprotected",
                       "protected_symlinks", "0", Planted::kLink),
    InAStickyDirectory("AnotherUsersFeedInAStickyDirectoryWithFilesProtected",
                       "protected_regular", "2", Planted::kFeed),
    // Root may write the file, as a plain open would, but the name stays
    // its owner's: the file is written in place and keeps its owner.
    InAStickyDirectory("AnotherUsersFeedInAStickyDirectoryWithFilesUnprotected",
                       "protected_regular", "0", Planted::kFeed),
    {.name = "ABindMountedFeed",
     .rootFor = "bind mount a file",
     .arrange =
         [](Scene& scene) {
           scene.feed = scene.elsewhere + "/feed.xml";
           scene.dir.Write("elsewhere/feed.xml", scene.previous);
           scene.dir.Write("work/pelmora.xml", "");
           scene.Mount(scene.feed.c_str(), scene.work + "/pelmora.xml", nullptr,
                       MS_BIND, nullptr);
         },
     .inode = Inode::kSame,
     .alsoCheck =
         [](const Scene& scene, const std::vector<ProgramRun>&, int) {
           EXPECT_EQ(ReadFile(scene.work + "/pelmora.xml"),
                     ReadFile(scene.feed));
         }},
    GroupShared("AGroupSharedFeedWrittenByAnotherMember", Owner::kAnotherMember,
                0664),
    GroupShared("AGroupSharedFeedOfTheUserWithAnAcl", Owner::kTheUser, 0640),
    {.name = "AFeedWithASecondLink",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
           ASSERT_EQ(::link(scene.feed.c_str(),
                            (scene.elsewhere + "/copy.xml").c_str()),
                     0);
         },
     .inode = Inode::kSame,
     .alsoCheck =
         [](const Scene& scene, const std::vector<ProgramRun>&, int) {
           EXPECT_EQ(ReadFile(scene.elsewhere + "/copy.xml"),
                     ReadFile(scene.feed));
         }},
    {.name = "ANamedPipeWhoseReaderComesLate",
     .arrange =
         [](Scene& scene) {
           ASSERT_EQ(::mkfifo((scene.work + "/pelmora.xml").c_str(), 0644), 0);
           scene.feed.clear();
         },
     .documents = 100,
     .description = 2000,
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       const std::string fifo = scene.work + "/pelmora.xml";
       std::string received;
       std::atomic<bool> done = false;
       std::thread reader([&] {
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         received = ReadFile(fifo);
         done = true;
       });
       std::vector<ProgramRun> runs{scene.Run()};
       // A run that gave up leaves the reader waiting for a writer.
       while (!done) {
         ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
       }
       reader.join();
       EXPECT_TRUE(IsCompleteFeed(received, 100)) << received.size();
       return runs;
     }},
    {.name = "ALinkToStandardErrorOnAPipe",
     .arrange =
         [](Scene& scene) {
           ASSERT_EQ(
               ::symlink("/dev/stderr", (scene.work + "/pelmora.xml").c_str()),
               0);
           scene.feed.clear();
         },
     .documents = 100,
     .description = 2000,
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       ProgramRun run = scene.Run();
       EXPECT_TRUE(IsCompleteFeed(run.err, 100)) << run.err.size();
       run.err.clear();  // checked: the feed
       return std::vector<ProgramRun>{run};
     }},
    UnderAFileSizeLimit("AFileSizeLimitWithItsSignalAtTheDefault",
                        Feed::kUsers),
    {.name = "ASignalWhileTheNewFileIsWritten",
     .rootFor = "watch with fanotify",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
         },
     .outcome = Outcome::kPreviousOrNew,
     .repeat = 10 * kSignalCount,
     .documents = 50,
     .description = kBigDescription,
     .act =
         [](Scene& scene, int attempt) {
           scene.killed = kSignals[attempt % kSignalCount] == SIGKILL;
           return SignalAtOpen(
               scene, kSignals[attempt % kSignalCount],
               std::chrono::microseconds(200 * (attempt / kSignalCount)),
               [](const std::string& name) { return name != "pelmora.xml"; });
         },
     .alsoCheck =
         [](const Scene&, const std::vector<ProgramRun>& runs, int attempt) {
           EndedBySignalOrComplete(runs, kSignals[attempt % kSignalCount]);
         }},
    {.name = "AChainOfFortyLinks",
     .arrange =
         [](Scene& scene) {
           scene.feed = scene.elsewhere + "/feed.xml";
           scene.dir.Write("elsewhere/feed.xml", scene.previous);
           std::string to = scene.feed;
           for (int i = 1; i < 40; ++i) {
             const std::string link = scene.work + "/l" + std::to_string(i);
             ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0);
             to = link;
           }
           const std::string feed = scene.work + "/pelmora.xml";
           ASSERT_EQ(::symlink(to.c_str(), feed.c_str()), 0);
           scene.AsAPlainOpenWould(feed);
         },
     .inode = Inode::kNew},
// Too few descriptors, from none to spare up to enough: a run either
// fails for them, the previous feed intact, or writes the whole feed;
// one has enough to read every document but not for the new file.
// Not under the sanitizers: their runtime fails without spare
// descriptors.
#ifndef __SANITIZE_ADDRESS__
    {.name = "TooManyOpenFiles",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
         },
     .outcome = Outcome::kPreviousOrNew,
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       const std::string message =
           "write rss meta to file failed: open pelmora.xml: Too many "
           "open files\n";
       std::vector<ProgramRun> runs;
       bool failedAtTheNewFile = false;
       for (long limit = 3; limit < 64; ++limit) {
         scene.options.openFilesLimit = limit;
         runs.push_back(scene.Run());
         const ProgramRun& run = runs.back();
         if (run.status == 127) {  // too few for the loader to start it
           runs.pop_back();
           continue;
         }
         // Too few to open the root (a static program has no loader to
         // fail first): the walk fails, nothing is written.
         if (run.status == 1 && run.out.empty() &&
             run.err.ends_with(": Too many open files\n")) {
           EXPECT_EQ(ReadFile(scene.feed), scene.previous) << limit;
           runs.pop_back();
           continue;
         }
         if (run.status == 0) break;
         EXPECT_EQ(run.status, 1) << limit;
         EXPECT_THAT(run.out, testing::EndsWith(message)) << limit;
         EXPECT_EQ(ReadFile(scene.feed), scene.previous) << limit;
         failedAtTheNewFile = failedAtTheNewFile || run.out == message;
       }
       EXPECT_EQ(runs.back().status, 0);
       EXPECT_TRUE(failedAtTheNewFile);
       return runs;
     }},
#endif
    // A temporary name beside the longest name a file may have still fits.
    {.name = "ALinkToAFileWithTheLongestName",
     .arrange =
         [](Scene& scene) {
           scene.feed = scene.elsewhere + "/" + std::string(NAME_MAX, 'n');
           std::ofstream(scene.feed) << scene.previous;
           ASSERT_EQ(::symlink(scene.feed.c_str(),
                               (scene.work + "/pelmora.xml").c_str()),
                     0);
         },
     .inode = Inode::kNew},
// Not under the sanitizers, whose shadow memory needs more address
// space than the limit, nor under an emulator, whose own address space
// is what the limit bounds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(PELMORA_UNDER_EMULATOR)
    {.name = "ADocumentTooLargeForTheAddressSpace",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
           scene.dir.Write("docs/big.md", Document(99, std::size_t{40} << 20));
           scene.options.addressSpaceLimit = long{100} << 20;
           scene.err = "out of memory\n";
         },
     .outcome = Outcome::kPrevious},
#endif

    // What held already.
    {.name = "TwoRunsAtOnceInAWritableDirectory",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
         },
     .inode = Inode::kNew,
     .repeat = 10,
     .documents = 200,
     .description = kBigDescription,
     .act = [](Scene& scene, int) { return TwoRunsAtOnce(scene, 200); },
     .alsoCheck = OneRunsFeed},
    {.name = "TheFullDeviceThroughALink",
     .arrange =
         [](Scene& scene) {
           ASSERT_EQ(
               ::symlink("/dev/full", (scene.work + "/pelmora.xml").c_str()),
               0);
           scene.feed.clear();
         },
     .outcome = Outcome::kPrevious,
     .message = "write pelmora.xml: No space left on device"},
    OnAFullTmpfs("AFullTmpfs", Full::kBlocks, Feed::kUsers,
                 "write pelmora.xml: No space left on device"),
    OnAFullTmpfs("AFullTmpfsInADirectoryTheUserCannotWrite", Full::kBlocks,
                 Feed::kNobodysInRootsDirectory,
                 "write pelmora.xml: No space left on device"),
    {.name = "AnOwnReadOnlyFeed",
     .rootFor = "run as another user",
     .arrange =
         [](Scene& scene) {
           Chown(scene.work, NobodyUid(), NobodyGid());
           scene.dir.Write("work/pelmora.xml", scene.previous);
           Chown(scene.feed, NobodyUid(), NobodyGid());
           ASSERT_EQ(::chmod(scene.feed.c_str(), 0444), 0);
           scene.options.asNobody = true;
         },
     .outcome = Outcome::kPrevious,
     .message = "open pelmora.xml: Permission denied"},
    ModeKept("Mode0600Kept", 0600),
    ModeKept("Mode0640Kept", 0640),
    ModeKept("Mode4755Kept", 04755),
    {.name = "ANewFeedUnderUmask077",
     .arrange = [](Scene&) {},
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       const mode_t previous = ::umask(077);
       std::vector<ProgramRun> runs{scene.Run()};
       ::umask(previous);
       EXPECT_EQ(IdentityOf(scene.feed)->mode, 0600U);
       return runs;
     }},
    {.name = "DecoysNamedLikeTheTemporaryFile",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
           for (const char* decoy : {".pelmora.xml.AAAAAA",
                                     ".pelmora.xml.XXXXXX", ".pelmora.xml"}) {
             scene.dir.Write(std::string("work/") + decoy, "decoy");
           }
         },
     .inode = Inode::kNew,
     .alsoCheck =
         [](const Scene& scene, const std::vector<ProgramRun>&, int) {
           EXPECT_EQ(ReadFile(scene.work + "/.pelmora.xml.AAAAAA"), "decoy");
           EXPECT_EQ(ReadFile(scene.work + "/.pelmora.xml"), "decoy");
         }},
    // A directory whose default ACL would give the new file an ACL the old
    // one lacks: the new file is made without it.
    {.name = "ADirectoryWithADefaultAcl",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
           SetAcl("d:u:" + std::to_string(kAclEntry) + ":rw", scene.work);
         },
     .inode = Inode::kNew},

    // What a plain write keeps of the file, and how its writer may wait.
    {.name = "AFeedWithAUserAttribute",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
           ASSERT_EQ(
               ::setxattr(scene.feed.c_str(), "user.origin", "site", 4, 0), 0)
               << std::strerror(errno);
         },
     .inode = Inode::kNew},
    WithAnInodeFlag("AFeedWithAnInodeFlagIsWrittenInPlace", FS_NODUMP_FL,
                    Outcome::kNew, ""),
    WithAnInodeFlag("AnAppendOnlyFeed", FS_APPEND_FL, Outcome::kPrevious,
                    "open pelmora.xml: Operation not permitted"),
    WithAnInodeFlag("AnImmutableFeed", FS_IMMUTABLE_FL, Outcome::kPrevious,
                    "open pelmora.xml: Operation not permitted"),
    SetIdBits("SetIdBitsKeptByRootRenamed", Writer::kRoot, Inode::kNew, 06755),
    SetIdBits("SetIdBitsKeptByRootInPlace", Writer::kRoot, Inode::kSame, 06755),
    SetIdBits("AnotherOwnersSetIdBitsKeptByRootRenamed",
              Writer::kRootOnNobodysFeed, Inode::kNew, 06755),
    SetIdBits("SetIdBitsClearedByTheOwnersWriteRenamed", Writer::kNobody,
              Inode::kNew, 0755),
    SetIdBits("SetIdBitsClearedByTheOwnersWriteInPlace", Writer::kNobody,
              Inode::kSame, 0755),
    {.name = "AFeedLockedByAReader",
     .rootFor = "run as another user",
     .arrange = NobodysFeedInRootsDirectory,
     .outcome = Outcome::kPrevious,
     .message = "lock pelmora.xml: locked by another process",
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       const int reader = ::open(scene.feed.c_str(), O_RDONLY | O_CLOEXEC);
       EXPECT_EQ(::flock(reader, LOCK_SH), 0);
       std::vector<ProgramRun> runs{scene.Run()};
       ::close(reader);
       return runs;
     }},
    {.name = "AFlushThatFailsBeforeTheRename",
     .arrange =
         [](Scene& scene) {
           SkipUnderEmulator();
           scene.dir.Write("work/pelmora.xml", scene.previous);
         },
     .outcome = Outcome::kPrevious,
     .message = "sync pelmora.xml: Input/output error",
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       return WithFailingFlushes(scene);
     }},
    // A write in place is flushed before the run is done: a flush that
    // fails fails the run, though the text is in the file by then.
    {.name = "AFlushThatFailsAfterAWriteInPlace",
     .arrange =
         [](Scene& scene) {
           SkipUnderEmulator();
           scene.dir.Write("work/pelmora.xml", scene.previous);
           ASSERT_EQ(::link(scene.feed.c_str(),
                            (scene.elsewhere + "/copy.xml").c_str()),
                     0);
         },
     .outcome = Outcome::kPreviousOrNew,
     .inode = Inode::kSame,
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       return WithFailingFlushes(scene);
     },
     .alsoCheck =
         [](const Scene&, const std::vector<ProgramRun>& runs, int) {
           EXPECT_EQ(runs.front().status, 1);
           EXPECT_EQ(runs.front().out,
                     "write rss meta to file failed: sync pelmora.xml: "
                     "Input/output error\n");
         }},
    ARenameRefusedOverTheFeed("ARenameRefusedOverAMountPoint", EBUSY),
    ARenameRefusedOverTheFeed("ARenameRefusedAcrossMounts", EXDEV),
    // Where the file system has no unnamed files, the new file is made with
    // a name once the feed is complete, and still renamed into place.
    {.name = "NoUnnamedFilesForAFeedRenamedIntoPlace",
     .arrange =
         [](Scene& scene) {
           SkipUnderEmulator();
           scene.dir.Write("work/pelmora.xml", scene.previous);
         },
     .inode = Inode::kNew,
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       return WithoutUnnamedFiles(scene);
     }},
#ifdef PELMORA_RUNS_WITHOUT_PROC
    {.name = "NoProcForAFeedRenamedIntoPlace",
     .rootFor = "mount over /proc in a namespace of its own",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
         },
     .inode = Inode::kNew,
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       return WithoutProc(scene);
     }},
#endif
    {.name = "NoUnnamedFilesForANewFeed",
     .arrange = [](Scene&) { SkipUnderEmulator(); },
     .act = [](Scene& scene, int) -> std::optional<std::vector<ProgramRun>> {
       return WithoutUnnamedFiles(scene);
     }},
    {.name = "ASignalInTheMiddleOfAWriteInPlace",
     .rootFor = "run as another user and watch with fanotify",
     .arrange =
         [](Scene& scene) {
           scene.previous = std::string(std::size_t{32} << 20, 'o');
           NobodysFeedInRootsDirectory(scene);
         },
     .outcome = Outcome::kPreviousOrNew,
     .inode = Inode::kSame,
     .repeat = 6,
     .documents = 1000,
     .description = kBigDescription,
     .act =
         [](Scene& scene, int attempt) {
           return SignalInTheMiddleOfTheWrite(scene,
                                              TheAttemptsSignal(attempt));
         },
     .alsoCheck = EndedByTheAttemptsSignalOrComplete},
    ADanglingLinkInTheTree("ADanglingLinkInTheTreeWithASmallFeed", 16),
    ADanglingLinkInTheTree("ADanglingLinkInTheTreeWithALargeFeed",
                           kBigDescription),
    {.name = "ASignalWhileReadingWithADanglingLink",
     .rootFor = "watch with fanotify",
     .arrange = ADanglingLinkToElsewhere,
     .outcome = Outcome::kPreviousOrNew,
     .repeat = 3,
     .documents = 200,
     .description = kBigDescription,
     .act =
         [](Scene& scene, int) {
           return SignalAtOpen(
               scene, SIGTERM, std::chrono::microseconds(0),
               [](const std::string& name) { return name == "150.md"; },
               scene.dir / "docs");
         },
     .alsoCheck = [](const Scene&, const std::vector<ProgramRun>& runs,
                     int) { EXPECT_EQ(runs.front().status, 128 + SIGTERM); }},
    // The signal the instant a dangling link's target is created: the
    // target is then removed, or holds the whole feed, never less.
    {.name = "ASignalAsADanglingLinksTargetIsCreated",
     .rootFor = "watch with fanotify",
     .arrange = ADanglingLinkToElsewhere,
     .outcome = Outcome::kPreviousOrNew,
     .repeat = 3,
     .act = [](Scene& scene,
               int attempt) -> std::optional<std::vector<ProgramRun>> {
       auto runs = SignalAtOpen(
           scene, TheAttemptsSignal(attempt), std::chrono::microseconds(0),
           [](const std::string& name) { return name == "feed.xml"; },
           scene.elsewhere);
       if (struct stat info; runs && ::stat(scene.feed.c_str(), &info) == 0) {
         EXPECT_TRUE(IsCompleteFeed(ReadFile(scene.feed), 50))
             << info.st_size << " bytes";
         scene.newElsewhere = {"feed.xml"};
       }
       return runs;
     },
     .alsoCheck = EndedByTheAttemptsSignalOrComplete},
// A feed of 36 MB held for a write in place costs it once, not twice: the
// address space it may use is what the program needs for a small tree
// (about 12 MiB) and a bound of 1.2 times the feed plus 16 MiB; below
// what the feed needs, the run says it is out of memory and keeps the
// previous feed. Not under the sanitizers or an emulator, as above.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(PELMORA_UNDER_EMULATOR)
    {.name = "AFeedHeldForAWriteInPlaceWithinItsMemoryBound",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
           ASSERT_EQ(::link(scene.feed.c_str(),
                            (scene.elsewhere + "/copy.xml").c_str()),
                     0);
           constexpr long kFeed = 36'400'000;  // 1800 items of 20 kB
           scene.options.addressSpaceLimit =
               (long{16} << 20) + kFeed * 6 / 5 + (long{16} << 20);
         },
     .inode = Inode::kSame,
     .documents = 1800,
     .description = kBigDescription},
    {.name = "AFeedHeldForAWriteInPlaceBeyondTheAddressSpace",
     .arrange =
         [](Scene& scene) {
           scene.dir.Write("work/pelmora.xml", scene.previous);
           ASSERT_EQ(::link(scene.feed.c_str(),
                            (scene.elsewhere + "/copy.xml").c_str()),
                     0);
           scene.options.addressSpaceLimit = long{28} << 20;
           scene.err = "out of memory\n";
         },
     .outcome = Outcome::kPrevious,
     .documents = 1800,
     .description = kBigDescription},
#endif
};

INSTANTIATE_TEST_SUITE_P(Settings, ReplaceTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace testing_support
