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
// protections), and the new content is then put in place one of three
// ways:
//
// - Renamed into place (rename_route.h): chosen for a regular file with
//   one link, not a mount point, that a new file can be made
//   indistinguishable from (file_identity.h), and for a free name.
// - Written in place (in_place_route.h): for a file with more links, a
//   mount point, a file of another owner, one whose identity a new file
//   cannot be given, and a directory that refuses a new file for lack of
//   permission.
// - Written into, whole and blocking (stream_route.h): pipes and devices.
//
// Until Commit the text is held in memory on every route but the first,
// and there too where the new file would need a name (no unnamed files
// here), or where the path is a dangling link: nothing is created before
// the text is complete. A replacement dropped without Commit leaves the
// old file and no new name behind.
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
