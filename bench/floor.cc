// The cost floor for one run over a tree: walk it depth first in sorted
// order, read each entry's information without following links, and read
// every entry that is not a directory whole, once. Nothing is parsed and
// nothing is written, so no program that turns the same tree into a feed in
// one thread can be faster than this.
//
// Usage: pelmora-floor [--count] [--read-ahead] <root>
// With --count, prints "<files> <bytes>" to standard output at the end, so a
// tree can be checked; timed runs leave it off.
//
// With --read-ahead, the read-ahead floor for a cold page cache: the walk
// first collects the files' paths, then one helper thread opens each file
// up to 256 ahead of the ordered reader and asks the system to read it in
// (posix_fadvise WILLNEED), so the device works while the reader reads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Walk {
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  // With --read-ahead: the files' paths and sizes, read after the walk.
  bool collect = false;
  std::vector<std::pair<std::string, off_t>> later;
};

[[noreturn]] void Fail(std::string_view what, std::string_view path) {
  std::fprintf(stderr, "pelmora-floor: %.*s %.*s: %s\n",
               static_cast<int>(what.size()), what.data(),
               static_cast<int>(path.size()), path.data(),
               std::strerror(errno));
  std::exit(1);
}

// Reads the file `name` below `dir` whole into the shared buffer, growing it
// only when a file is larger than any before. A file that cannot be opened
// is passed over, as a reader would report it and go on. Links are followed
// here, as they are when a document is read.
void ReadFile(Walk& walk, int dir, const char* name, off_t size_hint) {
  const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const auto wanted = static_cast<std::size_t>(size_hint) + 1;
  if (walk.buffer.size() < wanted) walk.buffer.resize(wanted);
  std::size_t used = 0;
  for (;;) {
    if (used == walk.buffer.size()) walk.buffer.resize(used * 2);
    const ssize_t n =
        read(fd, walk.buffer.data() + used, walk.buffer.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    // The buffer has room for one byte more than the size seen by fstatat,
    // and a regular file reads short only at its end: one read per file,
    // unless the file has grown since.
    if (used < walk.buffer.size()) break;
  }
  close(fd);
  ++walk.files;
  walk.bytes += used;
}

// Lists the directory open at `fd` (taking ownership of it), sorts the names
// bytewise and handles each entry in turn, descending into subdirectories.
void WalkDirectory(Walk& walk, int fd, const std::string& path) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) Fail("cannot list", path);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) Fail("cannot list", path);
  std::sort(names.begin(), names.end());

  const int dir_fd = dirfd(dir);
  for (const std::string& name : names) {
    struct stat info;
    if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail("cannot read information of", path + "/" + name);
    }
    if (S_ISDIR(info.st_mode)) {
      const int child = openat(dir_fd, name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (child < 0) Fail("cannot open", path + "/" + name);
      WalkDirectory(walk, child, path + "/" + name);
    } else if (walk.collect) {
      walk.later.emplace_back(path + "/" + name, info.st_size);
    } else {
      ReadFile(walk, dir_fd, name.c_str(), info.st_size);
    }
  }
  closedir(dir);
}

// Reads the collected files in order while a helper thread asks for the
// ones ahead.
void ReadCollected(Walk& walk) {
  constexpr std::size_t kAhead = 256;
  std::atomic<std::size_t> reached{0};
  std::thread helper([&] {
    for (std::size_t i = 0; i < walk.later.size(); ++i) {
      for (std::size_t r = reached.load(); i >= r + kAhead;
           r = reached.load()) {
        reached.wait(r);
      }
      const int fd = open(walk.later[i].first.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
      close(fd);
    }
  });
  for (std::size_t i = 0; i < walk.later.size(); ++i) {
    reached.store(i);
    if (i % 16 == 0) reached.notify_one();
    ReadFile(walk, AT_FDCWD, walk.later[i].first.c_str(), walk.later[i].second);
  }
  reached.store(walk.later.size() + kAhead);
  reached.notify_one();
  helper.join();
}

}  // namespace

int main(int argc, char** argv) {
  bool count = false;
  bool readAhead = false;
  const char* root = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--count") {
      count = true;
    } else if (arg == "--read-ahead") {
      readAhead = true;
    } else if (root == nullptr && !arg.starts_with("-")) {
      root = argv[i];
    } else {
      std::fprintf(stderr, "usage: %s [--count] [--read-ahead] <root>\n",
                   argv[0]);
      return 2;
    }
  }
  if (root == nullptr) {
    std::fprintf(stderr, "usage: %s [--count] [--read-ahead] <root>\n",
                 argv[0]);
    return 2;
  }

  Walk walk;
  walk.collect = readAhead;
  struct stat info;
  if (fstatat(AT_FDCWD, root, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail("cannot read information of", root);
  }
  if (S_ISDIR(info.st_mode)) {
    const int fd =
        openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) Fail("cannot open", root);
    WalkDirectory(walk, fd, root);
    ReadCollected(walk);
  } else {
    ReadFile(walk, AT_FDCWD, root, info.st_size);
  }
  if (count) {
    std::printf("%llu %llu\n", static_cast<unsigned long long>(walk.files),
                static_cast<unsigned long long>(walk.bytes));
  }
  return 0;
}
