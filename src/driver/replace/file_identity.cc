#include "driver/replace/file_identity.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace driver {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
// File capabilities, which any write removes: a rewritten file lacks them.
constexpr const char* kCapabilities = "security.capability";

// Reads a list or a value that may grow between asking its size and
// reading it: `get(buffer, size)` as the xattr calls are. Nothing with
// `cause` set when the call fails.
template <typename Get>
std::optional<std::string> ReadGrowing(Get get, int& cause) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) {
      cause = errno;
      return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t n = get(value.data(), value.size());
    if (n < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (n < 0) {
      cause = errno;
      return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(n));
    return value;
  }
}

// The value of the attribute `name`, with a cause of ENODATA when the file
// has none (or the file system keeps none).
std::optional<std::string> Attribute(int fd, const std::string& name,
                                     int& cause) {
  auto value = ReadGrowing(
      [&](char* buffer, std::size_t size) {
        return ::fgetxattr(fd, name.c_str(), buffer, size);
      },
      cause);
  if (!value && cause == ENOTSUP) cause = ENODATA;
  return value;
}

bool ReadAttributes(int fd, FileIdentity& identity) {
  int cause = 0;
  const auto names = ReadGrowing(
      [&](char* buffer, std::size_t size) {
        return ::flistxattr(fd, buffer, size);
      },
      cause);
  if (!names) return cause == ENOTSUP;
  for (std::size_t at = 0; at < names->size();) {
    const std::string name(names->c_str() + at);
    at += name.size() + 1;
    if (name.empty() || name == kCapabilities) continue;
    auto value = Attribute(fd, name, cause);
    if (!value && cause != ENODATA) return false;  // listed but refused
    if (name == kAccessAcl) {
      identity.acl = std::move(value);
    } else if (value) {
      identity.attributes.emplace_back(name, std::move(*value));
    }
  }
  std::sort(identity.attributes.begin(), identity.attributes.end());
  return true;
}

}  // namespace

std::optional<FileIdentity> ReadIdentity(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  FileIdentity identity;
  identity.owner = info.st_uid;
  identity.group = info.st_gid;
  identity.mode = info.st_mode & 07777;
  if (!ReadAttributes(fd, identity)) return std::nullopt;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &identity.inodeFlags) != 0) {
    const int cause = errno;
    if (cause != ENOTTY && cause != EOPNOTSUPP && cause != EINVAL) {
      return std::nullopt;
    }
    identity.inodeFlags = 0;
  }
  return identity;
}

bool GiveIdentity(int fd, const FileIdentity& old) {
  const std::optional<FileIdentity> made = ReadIdentity(fd);
  if (!made) return false;
  // The owner first: changing it clears the set-user-ID bit.
  if (made->owner != old.owner || made->group != old.group) {
    const uid_t owner =
        made->owner != old.owner ? old.owner : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, old.group) != 0) return false;
  }
  if (::fchmod(fd, old.mode) != 0) return false;
  if (old.acl) {
    if (::fsetxattr(fd, kAccessAcl, old.acl->data(), old.acl->size(), 0) != 0) {
      return false;
    }
  } else if (made->acl && ::fremovexattr(fd, kAccessAcl) != 0) {
    return false;  // inherited from the directory's default ACL
  }
  for (const auto& [name, value] : old.attributes) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  // Inode flags are not given: a new file must come with the same ones.
  const std::optional<FileIdentity> given = ReadIdentity(fd);
  return given && *given == old;
}

}  // namespace driver
