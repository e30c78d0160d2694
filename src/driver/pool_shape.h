// How many threads handle the documents of a run, and how far ahead of the
// feed they may go.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace driver {

// Bytes of handled documents a run holds ahead of the feed; a window of
// ordinary documents holds a few hundred kilobytes.
inline constexpr std::size_t kMostWindowBytes = std::size_t{32} << 20;

// Documents a worker claims at once, the window allowing: one wait for
// room, one hand-over, and for the emitter one wake-up for many documents,
// not for each. Claims this long also keep most runs of files in one
// directory with one worker, which then opens that directory once, not
// each of several workers one after another.
inline constexpr std::size_t kClaimSize = 128;

struct PoolShape {
  // Threads that read and render documents; none: the run's own thread
  // handles each document itself.
  std::size_t workers = 0;
  // Documents handled but not yet in the feed, at most; at least 1.
  std::size_t window = 1;
  // Threads that can be started: those after are as threads the system
  // refuses. Only tests set it, to meet that refusal on demand.
  std::size_t startable = std::numeric_limits<std::size_t>::max();
  // Bytes of messages and item text those documents may hold: past it, a
  // worker goes on only with the next document the feed takes, so that a
  // window of long documents holds at most this and one document a worker.
  std::size_t windowBytes = kMostWindowBytes;
  // Documents a worker claims at once; at most half the window.
  std::size_t claimSize = kClaimSize;
};

// Memory a worker takes beside the window's bytes, reckoned high: its
// stack, the document it reads and the one it renders, its share of the
// allocator's.
inline constexpr std::size_t kBytesPerWorker = std::size_t{2} << 20;

// Workers beyond which measurement showed no gain.
inline constexpr std::size_t kMostWorkers = 8;
// Documents in the window for each worker.
inline constexpr std::size_t kWindowPerWorker = 256;

// The CPUs the process may run on: those of its affinity mask, fewer when
// its cgroup's cpu.max sets a quota (rounded up); at least 1.
std::size_t UsableCpus();

// What the cgroups of a process allow it: each is nothing where no cgroup
// sets a limit (or none can be read).
struct CgroupLimits {
  std::optional<std::size_t> cpus;  // the tightest cpu.max quota's
  // Bytes of memory the process may still take before a memory limit
  // (cgroup v2 memory.max, v1 memory.limit_in_bytes) is met: the tightest
  // of its cgroup's and each enclosing one's, each less what the cgroup
  // holds already, reclaimable page cache (inactive_file) aside.
  std::optional<std::size_t> memoryRoom;
};

// The limits of a process whose /proc/self/cgroup reads `membership`, with
// the cgroup file systems mounted below `mountRoot` (/sys/fs/cgroup): v2's
// there, each v1 hierarchy in the directory named after its controllers.
// The process's own cgroup and those above it are read, up to the mount's
// root (inside a container, the container's own cgroup).
CgroupLimits CgroupLimitsOf(std::string_view membership,
                            const std::string& mountRoot);

// The quota of a cgroup's cpu.max text ("max 100000", "150000 100000"):
// the CPUs it amounts to, rounded up, or nothing when there is no quota.
std::optional<std::size_t> CpusOfQuota(std::string_view cpuMax);

// What the process may use.
struct ProcessLimits {
  std::size_t cpus = 1;
  std::size_t openFiles = 0;   // descriptors open at once
  bool memoryLimited = false;  // its address space or data are limited
  // Memory its cgroups leave it (CgroupLimits::memoryRoom); none: no limit.
  std::optional<std::size_t> memoryRoom = std::nullopt;
};

// The limits of this process: its usable CPUs, and its soft resource
// limits (those that the system enforces) on open files, address space
// and data, and its cgroups' memory room.
ProcessLimits LimitsOfThisProcess();

// The shape for `limits`: no workers with one CPU; otherwise one a CPU up
// to kMostWorkers, fewer when the descriptors they hold would crowd the
// limit on open files. None under a limit on address space or data
// either: each thread takes address space of its own (its stack, its
// heap), and documents that fit in one thread's run must not run out of
// it in another's. Under a cgroup's memory limit, only as many as fit in
// the room left beside the window's bytes, kBytesPerWorker each.
PoolShape ShapeFor(const ProcessLimits& limits);

// The run's shape: ShapeFor LimitsOfThisProcess().
// A build with tests reads a forced shape from PELMORA_TEST_POOL
// ("workers,window[,startable[,windowBytes]]"), for the tests that compare
// shapes.
PoolShape RunShape();

// Threads that walk folders ahead of the walk in a run of `shape`: its
// workers, which the walk has before the documents do. A build with tests
// reads a forced number from PELMORA_TEST_WALKERS.
std::size_t WalkHelpers(const PoolShape& shape);

}  // namespace driver
