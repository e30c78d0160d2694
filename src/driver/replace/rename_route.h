// Replacing a file by renaming a new one over it: the text goes to a new
// file in the real file's directory (unnamed while it is written, where
// the file system allows), which is flushed and renamed into place. A
// reader, or a run that fails or is ended by a signal, sees the old file
// or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "driver/replace/blocked_signals.h"
#include "driver/replace/buffered_text.h"
#include "driver/replace/opened_target.h"
#include "driver/replace/system_fault.h"

namespace driver {

// Which kinds of new file may be made: the one choice between an unnamed
// new file and a named one.
enum class NewFileKinds {
  kUnnamedOnly,     // none when unnamed files cannot be made here
  kNamedOnly,       // a named one (what file systems without unnamed get)
  kUnnamedOrNamed,  // unnamed where possible
};

// A new file for the opened target's name, and the target itself: the route
// owns both, so that what its commit uses lives as long as it does.
class RenameRoute {
 public:
  // For `target` (a file it `replaces`, or a free name's directory).
  RenameRoute(OpenedTarget target, bool replaces);
  RenameRoute(RenameRoute&& other) noexcept;
  RenameRoute& operator=(RenameRoute&&) = delete;
  // Removes the new file unless it took the name.
  ~RenameRoute();

  // Makes the new file, created as a plain open creates one, so that a
  // new name gets the umask or the directory's default ACL. False when
  // only an unnamed file was allowed and none can be made here.
  Faultable<bool> MakeFile(NewFileKinds kinds, mode_t mode);

  int File() const { return file_; }

  Faultable<> Write(std::string_view text);
  Faultable<> Write(const BufferedText& text);

  // Flushes the new file and gives it the name, with the ending signals
  // blocked so that nothing stops between its temporary name and the
  // rename; the target then keeps a file the run created. A fault "rename"
  // with EBUSY or EXDEV: the name is a mount point.
  Faultable<> Commit();

  // What was written, for writing it elsewhere instead.
  Faultable<BufferedText> ReadBack() const;

  // Gives the new file up (it is removed) and hands the target back, for
  // a write in place instead.
  OpenedTarget GiveUp() &&;

  bool Replaces() const { return replaces_; }

 private:
  Faultable<> LinkUnnamed();
  Faultable<> RenameNamed();
  void RemoveFile();

  OpenedTarget target_;
  bool replaces_;
  int file_ = -1;
  std::string temporaryName_;  // empty while unnamed
  RemovalOnSignal temporaryRemoval_;
  off_t written_ = 0;
};

}  // namespace driver
