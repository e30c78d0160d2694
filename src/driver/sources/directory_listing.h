// The names of one directory, read whole and sorted bytewise.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace driver {

// A name in a directory, with the file type the listing gives for it
// (DT_UNKNOWN where the file system gives none). The name's text lies in
// the directory's `Names::text`, followed by a NUL byte.
struct Child {
  std::size_t offset;
  std::size_t size;
  unsigned char type;
};

// The names of one directory, sorted bytewise, in one buffer.
struct Names {
  std::string text;
  std::vector<Child> children;

  std::string_view Name(const Child& child) const {
    return std::string_view(text).substr(child.offset, child.size);
  }
  const char* CName(const Child& child) const {
    return text.c_str() + child.offset;
  }
};

// Reads every name of the directory open at `fd` except "." and "..",
// sorted bytewise; `path` names the directory in a failure.
std::expected<Names, Error> ReadNames(int fd, std::string_view path);

}  // namespace driver
