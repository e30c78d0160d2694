// Reading a source file whole.
#pragma once

#include <dirent.h>

#include <expected>
#include <string>
#include <string_view>

#include "driver/directory_cache.h"
#include "error.h"

namespace driver {

// Reads the whole file at `path` into `bytes`, replacing what it held; the
// buffer's capacity is kept for the next file. On failure `bytes` holds
// what was read before it: nothing when the file cannot be opened. Only
// regular files are opened and read: a directory, named pipe, socket or
// device (or a symbolic link to one) is refused unopened and yields no
// bytes.
[[nodiscard]] std::expected<void, Error> ReadWholeFile(const std::string& path,
                                                       std::string& bytes);

// Reads source files one after another, as ReadWholeFile does. Consecutive
// files of one directory are opened relative to it, so that a sorted run
// over a tree resolves each directory's path once instead of once a file;
// a directory path too long for the system is followed name by name.
class SourceReader {
 public:
  // `path` is followed by a NUL byte, as the text of a std::string or of a
  // SourcePaths entry is. `listedType`: the file type the directory listing
  // gave (a DT_ value, DT_UNKNOWN for none). A regular file is read without
  // asking for its size first; another type is refused unopened; only a
  // symbolic link or an unknown type is asked about. For an entry that has
  // not changed since it was listed, the result is the same either way.
  [[nodiscard]] std::expected<void, Error> Read(
      std::string_view path, std::string& bytes,
      unsigned char listedType = DT_UNKNOWN);

  // Closes the directory kept open for the next file.
  void Release() { directory_.Release(); }

  // Whether the files read so far had to wait for the device: the first
  // bytes of two of them were not in the page cache, and reading them took
  // longer than reading from the cache does.
  bool MetCold() const { return deviceWaits_ >= 2; }

 private:
  DirectoryCache directory_;
  int deviceWaits_ = 0;
};

}  // namespace driver
