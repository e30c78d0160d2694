#include "driver/pool_shape.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace driver {
namespace {

// Descriptors a worker may hold (the root, its directory and its file), and
// those kept for the run itself: the standard three, the feed's replacement and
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

// The first line of a file, without its newline; nothing when it cannot
// be read.
std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  return line;
}

// The value of `key` in a memory.stat file ("key value" lines).
std::optional<std::size_t> StatValue(const std::string& path,
                                     std::string_view key) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const std::string_view text = line;
    if (text.size() > key.size() && text.starts_with(key) &&
        text[key.size()] == ' ') {
      return Number(text.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

// Where a cgroup hierarchy keeps its files: its mount, and the process's
// cgroup in it.
struct Hierarchy {
  std::string mount;
  std::string_view cgroup;  // "/a/b"
};

// The directories of `hierarchy` to read, the process's own cgroup first,
// then each one enclosing it, the mount's root last. Those that do not
// exist (a mount of a container's own cgroup, which the path names from
// the host's root) are simply not found.
std::vector<std::string> Levels(const Hierarchy& hierarchy) {
  std::vector<std::string> levels;
  std::string_view cgroup = hierarchy.cgroup;
  while (!cgroup.empty() && cgroup.back() == '/') cgroup.remove_suffix(1);
  for (;;) {
    levels.push_back(hierarchy.mount + std::string(cgroup));
    const std::size_t parent = cgroup.rfind('/');
    if (parent == std::string_view::npos) break;
    cgroup = cgroup.substr(0, parent);
  }
  return levels;
}

// The room a memory controller's cgroup at `level` leaves, from its limit,
// its usage and its stat file; nothing without a limit.
std::optional<std::size_t> RoomAt(const std::string& level,
                                  std::string_view limitFile,
                                  std::string_view usageFile,
                                  std::string_view inactiveKey) {
  const auto limitText = FirstLine(level + "/" + std::string(limitFile));
  if (!limitText) return std::nullopt;
  const auto limit = Number(*limitText);  // "max": no limit
  if (!limit) return std::nullopt;
  const auto usageText = FirstLine(level + "/" + std::string(usageFile));
  std::size_t used = usageText ? Number(*usageText).value_or(*limit) : *limit;
  const std::size_t reclaimable =
      StatValue(level + "/memory.stat", inactiveKey).value_or(0);
  used -= std::min(used, reclaimable);
  return *limit > used ? *limit - used : 0;
}

void TakeTightest(std::optional<std::size_t>& tightest,
                  std::optional<std::size_t> value) {
  if (value && (!tightest || *value < *tightest)) tightest = value;
}

#ifdef PELMORA_TEST_KNOBS
std::optional<PoolShape> ForcedShape() {
  const char* text = std::getenv("PELMORA_TEST_POOL");
  if (text == nullptr) return std::nullopt;
  std::string_view rest = text;
  std::size_t values[4] = {0, 1, std::numeric_limits<std::size_t>::max(),
                           kMostWindowBytes};
  for (std::size_t& value : values) {
    if (rest.empty()) break;
    const std::size_t comma = std::min(rest.find(','), rest.size());
    if (const auto number = Number(rest.substr(0, comma))) value = *number;
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return PoolShape{.workers = values[0],
                   .window = std::max<std::size_t>(values[1], 1),
                   .startable = values[2],
                   .windowBytes = values[3]};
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

CgroupLimits CgroupLimitsOf(std::string_view membership,
                            const std::string& mountRoot) {
  CgroupLimits limits;
  // Lines "0::/path" (v2) and "N:controller,...:/path" (v1).
  while (!membership.empty()) {
    const std::size_t end = std::min(membership.find('\n'), membership.size());
    const std::string_view line = membership.substr(0, end);
    membership.remove_prefix(std::min(end + 1, membership.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
      continue;
    }
    const std::string_view controllers =
        line.substr(first + 1, second - first - 1);
    const std::string_view cgroup = line.substr(second + 1);
    if (controllers.empty()) {
      for (const std::string& level : Levels({mountRoot, cgroup})) {
        if (const auto cpuMax = FirstLine(level + "/cpu.max")) {
          TakeTightest(limits.cpus, CpusOfQuota(*cpuMax));
        }
        TakeTightest(
            limits.memoryRoom,
            RoomAt(level, "memory.max", "memory.current", "inactive_file"));
      }
      continue;
    }
    bool memory = false;
    for (std::string_view rest = controllers; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      memory = memory || rest.substr(0, comma) == "memory";
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    if (!memory) continue;
    const std::string mount = mountRoot + "/" + std::string(controllers);
    for (const std::string& level : Levels({mount, cgroup})) {
      TakeTightest(limits.memoryRoom,
                   RoomAt(level, "memory.limit_in_bytes",
                          "memory.usage_in_bytes", "total_inactive_file"));
    }
  }
  return limits;
}

namespace {

// The limits of this process's own cgroups.
CgroupLimits CgroupLimitsOfThisProcess() {
  std::ifstream file("/proc/self/cgroup");
  const std::string membership{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
  return CgroupLimitsOf(membership, "/sys/fs/cgroup");
}

std::size_t AffinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace

std::size_t UsableCpus() { return LimitsOfThisProcess().cpus; }

PoolShape ShapeFor(const ProcessLimits& limits) {
  if (limits.cpus <= 1 || limits.memoryLimited) return {};
  const std::size_t spare =
      limits.openFiles > kFilesOfTheRun ? limits.openFiles - kFilesOfTheRun : 0;
  std::size_t workers =
      std::min({limits.cpus, kMostWorkers, spare / kFilesPerWorker});
  if (limits.memoryRoom) {
    const std::size_t room = *limits.memoryRoom;
    const std::size_t fit = room > kMostWindowBytes
                                ? (room - kMostWindowBytes) / kBytesPerWorker
                                : 0;
    workers = std::min(workers, fit);
  }
  if (workers == 0) return {};
  return {.workers = workers, .window = workers * kWindowPerWorker};
}

ProcessLimits LimitsOfThisProcess() {
  ProcessLimits limits{.cpus = AffinityCpus()};
  if (limits.cpus > 1) {  // with one, no workers whatever the cgroups
    const CgroupLimits cgroups = CgroupLimitsOfThisProcess();
    limits.cpus = std::min(limits.cpus, cgroups.cpus.value_or(limits.cpus));
    limits.memoryRoom = cgroups.memoryRoom;
  }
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
  return limits;
}

PoolShape RunShape() {
#ifdef PELMORA_TEST_KNOBS
  if (const auto forced = ForcedShape()) return *forced;
#endif
  return ShapeFor(LimitsOfThisProcess());
}

std::size_t WalkHelpers(const PoolShape& shape) {
#ifdef PELMORA_TEST_KNOBS
  if (const char* forced = std::getenv("PELMORA_TEST_WALKERS")) {
    if (const auto number = Number(forced)) return *number;
  }
#endif
  return shape.workers;
}

}  // namespace driver
