// Replacing a file by renaming a new one over it: the text goes to a new
// file in the real file's directory (unnamed while it is written, where
// the file system allows), which is flushed and renamed into place. A
// reader, or a run that fails or is ended by a signal, sees the old file
// or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "driver/replace/held_signals.h"
#include "driver/replace/held_text.h"
#include "driver/replace/system_fault.h"

namespace driver {

// Which kinds of new file may be made now.
enum class NewFileKinds {
  kUnnamedOnly,     // none when unnamed files cannot be made here
  kNamedOnly,       // a named one (what file systems without unnamed get)
  kUnnamedOrNamed,  // unnamed where possible
};

class RenameRoute {
 public:
  // For the file `name` in `directory` (borrowed; it outlives the route),
  // which `replaces` an existing file or takes a free name.
  RenameRoute(int directory, std::string name, bool replaces);
  RenameRoute(const RenameRoute&) = delete;
  RenameRoute& operator=(const RenameRoute&) = delete;
  // Removes the new file unless it took the name.
  ~RenameRoute();

  // Makes the new file, created as a plain open creates one, so that a
  // new name gets the umask or the directory's default ACL. False when
  // only an unnamed file was allowed and none can be made here.
  Faultable<bool> MakeFile(NewFileKinds kinds, mode_t mode);

  int File() const { return file_; }

  Faultable<> Write(std::string_view piece);
  Faultable<> Write(const HeldText& text);

  // Flushes the new file and gives it the name, with the ending signals
  // held so that nothing stops between its temporary name and the rename.
  // A fault "rename" with EBUSY or EXDEV: the name is a mount point.
  Faultable<> Commit();

  // What was written, for writing it elsewhere instead.
  Faultable<HeldText> ReadBack() const;

 private:
  Faultable<> LinkUnnamed();
  Faultable<> RenameNamed();

  int directory_;
  std::string name_;
  bool replaces_;
  int file_ = -1;
  std::string temporaryName_;  // empty while unnamed
  RemovalOnSignal temporaryRemoval_;
  off_t written_ = 0;
};

}  // namespace driver
