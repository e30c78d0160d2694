// What makes a file the file it is to its users, beyond its text: owner,
// group, mode, access ACL, extended attributes and inode flags, and whether
// a new file can be given all of it.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace driver {

struct FileIdentity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;                 // the permission bits, set-ID bits included
  std::optional<std::string> acl;  // the access ACL, when it has one
  // The other extended attributes a plain write keeps, sorted by name.
  std::vector<std::pair<std::string, std::string>> attributes;
  int inodeFlags = 0;  // as the file system reports them; 0 where it has none
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file `fd`; nothing when part of it cannot be
// read (an attribute listed but refused, say), so that no new file can be
// shown to match it.
std::optional<FileIdentity> ReadIdentity(int fd);

// Gives the new file `fd` the identity `old`. True when the file then has
// exactly that identity; false when any part cannot be given, or another
// part came with the file (a directory's default ACL, an inode flag).
bool GiveIdentity(int fd, const FileIdentity& old);

}  // namespace driver
