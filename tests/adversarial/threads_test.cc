// Runs whose documents are handled by several threads: whatever the number
// of threads and however far they may go ahead, the run says and writes
// what a run in one thread does, to the byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "feed_checks.h"
#include "support/open_gate.h"
#include "support/random_tree.h"

namespace testing_support {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::string feed;
  long peakKilobytes = 0;
};

// "workers,window[,startable[,bytes held]]": the threads forced in a build
// with tests;
// empty: as many as the run would have.
Outcome RunShaped(const std::string& root, const std::string& cwd,
                  const std::string& shape, bool asNobody,
                  const std::string& cgroupProcs = {}) {
  ProgramOptions options{.args = {"-root", root}, .cwd = cwd};
  options.cgroupProcs = cgroupProcs;
  if (!shape.empty()) options.env.emplace_back("PELMORA_TEST_POOL", shape);
  options.asNobody = asNobody;
  options.timeoutSeconds = kTimeCapSeconds;
  const ProgramRun run = RunProgram(options);
  EXPECT_FALSE(run.timedOut);
  return {run.status, run.out, run.err,
          MaskChannelDate(ReadFile(cwd + "/pelmora.xml")), run.peakKilobytes};
}

// One thread alone first, then the shapes to compare with it: one worker,
// a few and many, a window of one and of a few documents, threads the
// system would not start (one of four, none), and windows that may hold
// few bytes, so that workers wait for their documents' turn.
void ExpectEveryShapeAlike(const std::string& root, const std::string& cwd,
                           bool asNobody = false) {
  const Outcome alone = RunShaped(root, cwd, "0,1", asNobody);
  ASSERT_EQ(alone.status, 0) << alone.err;
  for (const std::string shape : {"1,1", "2,1", "2,4", "8,1", "8,4", "4,2,1",
                                  "4,2,0", "8,64,,0", "3,16,,1000", ""}) {
    SCOPED_TRACE("shape \"" + shape + "\"");
    const Outcome pooled = RunShaped(root, cwd, shape, asNobody);
    EXPECT_EQ(pooled.status, alone.status);
    EXPECT_EQ(pooled.out, alone.out);
    EXPECT_EQ(pooled.err, alone.err);
    EXPECT_EQ(pooled.feed, alone.feed);
  }
}

TEST(ThreadsTest, TheExamplesAreTheSameWithAnyThreads) {
  ScratchDir dir;
  ExpectEveryShapeAlike(SourceDir() + "/examples", dir.Path());
}

// Documents that fail in every way the run reports, scattered at random
// (with a fixed seed) among good ones in several directories; with
// `unreadable`, some the user cannot read as well.
void PlantFailingTree(const ScratchDir& dir, bool unreadable) {
  enum Kind {
    kGood,
    kNoFrontMatter,
    kSyntax,
    kFields,
    kDate,
    kEmpty,
    kBinary,
    kDirectoryLink,
    kDanglingLink,
    kSocket,
    kUnreadable,
  };
  // Bytes that are no text: invalid UTF-8, a NUL and a control character.
  constexpr char kNoText[] = "---\ntitle: \xff\xfe\0\x01\n---\n";
  std::vector<Kind> kinds;
  kinds.reserve(40 + 3 * kUnreadable);
  for (int i = 0; i < 40; ++i) kinds.push_back(kGood);
  for (int k = kNoFrontMatter; k <= (unreadable ? kUnreadable : kSocket); ++k) {
    for (int i = 0; i < 3; ++i) kinds.push_back(static_cast<Kind>(k));
  }
  std::mt19937 random(20);
  std::shuffle(kinds.begin(), kinds.end(), random);
  dir.MakeDir("elsewhere");
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string name =
        "docs/" + std::to_string(i % 4) + "/" + std::to_string(100 + i) + ".md";
    const std::string path = dir / name;
    switch (kinds[i]) {
      case kGood:
        dir.Write(name, Document("good " + std::to_string(i)));
        break;
      case kNoFrontMatter:
        dir.Write(name, "just text\n");
        break;
      case kSyntax:
        dir.Write(name, "---\ntitle: [open\n---\n");
        break;
      case kFields:
        dir.Write(name, "---\ntitle: [1, 2]\ndate: 2023-11-11 12:54:28\n---\n");
        break;
      case kDate:
        dir.Write(name, "---\ntitle: day only\ndate: 2023-11-11\n---\n");
        break;
      case kEmpty:
        dir.Write(name, "");
        break;
      case kBinary:
        dir.Write(name, std::string(kNoText, sizeof kNoText - 1));
        break;
      case kDirectoryLink:
        dir.MakeDir("docs/" + std::to_string(i % 4));
        ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
        break;
      case kDanglingLink:
        dir.MakeDir("docs/" + std::to_string(i % 4));
        ASSERT_EQ(::symlink((dir / "gone").c_str(), path.c_str()), 0);
        break;
      case kSocket:
        dir.MakeDir("docs/" + std::to_string(i % 4));
        MakeSocket(path);
        break;
      case kUnreadable:
        dir.Write(name, Document("secret"));
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        break;
    }
  }
}

TEST(ThreadsTest, FailingDocumentsAreTheSameWithAnyThreads) {
  ScratchDir dir;
  PlantFailingTree(dir, false);
  ExpectEveryShapeAlike(dir / "docs", dir.Path());
}

TEST(ThreadsTest, UnreadableFilesAreTheSameWithAnyThreads) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  ScratchDir dir;
  PlantFailingTree(dir, true);
  const std::string work = NobodyDir(dir, "work");
  const Outcome alone = RunShaped(dir / "docs", work, "0,1", true);
  ASSERT_NE(alone.out.find("Permission denied"), std::string::npos);
  ExpectEveryShapeAlike(dir / "docs", work, true);
}

// The walk with `walkers` threads forced (the test build's knob); the
// time of a log line masked, and the feed's channel date.
Outcome RunWalkers(const std::string& root, const std::string& cwd,
                   std::size_t walkers, bool asNobody,
                   std::optional<long> openFilesLimit = {}) {
  ProgramOptions options{.args = {"-root", root}, .cwd = cwd};
  options.env.emplace_back("PELMORA_TEST_WALKERS", std::to_string(walkers));
  options.asNobody = asNobody;
  options.openFilesLimit = openFilesLimit;
  options.timeoutSeconds = kTimeCapSeconds;
  ProgramRun run = RunProgram(options);
  EXPECT_FALSE(run.timedOut);
  // "YYYY/MM/DD HH:MM:SS " before the failure of a walk.
  if (run.err.size() > 20 && run.err[4] == '/' && run.err[13] == ':') {
    run.err.replace(0, 19, "YYYY/MM/DD HH:MM:SS");
  }
  return {run.status, run.out, run.err,
          MaskChannelDate(ReadFile(cwd + "/pelmora.xml"))};
}

// The run with the walk on one thread, then on a few and many: the same in
// every way. Returns the run on one.
Outcome ExpectEveryWalkAlike(const std::string& root, const std::string& cwd,
                             bool asNobody = false) {
  const Outcome alone = RunWalkers(root, cwd, 0, asNobody);
  for (const std::size_t walkers : {1, 2, 8, 32}) {
    SCOPED_TRACE(std::to_string(walkers) + " walkers");
    const Outcome walked = RunWalkers(root, cwd, walkers, asNobody);
    EXPECT_EQ(walked.status, alone.status);
    EXPECT_EQ(walked.out, alone.out);
    EXPECT_EQ(walked.err, alone.err);
    EXPECT_EQ(walked.feed, alone.feed);
  }
  return alone;
}

TEST(WalkersTest, TheExamplesAreTheSameWithAnyWalkers) {
  ScratchDir dir;
  EXPECT_EQ(ExpectEveryWalkAlike(SourceDir() + "/examples", dir.Path()).status,
            0);
}

// Wide folders and deep ones, names sharing long beginnings and with bytes
// above 0x7f, links to files and to folders (read failures, in order).
TEST(WalkersTest, ARandomTreeIsTheSameWithAnyWalkers) {
  ScratchDir dir;
  WriteRandomTree(dir, "docs", 11, 1500, [](std::size_t i) {
    return Document("t" + std::to_string(i));
  });
  const Outcome alone = ExpectEveryWalkAlike(dir / "docs", dir.Path());
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_NE(alone.out.find("Is a directory"), std::string::npos);
}

// Folders that user nobody cannot list, or whose entries it cannot examine,
// two of them at random depths of a random tree: the run ends with the log
// line of the one the walk meets first, whatever the walkers, and writes
// nothing else.
TEST(WalkersTest, WalkFailuresAreTheSameWithAnyWalkers) {
  PELMORA_SKIP_UNLESS_ROOT(kAsNobody);
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchDir dir;
    const std::vector<std::string> folders = WriteRandomTree(
        dir, "docs", seed, 600, [](std::size_t) { return Document("t"); });
    std::mt19937 random(seed);
    for (int fault = 0; fault < 2; ++fault) {
      const std::string& folder = folders[1 + random() % (folders.size() - 1)];
      dir.Write(folder + "/~last.md", Document("t"));  // something to examine
      const mode_t mode = random() % 2 == 0 ? 0 : 0444;
      ASSERT_EQ(::chmod((dir / folder).c_str(), mode), 0);
    }
    const std::string work = NobodyDir(dir, "work");
    const Outcome alone = ExpectEveryWalkAlike(dir / "docs", work, true);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, "");
    EXPECT_NE(alone.err.find("Permission denied\n"), std::string::npos);
    EXPECT_EQ(std::count(alone.err.begin(), alone.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(work + "/pelmora.xml"));
  }
}

// The folders directly below `parent`, among `folders`, in the walk's
// (bytewise) order.
std::vector<std::string> SubfoldersOf(const std::vector<std::string>& folders,
                                      const std::string& parent) {
  std::vector<std::string> below;
  for (const std::string& folder : folders) {
    if (folder.size() > parent.size() + 1 && folder.starts_with(parent) &&
        folder[parent.size()] == '/' &&
        folder.find('/', parent.size() + 1) == std::string::npos) {
      below.push_back(folder);
    }
  }
  std::sort(below.begin(), below.end());
  return below;
}

// A folder to remove while the walk is under way, and an earlier sibling
// whose first opening removes it.
struct Removal {
  std::string folder;
  std::string earlier;
};

// A folder at a random depth that has an earlier sibling folder, and a
// random one of those siblings.
Removal PickRemoval(const std::vector<std::string>& folders,
                    std::mt19937& random) {
  std::vector<std::vector<Removal>> byDepth;
  for (const std::string& parent : folders) {
    const std::vector<std::string> below = SubfoldersOf(folders, parent);
    const auto depth =
        static_cast<std::size_t>(std::count(parent.begin(), parent.end(), '/'));
    for (std::size_t i = 1; i < below.size(); ++i) {
      if (byDepth.size() <= depth) byDepth.resize(depth + 1);
      byDepth[depth].push_back({below[i], below[random() % i]});
    }
  }
  std::erase_if(byDepth, [](const auto& at) { return at.empty(); });
  if (byDepth.empty()) return {};
  const std::vector<Removal>& at = byDepth[random() % byDepth.size()];
  return at[random() % at.size()];
}

// Renames the folders on the way from the top down to the removal's parent
// so that each sorts first among its parent's subfolders, and returns the
// removal's paths then. The walking thread goes into such a folder itself
// at once, and no helper is ever given it: none then opens the earlier
// sibling before the walking thread has listed their parent, which would
// make the folder's removal come before that listing, whatever the order
// of the threads.
Removal FirstOnTheWay(const ScratchDir& dir, const Removal& removal) {
  const std::size_t parentEnd = removal.folder.rfind('/');
  std::string parent = removal.folder.substr(0, removal.folder.find('/'));
  for (std::size_t at = parent.size(); at < parentEnd;) {
    const std::size_t end =
        std::min(removal.folder.find('/', at + 1), parentEnd);
    const std::string name = removal.folder.substr(at + 1, end - at - 1);
    std::filesystem::rename(dir / (parent + "/" + name),
                            dir / (parent + "/!" + name));
    parent += "/!" + name;
    at = end;
  }
  return {parent + removal.folder.substr(parentEnd),
          parent + removal.earlier.substr(parentEnd)};
}

// A folder at a random depth (here 5, 1, 6, 9 and 3 levels down) changed
// while the walk is under way, after helpers may have walked it whole:
// removed with all it holds, or moved away and another of the same name
// put in its place. The walking thread opens it itself: it fails there,
// whatever the walkers, with its log line alone and writes nothing; or it
// walks the new folder, never what a helper found in the old one.
TEST(WalkersTest, AFolderChangedDuringTheWalkIsMetAsByOneThread) {
  PELMORA_SKIP_UNLESS_ROOT("hold the program at a folder's opening (fanotify)");
  for (const bool replaced : {false, true}) {
    for (const unsigned seed : {1u, 2u, 3u, 6u, 8u}) {
      ScratchDir dir;
      std::mt19937 random(seed);
      const auto write = [&] {
        std::filesystem::remove_all(dir / "docs");
        std::filesystem::remove_all(dir / "moved");
        return WriteRandomTree(dir, "docs", seed, 600,
                               [](std::size_t) { return Document("t"); });
      };
      const Removal picked = PickRemoval(write(), random);
      ASSERT_FALSE(picked.folder.empty());
      std::optional<Outcome> alone;
      for (const std::size_t walkers : {0, 1, 2, 8, 32}) {
        write();
        const Removal removal = FirstOnTheWay(dir, picked);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + removal.folder +
                     (replaced ? " replaced" : " removed") +
                     " at the opening of " + removal.earlier + ", " +
                     std::to_string(walkers) + " walkers");
        std::atomic<bool> changed = false;
        // FAN_ONDIR: without it, a mark on a folder sees no opening of the
        // folder itself.
        OpenGate gate(
            dir / removal.earlier, FAN_ONDIR, [&](pid_t, const std::string&) {
              if (changed.exchange(true)) return;
              // Whoever opened the sibling waits a moment, in which the
              // helpers walk on, most often through the folder as well.
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (!replaced) {
                std::filesystem::remove_all(dir / removal.folder);
                return;
              }
              std::filesystem::rename(dir / removal.folder, dir / "moved");
              dir.Write(removal.folder + "/new.md", Document("NEW"));
            });
        PELMORA_REQUIRE_GATE(gate);
        const Outcome run =
            RunWalkers(dir / "docs", dir.Path(), walkers, false);
        EXPECT_TRUE(changed);
        if (!replaced) {
          EXPECT_EQ(run.status, 1);
          EXPECT_EQ(run.out, "");
          EXPECT_EQ(run.err, "YYYY/MM/DD HH:MM:SS open " +
                                 (dir / removal.folder) +
                                 ": No such file or directory\n");
          EXPECT_FALSE(std::filesystem::exists(dir / "pelmora.xml"));
          continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.feed.find("<title>NEW</title>"), std::string::npos);
        if (!alone) {
          alone = run;
          continue;
        }
        EXPECT_EQ(run.out, alone->out);
        EXPECT_EQ(run.err, alone->err);
        EXPECT_EQ(run.feed, alone->feed);
      }
    }
  }
}

// Three levels of six folders, each holding three documents: every folder
// but the first of its parent is handed to a helper.
void WriteBushyTree(const ScratchDir& dir, const std::string& top) {
  std::vector<std::string> level = {top};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> below;
    for (const std::string& parent : level) {
      for (int i = 0; i < 6; ++i) {
        const std::string folder = parent + "/" + std::to_string(i);
        for (int file = 0; file < 3; ++file) {
          dir.Write(folder + "/" + std::to_string(file) + ".md",
                    Document(folder + " " + std::to_string(file)));
        }
        below.push_back(folder);
      }
    }
    level = std::move(below);
  }
}

// Under limits on open files just above the point where helpers are let in
// at all (more than 64), from room for one helper to room for all: the run
// with helpers says and writes what the run on one thread does.
TEST(WalkersTest, ABushyTreeUnderFewDescriptorsIsTheSameWithAnyWalkers) {
  ScratchDir dir;
  WriteBushyTree(dir, "docs");
  for (const long openFiles : {65, 70, 80, 100, 200}) {
    SCOPED_TRACE(std::to_string(openFiles) + " descriptors");
    const Outcome alone =
        RunWalkers(dir / "docs", dir.Path(), 0, false, openFiles);
    EXPECT_EQ(alone.status, 0) << alone.err;
    for (const std::size_t walkers : {2, 8}) {
      SCOPED_TRACE(std::to_string(walkers) + " walkers");
      const Outcome walked =
          RunWalkers(dir / "docs", dir.Path(), walkers, false, openFiles);
      EXPECT_EQ(walked.status, alone.status);
      EXPECT_EQ(walked.out, alone.out);
      EXPECT_EQ(walked.err, alone.err);
      EXPECT_EQ(walked.feed, alone.feed);
    }
  }
}

// Peak memory, and what a memory limit bounds, are the sanitizers' and the
// emulator's own there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(PELMORA_UNDER_EMULATOR)
// 2,000 documents, more than seven workers' window has slots, whose dates
// are 30,000 bytes of text, which each one's message quotes whole: a window
// of them holds long messages, and every slot holds one in turn.
void PlantLongMessages(const ScratchDir& dir) {
  const std::string date(30000, '7');
  for (int i = 0; i < 2000; ++i) {
    dir.Write(
        "docs/" + std::to_string(i / 40) + "/" + std::to_string(i) + ".md",
        "---\ntitle: long " + std::to_string(i) + "\ndate: " + date +
            "\n---\n");
  }
}

// A run's peak memory, and what it said and wrote, digested. A run's peak
// counts the memory of the test it was forked from: the test holds no
// long output when it starts the next run, and gives back the memory that
// such output took.
struct Measured {
  int status = -1;
  std::size_t said = 0;
  long peakKilobytes = 0;
};

Measured RunMeasured(const std::string& root, const std::string& cwd,
                     const std::string& shape) {
  ::malloc_trim(0);
  const Outcome run = RunShaped(root, cwd, shape, false);
  return {run.status, std::hash<std::string>{}(run.out + run.err + run.feed),
          run.peakKilobytes};
}

// Seven workers hold at most the window's bytes more than one thread, and a
// little for each worker (its stack, the document it handles), however
// many slots the window has.
TEST(ThreadsTest, LongMessagesOnSevenWorkersStayWithinTheWindowsBytes) {
  ScratchDir dir;
  PlantLongMessages(dir);
  const Measured alone = RunMeasured(dir / "docs", dir.Path(), "0,1");
  ASSERT_EQ(alone.status, 0);
  constexpr long kPerWorkerKilobytes = 1536;
  struct Case {
    std::string shape;
    long boundKilobytes;
  };
  for (const Case& c : {Case{"7,1792", 32 << 10},  // the run's own bound
                        Case{"7,1792,,4194304", 4 << 10}}) {
    SCOPED_TRACE("shape \"" + c.shape + "\"");
    const Measured pooled = RunMeasured(dir / "docs", dir.Path(), c.shape);
    EXPECT_EQ(pooled.status, 0);
    EXPECT_EQ(pooled.said, alone.said);
    EXPECT_LE(pooled.peakKilobytes,
              alone.peakKilobytes + c.boundKilobytes + 7 * kPerWorkerKilobytes)
        << "one thread: " << alone.peakKilobytes << " KiB";
  }
}

// A memory cgroup below the test's own, limited to `limit` bytes and
// removed at the end; where none can be made, `why` says why.
class MemoryCgroup {
 public:
  explicit MemoryCgroup(long limit) {
    const std::string membership = ReadFile("/proc/self/cgroup");
    std::string v1;
    std::string v2;
    for (std::size_t at = 0; at < membership.size();) {
      const std::size_t end =
          std::min(membership.find('\n', at), membership.size());
      const std::string line = membership.substr(at, end - at);
      at = end + 1;
      if (line.starts_with("0::")) v2 = line.substr(3);
      const std::size_t path = line.find(":/");
      if (path != std::string::npos &&
          line.find(":memory:") == line.find(':')) {
        v1 = line.substr(path + 1);
      }
    }
    const std::string name = "/pelmora-test-" + std::to_string(::getpid());
    std::string parent;
    std::string limitFile;
    if (!v1.empty() && ::access("/sys/fs/cgroup/memory", F_OK) == 0) {
      parent = "/sys/fs/cgroup/memory" + v1;
      // A container's own cgroup, mounted as the hierarchy's root.
      if (::access(parent.c_str(), F_OK) != 0) parent = "/sys/fs/cgroup/memory";
      limitFile = "memory.limit_in_bytes";
    } else if (::access("/sys/fs/cgroup/cgroup.controllers", F_OK) == 0) {
      parent = "/sys/fs/cgroup" + (v2 == "/" ? std::string() : v2);
      limitFile = "memory.max";
      if (ReadFile(parent + "/cgroup.subtree_control").find("memory") ==
              std::string::npos &&
          !Put(parent + "/cgroup.subtree_control", "+memory")) {
        why = "the memory controller is not given to the cgroups below " +
              parent + " (" + std::strerror(errno) + ")";
        return;
      }
    } else {
      why = "no memory controller is mounted below /sys/fs/cgroup";
      return;
    }
    path_ = parent + name;
    if (::mkdir(path_.c_str(), 0755) != 0) {
      why = "cannot make " + path_ + " (" + std::strerror(errno) + ")";
      path_.clear();
      return;
    }
    const std::string bytes = std::to_string(limit);
    if (!Put(path_ + "/" + limitFile, bytes)) {
      why = "cannot limit " + path_ + " (" + std::strerror(errno) + ")";
      return;
    }
    // No swap to run into instead of the limit, where it can be said.
    if (limitFile == "memory.max") {
      (void)Put(path_ + "/memory.swap.max", "0");
    } else {
      (void)Put(path_ + "/memory.memsw.limit_in_bytes", bytes);
    }
    procs = path_ + "/cgroup.procs";
  }
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;
  ~MemoryCgroup() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }

  std::string procs;  // empty: none was made
  std::string why;

 private:
  static bool Put(const std::string& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
  }

  std::string path_;
};

// Under a container's memory limit, the run on every CPU the process has
// ends as the run on one does, where the limit leaves room for the
// window (100 MiB) and where it leaves room for one thread only (24 MiB).
TEST(ThreadsTest, UnderAMemoryCgroupEveryCpuDoesWhatOneDoes) {
  PELMORA_SKIP_UNLESS_ROOT("make a memory cgroup");
  ScratchDir dir;
  PlantLongMessages(dir);
  const Outcome alone = RunShaped(dir / "docs", dir.Path(), "0,1", false);
  ASSERT_EQ(alone.status, 0) << alone.err;
  for (const long limit : {long{100} << 20, long{24} << 20}) {
    SCOPED_TRACE(std::to_string(limit >> 20) + " MiB");
    const MemoryCgroup cgroup(limit);
    if (cgroup.procs.empty()) GTEST_SKIP() << cgroup.why;
    const Outcome one =
        RunShaped(dir / "docs", dir.Path(), "0,1", false, cgroup.procs);
    ASSERT_EQ(one.status, 0) << one.err;
    const Outcome every =
        RunShaped(dir / "docs", dir.Path(), "", false, cgroup.procs);
    EXPECT_EQ(every.status, 0) << every.err;
    EXPECT_EQ(every.out, alone.out);
    EXPECT_EQ(every.feed, alone.feed);
  }
}
#endif

}  // namespace
}  // namespace testing_support
