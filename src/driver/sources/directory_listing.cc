/*
 * Collects a directory's entries in raw batches into one text buffer, then sorts small records
 * holding offsets into it.
 */
#include "driver/sources/directory_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system_error.h"

namespace driver {

std::expected<Names, Error> ReadNames(int fd, std::string_view path) {
  Names names;
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError("readdir", path, errno));
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // Records vary in length, so the step comes from the entry itself.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // An offset stays valid when the text grows and reallocates, where a pointer would not.
      names.children.push_back(
          Child{names.text.size(), name.size(), entry->d_type});
      names.text.append(name).push_back('\0');
    }
  }
  // Only the records move; the text keeps the listing's order.
  std::sort(names.children.begin(), names.children.end(),
            [&](const Child& a, const Child& b) {
              return names.Name(a) < names.Name(b);
            });
  return names;
}

}  // namespace driver
