// The directory of the last path read from, kept open for the next one.
#pragma once

#include <cstddef>
#include <expected>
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
  struct Base {
    int directory;
    std::size_t nameAt;
  };
  std::expected<Base, int> For(const SourcePath& path);

  // Whether a directory is kept open.
  bool Holds() const { return fd_ >= 0 || rootFd_ >= 0; }

  // Closes the directories kept open.
  void Release();

 private:
  std::expected<int, int> OpenDirectory(std::string_view directory,
                                        std::size_t rootLength);
  void CloseDirectory();
  void CloseRoot();

  std::string path_;
  int fd_ = -1;
  std::string rootPath_;
  int rootFd_ = -1;
};

}  // namespace driver
