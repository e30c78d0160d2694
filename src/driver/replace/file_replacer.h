// Replacing the output file.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"

namespace driver {

enum class NewFileKinds;  // rename_route.h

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
// - Written into, whole and blocking (route_choice.h): pipes and devices.
//
// The route is chosen with the first write. It stays undecided, the text
// kept in memory until Commit chooses again, where the new file would need
// a name (no unnamed files here), where the path is a dangling link
// (nothing is created before the text is complete), and where the file
// cannot be opened yet (Commit then says why). On every route but the
// first the text is kept in memory until Commit too. A replacement dropped
// without Commit leaves the old file and no new name behind.
class FileReplacement {
 public:
  // For the file at `path`; failures name `path`, such as
  // "open pelmora.xml: Permission denied". New files are unnamed where the
  // file system allows.
  explicit FileReplacement(std::string path);
  // With the kinds of new file `allowed` (rename_route.h).
  FileReplacement(std::string path, NewFileKinds allowed);

  FileReplacement(FileReplacement&&) noexcept;
  FileReplacement& operator=(FileReplacement&&) noexcept;
  ~FileReplacement();

  // Appends `text` to the new content.
  [[nodiscard]] std::expected<void, Error> Write(std::string_view text);

  // Appends `rest` and puts the new content in place. The object is
  // done with afterwards, whatever the result.
  [[nodiscard]] std::expected<void, Error> Commit(std::string_view rest = {});

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace driver
