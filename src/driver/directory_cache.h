// The directory of the last path read from, kept open for the next one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace driver {

// Opens a path's directory once for a run of paths in it, so that files
// are opened relative to it instead of resolving the whole path each time;
// a directory path too long for the system is followed name by name.
class DirectoryCache {
 public:
  DirectoryCache() = default;
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;
  ~DirectoryCache() { Release(); }

  // Where the file at `path` (followed by a NUL byte) is opened from: its
  // directory's descriptor and where its name in it begins in `path`, or
  // AT_FDCWD and 0 for a path without a directory or one that cannot be
  // opened (the whole path then gives the failure).
  struct Base {
    int directory;
    std::size_t nameAt;
  };
  Base For(std::string_view path);

  // Closes the directory kept open.
  void Release();

 private:
  // The descriptor of the directory `path` (not empty), opened with O_PATH;
  // -1 when it cannot be opened.
  int Open(std::string_view path);

  std::string path_;
  int fd_ = -1;
};

}  // namespace driver
