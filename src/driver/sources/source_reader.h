// Reading a source file whole.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <expected>
#include <string>
#include <string_view>

#include "driver/sources/cold_reads.h"
#include "driver/sources/directory_cache.h"
#include "driver/sources/source_paths.h"
#include "error.h"

namespace driver {

// How a source file is opened: never waiting (an entry swapped for a named
// pipe since it was listed must not make the open wait for a writer), and
// never taking a terminal as the controlling one. O_LARGEFILE is what the
// C library's open adds where it is not 0 (32-bit targets): the reader's
// own calls go to the system directly, and without it a file of 2 GiB or
// more fails to open with EOVERFLOW there.
inline constexpr int kSourceOpenFlags =
    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_LARGEFILE;

#ifdef PELMORA_TEST_KNOBS
// For the tests, in builds with them: the reference the reader is held to.
// Reads the whole file at `path` into `bytes`, replacing what it held; the
// buffer's capacity is kept for the next file. On failure `bytes` holds
// what was read before it: nothing when the file cannot be opened. Only
// regular files are read: a directory, named pipe, socket or device (or a
// symbolic link to one) is refused, unopened where it is known for one
// before opening, and yields no bytes.
[[nodiscard]] std::expected<void, Error> ReadWholeFile(const std::string& path,
                                                       std::string& bytes);
#endif

// Reads source files one after another, each whole (as ReadWholeFile does).
// Consecutive files of one directory are opened relative to it, so that a
// sorted run over a tree resolves each directory's path once instead of once a
// file; below the walk's root, directories are reached through no symbolic link
// (see DirectoryCache).
class SourceReader {
 public:
  // `listedType`: the file type the directory listing gave (a DT_ value,
  // DT_UNKNOWN for none). An entry listed as a regular file is opened
  // without a question first; another type is refused unopened; only a
  // symbolic link or an unknown type is asked about. What was opened is
  // read only once the system says it is a regular file. For an entry that
  // has not changed since it was listed, the result is the same either way.
  [[nodiscard]] std::expected<void, Error> Read(
      const SourcePath& path, std::string& bytes,
      unsigned char listedType = DT_UNKNOWN);
  // A path of no walk (followed by a NUL byte), all of it resolved as any
  // path is.
  [[nodiscard]] std::expected<void, Error> Read(
      std::string_view path, std::string& bytes,
      unsigned char listedType = DT_UNKNOWN) {
    return Read(SourcePath{path}, bytes, listedType);
  }

  // Closes the directory kept open for the next file.
  void Release() { directory_.Release(); }

  // Whether the files read so far had to wait for the device often
  // enough (see ColdReads): a file waited when its first bytes were not in
  // the page cache and reading them took longer than reading from the
  // cache does. Asked of the first 64 files and then of every sixteenth.
  bool MetCold() const { return coldReads_.Cold(); }

 private:
  // Opens the file; `readsWhole` tells whether its directory's file
  // system reads regular files whole (see DirectoryCache::Base).
  std::expected<int, Error> Open(const SourcePath& path,
                                 unsigned char listedType, bool& readsWhole);

  DirectoryCache directory_;
  ColdReads coldReads_;
  static constexpr std::size_t kReadsAllWatched = 64;
  static constexpr std::size_t kWatchEvery = 16;
  std::size_t reads_ = 0;  // files read, watched or not
};

}  // namespace driver
