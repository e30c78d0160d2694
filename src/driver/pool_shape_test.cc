#include "driver/pool_shape.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <optional>

#include "support/scratch_dir.h"

namespace driver {
namespace {

TEST(PoolShapeTest, AQuotaIsReadAsTheCpusItAmountsTo) {
  struct Case {
    std::string_view cpuMax;
    std::optional<std::size_t> cpus;
  };
  const Case cases[] = {
      {"max 100000\n", std::nullopt}, {"100000 100000\n", 1},
      {"150000 100000\n", 2},         {"50000 100000", 1},
      {"800000 100000\n", 8},         {"", std::nullopt},
      {"100000 0\n", std::nullopt},   {"x 100000\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpuMax);
    EXPECT_EQ(CpusOfQuota(c.cpuMax), c.cpus);
  }
}

using testing_support::ScratchDir;

// Cgroup files below a scratch directory standing for /sys/fs/cgroup: a v2
// hierarchy with a quota and a memory limit on the process's cgroup a/b and
// tighter ones on its parent a, a v1 memory hierarchy, and files of cgroups
// the process is not in.
struct FakeCgroups {
  ScratchDir root;
  FakeCgroups() {
    root.Write("memory.max", "3000000000\n");  // the mount's root's
    root.Write("memory.current", "1000000000\n");
    root.Write("a/b/cpu.max", "300000 100000\n");
    root.Write("a/b/memory.max", "max\n");
    root.Write("a/cpu.max", "max 100000\n");
    root.Write("a/memory.max", "1000000000\n");
    root.Write("a/memory.current", "300000000\n");
    root.Write("a/memory.stat", "anon 1\ninactive_file 100000000\n");
    root.Write("x/cpu.max", "100000 100000\n");
    root.Write("x/memory.max", "1000\n");
    root.Write("memory/c/memory.limit_in_bytes", "104857600\n");
    root.Write("memory/c/memory.usage_in_bytes", "4857600\n");
    root.Write("memory/c/memory.stat", "inactive_file 1\n");
    root.Write("memory/memory.limit_in_bytes", "9223372036854771712\n");
    root.Write("memory/memory.usage_in_bytes", "3000000000\n");
    root.Write("cpu,cpuacct/c/cpu.max", "100000 100000\n");  // not v2's
  }
};

// The files are found from the lines of /proc/self/cgroup at the paths of
// the process's own cgroups and those above them, and no others.
TEST(PoolShapeTest, CgroupLimitsAreReadWhereTheProcessIs) {
  const FakeCgroups cgroups;
  // v1's "no limit" is a number that only 64 bits hold: with 32, none.
  const std::optional<std::size_t> unlimitedV1Room =
      sizeof(std::size_t) >= 8
          ? std::optional(static_cast<std::size_t>(
                std::uint64_t{9223372036854771712U} - 3000000000U))
          : std::nullopt;
  struct Case {
    std::string_view membership;
    std::optional<std::size_t> cpus;
    std::optional<std::size_t> memoryRoom;
  };
  const Case cases[] = {
      // Its own quota; the parent's memory limit less what it holds,
      // without the cache it could give back.
      {"0::/a/b\n", 3, 800000000},
      {"0::/x\n", 1, 0},  // above its limit
      {"0::/a\n", std::nullopt, 800000000},
      {"0::/a/b/\n", 3, 800000000},
      {"0::/\n", std::nullopt, 2000000000},  // a container's own cgroup
      {"0::/elsewhere\n", std::nullopt, 2000000000},  // found at the root
      // v1: the memory hierarchy below its directory; cpu quota v1's own.
      {"5:cpu,cpuacct:/c\n4:memory:/c\n0::/\n", std::nullopt, 100000000},
      {"4:memory:/c\n", std::nullopt, 100000000},
      {"4:blkio,memory:/c\n", std::nullopt, std::nullopt},
      {"4:memory:/\n", std::nullopt, unlimitedV1Room},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.membership);
    const CgroupLimits limits =
        CgroupLimitsOf(c.membership, cgroups.root.Path());
    EXPECT_EQ(limits.cpus, c.cpus);
    EXPECT_EQ(limits.memoryRoom, c.memoryRoom);
  }
}

// The limit that counts is the soft one, which the system enforces: a soft
// limit on address space or data alone, the hard one left open, makes the
// run one thread.
TEST(PoolShapeTest, ASoftLimitOnMemoryIsALimit) {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    SCOPED_TRACE(resource);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(resource, &saved), 0);
    if (saved.rlim_cur == RLIM_INFINITY) {
      EXPECT_FALSE(LimitsOfThisProcess().memoryLimited);
    }
    // Far above what any test takes, so that nothing meets it.
    const rlimit soft{rlim_t{1} << 50, saved.rlim_max};
    ASSERT_EQ(::setrlimit(resource, &soft), 0);
    rlimit set{};
    ASSERT_EQ(::getrlimit(resource, &set), 0);
    const ProcessLimits limits = LimitsOfThisProcess();
    ASSERT_EQ(::setrlimit(resource, &saved), 0);
#ifdef PELMORA_UNDER_EMULATOR
    // An emulator keeps limits on memory to itself: set, they bound
    // nothing the program can see.
    if (set.rlim_cur != soft.rlim_cur) {
      GTEST_SKIP() << "a soft memory limit is missing under the emulator";
    }
#endif
    EXPECT_EQ(set.rlim_cur, soft.rlim_cur);
    EXPECT_TRUE(limits.memoryLimited);
  }
}

TEST(PoolShapeTest, WorkersFollowTheCpusAndTheLimitOnOpenFiles) {
  struct Case {
    ProcessLimits limits;
    std::size_t workers;
  };
  const Case cases[] = {
      {{.cpus = 1, .openFiles = 1024}, 0},  // the run's own thread alone
      {{.cpus = 2, .openFiles = 1024}, 2},
      {{.cpus = 4, .openFiles = 1024}, 4},
      {{.cpus = 64, .openFiles = 1 << 20}, kMostWorkers},
      {{.cpus = 8, .openFiles = 12}, 0},  // no descriptors to spare
      {{.cpus = 8, .openFiles = 16}, 0},
      {{.cpus = 8, .openFiles = 24}, 2},
      {{.cpus = 8, .openFiles = 0}, 0},
      {{.cpus = 8, .openFiles = 1024, .memoryLimited = true}, 0},
      // A cgroup's memory room: the window's bytes and each worker's.
      {{.cpus = 8, .openFiles = 1024, .memoryRoom = kMostWindowBytes}, 0},
      {{.cpus = 8,
        .openFiles = 1024,
        .memoryRoom = kMostWindowBytes + 3 * kBytesPerWorker},
       3},
      {{.cpus = 8, .openFiles = 1024, .memoryRoom = std::size_t{1} << 30}, 8},
      {{.cpus = 8, .openFiles = 1024, .memoryRoom = 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.limits.cpus << " CPUs, " << c.limits.openFiles
                 << " files, " << c.limits.memoryLimited << ", room "
                 << c.limits.memoryRoom.value_or(0));
    const PoolShape shape = ShapeFor(c.limits);
    EXPECT_EQ(shape.workers, c.workers);
    EXPECT_GE(shape.window, std::max<std::size_t>(shape.workers, 1));
  }
}

TEST(PoolShapeTest, TheProcessHasAtLeastOneCpu) { EXPECT_GE(UsableCpus(), 1u); }

}  // namespace
}  // namespace driver
