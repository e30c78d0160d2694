#include "driver/pool_shape.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

namespace driver {
namespace {

// Descriptors a worker may hold (its directory and its file), and those
// kept for the run itself: the standard three, the feed's replacement and
// its directory, the read-ahead helper's, and room to spare.
constexpr std::size_t kFilesPerWorker = 4;
constexpr std::size_t kFilesOfTheRun = 16;

std::optional<std::size_t> Number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The quota of the process's own cgroup (v2), if one is set.
std::optional<std::size_t> CgroupCpus() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line;
  while (std::getline(membership, line)) {
    if (!line.starts_with("0::")) continue;
    std::ifstream cpuMax("/sys/fs/cgroup" + line.substr(3) + "/cpu.max");
    std::string text;
    if (!std::getline(cpuMax, text)) return std::nullopt;
    return CpusOfQuota(text);
  }
  return std::nullopt;
}

#ifdef PELMORA_TEST_KNOBS
std::optional<PoolShape> ForcedShape() {
  const char* text = std::getenv("PELMORA_TEST_POOL");
  if (text == nullptr) return std::nullopt;
  std::string_view rest = text;
  std::size_t values[4] = {0, 1, std::numeric_limits<std::size_t>::max(),
                           kMostHeldBytes};
  for (std::size_t& value : values) {
    if (rest.empty()) break;
    const std::size_t comma = std::min(rest.find(','), rest.size());
    if (const auto number = Number(rest.substr(0, comma))) value = *number;
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return PoolShape{.workers = values[0],
                   .window = std::max<std::size_t>(values[1], 1),
                   .startable = values[2],
                   .heldBytes = values[3]};
}
#endif

}  // namespace

std::optional<std::size_t> CpusOfQuota(std::string_view cpuMax) {
  const std::size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view period = cpuMax.substr(space + 1);
  while (!period.empty() && (period.back() == '\n' || period.back() == ' ')) {
    period.remove_suffix(1);
  }
  const auto quota = Number(cpuMax.substr(0, space));
  const auto length = Number(period);
  if (!quota || !length || *length == 0) return std::nullopt;
  return std::max<std::size_t>((*quota + *length - 1) / *length, 1);
}

std::size_t UsableCpus() {
  std::size_t cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    cpus = std::max(CPU_COUNT(&set), 1);
  }
  if (cpus == 1) return cpus;  // no quota can make it fewer
  if (const auto quota = CgroupCpus()) cpus = std::min(cpus, *quota);
  return cpus;
}

PoolShape ShapeFor(const ProcessLimits& limits) {
  if (limits.cpus <= 1 || limits.memoryLimited) return {};
  const std::size_t spare =
      limits.openFiles > kFilesOfTheRun ? limits.openFiles - kFilesOfTheRun : 0;
  const std::size_t workers =
      std::min({limits.cpus, kMostWorkers, spare / kFilesPerWorker});
  if (workers == 0) return {};
  return {.workers = workers, .window = workers * kWindowPerWorker};
}

PoolShape RunShape() {
#ifdef PELMORA_TEST_KNOBS
  if (const auto forced = ForcedShape()) return *forced;
#endif
  ProcessLimits limits{.cpus = UsableCpus()};
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limits.openFiles = limit.rlim_cur == RLIM_INFINITY
                           ? std::numeric_limits<std::size_t>::max()
                           : static_cast<std::size_t>(limit.rlim_cur);
  }
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
      limits.memoryLimited = true;
    }
  }
  return ShapeFor(limits);
}

}  // namespace driver
