// Replacing the output file.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"

namespace driver {

// A replacement of one file in progress. The file named by the path is
// found as open finds it (links followed by the kernel, with its
// protections), and the new content is then put in place one of two ways:
//
// - Renamed into place: the text goes to a new file in the directory of
//   the real file (unnamed while it is written, where the file system
//   allows), which is given the old file's owner, group, mode and access
//   ACL, flushed, and renamed over it. A reader, or a run that fails or is
//   ended by a signal, sees the old file or the new one, never a part.
//   Chosen for a regular file with one link, not a mount point, that the
//   new file can be made indistinguishable from.
// - Written in place: under an exclusive lock on the file, its space
//   reserved first, the ending signals held back, the whole text written,
//   the file cut to its length and flushed. Chosen for a file with more
//   links, a mount point, a file of another owner, and a directory that
//   refuses a new file for lack of permission. Only an I/O error or
//   SIGKILL in the middle of the write can leave it mixed.
//
// Pipes and devices are written into, whole and blocking. Nothing reaches
// the file before Commit in the second way; a replacement dropped without
// Commit leaves the old file and no new name behind.
class FileReplacement {
 public:
  // How the new file of a rename is made.
  enum class NewFile {
    kUnnamedWherePossible,
    kNamed,  // what file systems without unnamed files get
  };

  // Opens `path` for replacement; failures name `path`, such as
  // "open pelmora.xml: Permission denied".
  [[nodiscard]] static std::expected<FileReplacement, Error> Open(
      const std::string& path,
      NewFile newFile = NewFile::kUnnamedWherePossible);

  FileReplacement(FileReplacement&&) noexcept;
  FileReplacement& operator=(FileReplacement&&) noexcept;
  ~FileReplacement();

  // Appends `piece` to the new content.
  [[nodiscard]] std::expected<void, Error> Write(std::string_view piece);

  // Appends `lastPiece` and puts the new content in place. The object is
  // done with afterwards, whatever the result.
  [[nodiscard]] std::expected<void, Error> Commit(
      std::string_view lastPiece = {});

  struct State;

 private:
  explicit FileReplacement(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Replaces the file at `path` with `text` as FileReplacement does.
[[nodiscard]] std::expected<void, Error> ReplaceFile(const std::string& path,
                                                     std::string_view text);

}  // namespace driver
