// The directory of the last path read from, kept open for the next one.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "driver/sources/source_paths.h"

namespace driver {

// Opens a path's directory once for a run of paths in it, so that files
// are opened relative to it instead of resolving the whole path each time.
// The walk's root is kept open too, resolved once rather than at every
// change of directory, and the directories below it are opened from it
// through no symbolic link: a directory of the tree moved away and replaced
// by a link since the walk gives a failure, never the directory the link
// leads to. A directory path too long for the system is followed name by
// name.
class DirectoryCache {
 public:
  DirectoryCache() = default;
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;
  ~DirectoryCache() { Release(); }

  // Where the file at `path` is opened from: its directory's descriptor
  // and where its name in it begins in the path's text, or AT_FDCWD and 0
  // for a path without a directory. The system's cause (an errno value)
  // when the directory cannot be opened.
  // `readsWhole`: the directory is on the root's mount, and its file
  // system one that reads a regular file whole, a read returning less than
  // was asked only at the file's end (local disk file systems, tmpfs,
  // overlays of them); not so for a directory of another mount or reached
  // otherwise, or a file system that may return less (network and
  // user-space ones, /proc).
  struct Base {
    int directory;
    std::size_t nameAt;
    bool readsWhole = false;
  };
  std::expected<Base, int> For(const SourcePath& path);

  // Whether a directory is kept open.
  bool Holds() const { return fd_ >= 0 || rootFd_ >= 0; }

  // Closes the directories kept open.
  void Release();

 private:
  // Opens the directory, and tells in `readsWhole` whether it reads
  // regular files whole.
  std::expected<int, int> OpenDirectory(std::string_view directory,
                                        std::size_t rootLength,
                                        bool& readsWhole);
  // Whether the working directory, the root of paths below ".", reads
  // regular files whole; asked once.
  bool WorkingDirectoryReadsWhole();
  void CloseDirectory();
  void CloseRoot();

  std::string path_;
  int fd_ = -1;
  bool readsWhole_ = false;  // of `fd_`
  std::string rootPath_;
  int rootFd_ = -1;
  bool rootReadsWhole_ = false;
  std::optional<bool> workingReadsWhole_;
};

}  // namespace driver
