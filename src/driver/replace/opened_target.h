// The file a replacement puts its text in: the file a path leads to,
// opened as a plain open for writing opens it, and the directory that
// holds it.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "driver/replace/blocked_signals.h"
#include "driver/replace/system_fault.h"

namespace driver {

// What the path names when the replacement begins.
enum class Found {
  kFreeName,      // nothing: the new file takes the name
  kDanglingLink,  // a link to a missing file, created by opening it
  kFile,          // a file, reached through any links
};
Found Look(const std::string& path);

class OpenedTarget {
 public:
  OpenedTarget() = default;
  OpenedTarget(OpenedTarget&& other) noexcept;
  OpenedTarget& operator=(OpenedTarget&&) = delete;
  // Closes what it opened; a file it created is removed unless Settle
  // came first.
  ~OpenedTarget();

  // For a free name: the directory the path names, which will hold it.
  Faultable<> OpenFreeName(const std::string& path);

  // Opens the file as a plain open for writing would, without truncating:
  // the kernel follows the links and applies its protections for links and
  // files in sticky directories; a dangling link's file is created.
  // Nothing changes yet. A pipe or device is made blocking.
  Faultable<> OpenTarget(const std::string& path);

  // Learns the directory and name of the opened file. False where they
  // cannot be known or reached, or the name no longer leads to the file;
  // a directory that cannot be opened for want of a resource is a fault.
  Faultable<bool> FindDirectory(const std::string& path);

  // Whether a new file may take the opened file's name: a regular file
  // with one link (a second name would keep the old text), not a mount
  // point (which cannot be renamed over), owned by the user or, for root,
  // by anyone outside a sticky directory (in one, the name is its owner's).
  bool Replaceable() const;

  // The text is in the file now: a file the run created stays.
  void Settle();

  // Closes the opened file, with the fault of its close.
  Faultable<> Close();

  int Fd() const { return target_; }
  int Directory() const { return directory_; }
  const std::string& Name() const { return name_; }
  const struct stat& Info() const { return info_; }

 private:
  int target_ = -1;     // the opened file
  int directory_ = -1;  // the real file's directory (O_PATH)
  std::string name_;    // the real file's name in it
  struct stat info_ {};
  bool created_ = false;  // by following a dangling link
  // A file the run creates must not stay empty when a signal ends the run:
  // the signals are blocked from its creation until its removal on a
  // signal is armed, or, where it cannot be, until the text is in it.
  std::optional<EndingSignalsBlocked> creationBlocked_;
  RemovalOnSignal createdRemoval_;
};

// A directory refuses a new file for lack of permission: the file itself
// was opened for writing, so writing it in place is what a plain open
// would do. Any other failure (no space, no inode, no descriptor) fails
// the run, since writing in place would risk the old content for it.
inline bool RefusedForPermission(int cause) {
  return cause == EACCES || cause == EPERM || cause == EROFS;
}

}  // namespace driver
