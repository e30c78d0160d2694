// The cost floor for one run over a tree: walk it depth first in sorted
// order, read each entry's information without following links, and read
// every entry that is not a directory whole, once. Nothing is parsed and
// nothing is written, so no program that turns the same tree into a feed in
// one thread can be faster than this.
//
// Usage: pelmora-floor [--count] [--read-ahead | --threads N] <root>
// With --count, prints "<files> <bytes>" to standard output at the end, so a
// tree can be checked; timed runs leave it off.
//
// With --read-ahead, the read-ahead floor for a cold page cache: the walk
// first collects the files' paths, then one helper thread opens each file
// up to 256 ahead of the ordered reader and asks the system to read it in
// (posix_fadvise WILLNEED), so the device works while the reader reads.
//
// With --threads N, the walk-then-read floor of N threads: the same sorted
// walk on one thread, asking about no entry the listing gave a type for
// but a directory, first collects each file's folder and name, then N
// threads (the walking one among them) claim the files in blocks of
// consecutive ones and open, read whole and close each with the program's
// flags. A thread keeps the folder of its last file open (O_PATH) and opens
// the next file relative to it, resolving a folder's path once each time
// it moves to another folder, as the program's reader does; descriptors
// stay bounded by the threads, whatever the number of folders. Each thread
// reads with a table of descriptors of its own (unshare CLONE_FILES): on
// one shared table, opening and closing files as fast as a thread can,
// eight threads spend most of their time waiting for its lock. With
// --threads 1 this is the walk-then-read floor of one thread, not the
// default floor, which reads each file as the walk meets it.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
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

// How the program opens a source file.
constexpr int kProgramOpenFlags =
    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_LARGEFILE;

// What one reading thread has read, and the buffer it reads into; a cache
// line of its own, so that threads counting side by side share none.
struct alignas(64) Reading {
  std::vector<char> buffer = std::vector<char>(std::size_t{64} * 1024);
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// A file found by the walk of --threads: its folder (an index into the
// walk's folders) and its name there.
struct Found {
  std::uint32_t folder;
  std::string name;
};

enum class Collect { kNothing, kPaths, kByFolder };

struct Walk {
  Reading reading;
  Collect collect = Collect::kNothing;
  // With --read-ahead: the files' paths and sizes, read after the walk.
  std::vector<std::pair<std::string, off_t>> later;
  // With --threads: the folders' paths and the files in walk order.
  std::vector<std::string> folders;
  std::vector<Found> found;
};

[[noreturn]] void Fail(std::string_view what, std::string_view path) {
  std::fprintf(stderr, "pelmora-floor: %.*s %.*s: %s\n",
               static_cast<int>(what.size()), what.data(),
               static_cast<int>(path.size()), path.data(),
               std::strerror(errno));
  std::exit(1);
}

// Reads the file `name` below `dir` whole into the reading's buffer, growing
// it only when a file is larger than any before. A file that cannot be
// opened is passed over, as a reader would report it and go on. Links are
// followed here, as they are when a document is read.
void ReadFile(Reading& reading, int dir, const char* name, off_t sizeHint,
              int flags = O_RDONLY | O_CLOEXEC) {
  const int fd = openat(dir, name, flags);
  if (fd < 0) return;
  std::vector<char>& buffer = reading.buffer;
  const auto wanted = static_cast<std::size_t>(sizeHint) + 1;
  if (buffer.size() < wanted) buffer.resize(wanted);
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer.resize(used * 2);
    const ssize_t n = read(fd, buffer.data() + used, buffer.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    // The buffer has room for one byte more than the size seen by fstatat,
    // and a regular file reads short only at its end: one read per file,
    // unless the file has grown since.
    if (used < buffer.size()) break;
  }
  close(fd);
  ++reading.files;
  reading.bytes += used;
}

// Lists the directory open at `fd` (taking ownership of it), sorts the names
// bytewise and handles each entry in turn, descending into subdirectories.
void WalkDirectory(Walk& walk, int fd, const std::string& path) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) Fail("cannot list", path);
  // Each name with the type the listing gave.
  std::vector<std::pair<std::string, unsigned char>> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name, entry->d_type);
  }
  if (errno != 0) Fail("cannot list", path);
  std::sort(names.begin(), names.end());

  const int dir_fd = dirfd(dir);
  const auto folder = static_cast<std::uint32_t>(walk.folders.size());
  if (walk.collect == Collect::kByFolder) walk.folders.push_back(path);
  for (const auto& [name, listedType] : names) {
    // The walk of --threads takes the type the listing gave where it gave
    // one, as the program does, and so asks nothing of a listed file.
    if (walk.collect == Collect::kByFolder && listedType != DT_UNKNOWN &&
        listedType != DT_DIR) {
      walk.found.push_back(Found{folder, name});
      continue;
    }
    struct stat info;
    if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail("cannot read information of", path + "/" + name);
    }
    if (S_ISDIR(info.st_mode)) {
      const int child = openat(dir_fd, name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (child < 0) Fail("cannot open", path + "/" + name);
      WalkDirectory(walk, child, path + "/" + name);
    } else if (walk.collect == Collect::kPaths) {
      walk.later.emplace_back(path + "/" + name, info.st_size);
    } else if (walk.collect == Collect::kByFolder) {
      walk.found.push_back(Found{folder, name});
    } else {
      ReadFile(walk.reading, dir_fd, name.c_str(), info.st_size);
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
    ReadFile(walk.reading, AT_FDCWD, walk.later[i].first.c_str(),
             walk.later[i].second);
  }
  reached.store(walk.later.size() + kAhead);
  reached.notify_one();
  helper.join();
}

// Reads the files found by the walk until none is left to claim, keeping
// the folder of the last one open. A file whose folder cannot be opened is
// passed over, as one that cannot be opened itself is.
void ReadClaimed(const Walk& walk, std::atomic<std::size_t>& next,
                 Reading& reading) {
  // Where the table cannot be unshared, the thread reads with the shared
  // one, only slower.
  (void)unshare(CLONE_FILES);
  // Claims of 256 files: few enough that claiming costs nothing, and small
  // enough beside a run's share of 100,000 files that no thread is left
  // reading long after the others have finished.
  constexpr std::size_t kBlock = 256;
  const std::size_t total = walk.found.size();
  std::uint32_t openFolder = 0;
  int folderFd = -1;
  for (;;) {
    const std::size_t begin = next.fetch_add(kBlock, std::memory_order_relaxed);
    if (begin >= total) break;
    const std::size_t end = std::min(total, begin + kBlock);
    for (std::size_t i = begin; i < end; ++i) {
      const Found& file = walk.found[i];
      if (folderFd < 0 || file.folder != openFolder) {
        if (folderFd >= 0) close(folderFd);
        openFolder = file.folder;
        folderFd = open(walk.folders[file.folder].c_str(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) continue;
      }
      // No size is known: a buffer larger than the file still reads it in
      // one call, the short read that ends a regular file.
      ReadFile(reading, folderFd, file.name.c_str(), 0, kProgramOpenFlags);
    }
  }
  if (folderFd >= 0) close(folderFd);
}

// Reads the files found by the walk on `threads` threads, this one among
// them, and adds up what they read.
void ReadOnThreads(Walk& walk, int threads) {
  std::atomic<std::size_t> next{0};
  std::vector<Reading> readings(static_cast<std::size_t>(threads - 1));
  std::vector<std::thread> helpers;
  helpers.reserve(readings.size());
  for (Reading& reading : readings) {
    helpers.emplace_back([&] { ReadClaimed(walk, next, reading); });
  }
  ReadClaimed(walk, next, walk.reading);
  for (std::size_t i = 0; i < helpers.size(); ++i) {
    helpers[i].join();
    walk.reading.files += readings[i].files;
    walk.reading.bytes += readings[i].bytes;
  }
}

[[noreturn]] void Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--count] [--read-ahead | --threads N] <root>\n",
               self);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool count = false;
  bool readAhead = false;
  int threads = 0;  // 0: the walk reads each file as it meets it
  const char* root = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--count") {
      count = true;
    } else if (arg == "--read-ahead") {
      readAhead = true;
    } else if (arg == "--threads" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || n < 1 || n > 1024) {
        Usage(argv[0]);
      }
      threads = static_cast<int>(n);
    } else if (root == nullptr && !arg.starts_with("-")) {
      root = argv[i];
    } else {
      Usage(argv[0]);
    }
  }
  if (root == nullptr || (readAhead && threads > 0)) Usage(argv[0]);

  Walk walk;
  if (readAhead) walk.collect = Collect::kPaths;
  if (threads > 0) walk.collect = Collect::kByFolder;
  struct stat info;
  if (fstatat(AT_FDCWD, root, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail("cannot read information of", root);
  }
  if (S_ISDIR(info.st_mode)) {
    const int fd =
        openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) Fail("cannot open", root);
    WalkDirectory(walk, fd, root);
    if (threads > 0) {
      ReadOnThreads(walk, threads);
    } else {
      ReadCollected(walk);
    }
  } else {
    ReadFile(walk.reading, AT_FDCWD, root, info.st_size);
  }
  if (count) {
    std::printf("%llu %llu\n",
                static_cast<unsigned long long>(walk.reading.files),
                static_cast<unsigned long long>(walk.reading.bytes));
  }
  return 0;
}
