#include "driver/pool_shape.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.limits.cpus << " CPUs, " << c.limits.openFiles
                 << " files, " << c.limits.memoryLimited);
    const PoolShape shape = ShapeFor(c.limits);
    EXPECT_EQ(shape.workers, c.workers);
    EXPECT_GE(shape.window, std::max<std::size_t>(shape.workers, 1));
  }
}

TEST(PoolShapeTest, TheProcessHasAtLeastOneCpu) { EXPECT_GE(UsableCpus(), 1u); }

}  // namespace
}  // namespace driver
