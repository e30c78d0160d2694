// The tests' ways into a file replacement: the whole text at once, and a
// replacement on a file system without unnamed files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "driver/replace/file_replacer.h"
#include "driver/replace/rename_route.h"
#include "error.h"

namespace testing_support {

// Replaces the file at `path` with `text` as a replacement of one piece.
[[nodiscard]] inline std::expected<void, Error> ReplaceFile(
    const std::string& path, std::string_view text) {
  return driver::FileReplacement(path).Commit(text);
}

// A replacement whose new files are named, as where the file system has no
// unnamed files.
inline driver::FileReplacement WithoutUnnamedFiles(const std::string& path) {
  return driver::FileReplacement(path, driver::NewFileKinds::kNamedOnly);
}

}  // namespace testing_support
