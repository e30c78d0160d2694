// Opening a directory below another one, following no symbolic link on the
// way.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace driver {

// Opens the directory `path` (names joined by "/") relative to `at`, one
// name at a time, each relative to the one before: the names on the way
// with `stepFlags`, the last with `lastFlags`; an empty path is `at`
// itself, opened again. The descriptor, or the system's cause. A link met
// where a directory is wanted, with O_NOFOLLOW, gives ELOOP, as the
// one-call opening says it.
std::expected<int, int> OpenNameByName(int at, std::string_view path,
                                       int stepFlags, int lastFlags);

// Opens the directory `below` (names joined by "/", none of them "." or
// "..") relative to `at` with `flags`, following no symbolic link in any of
// its names: in one call where the system takes it, else name by name,
// the names on the way opened as paths only. The descriptor, or the
// system's cause (ELOOP for a link on the way).
std::expected<int, int> OpenDirectoryWithoutLinks(int at,
                                                  const std::string& below,
                                                  int flags);

}  // namespace driver
