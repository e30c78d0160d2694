// Collecting the path of every entry below the scanned root that is not a
// directory, in one fixed order.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace driver {

// The ordered list of source paths, kept small: a path that shares its
// beginning with the one before (as the paths of a sorted walk do, down to
// their last directory) is stored as the length of the shared part and the
// rest of it. A tree's paths then cost little more than their file names.
// They are read back in order, each into a cursor's buffer.
class SourcePaths {
 public:
  SourcePaths() = default;
  SourcePaths(std::initializer_list<std::string_view> paths) {
    for (const std::string_view path : paths) push_back(path);
  }

  // `listedType`: the file type the walk found for the entry (a DT_ value
  // of <dirent.h>, DT_UNKNOWN when none), which spares the reader
  // questions to the system and lets it refuse what is not a file unopened.
  void push_back(std::string_view path, unsigned char listedType = DT_UNKNOWN);

  std::size_t size() const { return listedTypes_.size(); }
  bool empty() const { return listedTypes_.empty(); }
  unsigned char ListedType(std::size_t i) const { return listedTypes_[i]; }

  // Reads the paths from the first on. Cursors of one list may read it at
  // the same time, once it is complete.
  class Cursor {
   public:
    explicit Cursor(const SourcePaths& paths) : paths_(paths) {}
    // The next path, followed by a NUL byte; valid until the next call.
    std::string_view Next();

   private:
    const SourcePaths& paths_;
    std::size_t at_ = 0;  // in the list's encoded text
    std::string path_;
  };

  // Empties the list and hands its memory back (assigning an empty list
  // would keep the text's capacity), and the heap's free pages go back
  // to the system with it.
  void Release();

  // The texts alone: the listing's hints are no part of a path.
  friend bool operator==(const SourcePaths& a, const SourcePaths& b) {
    return a.text_ == b.text_;
  }

 private:
  // For each path: the length of the part shared with the path before and
  // of the rest, each as a number of seven bits a byte, then the rest.
  std::string text_;
  std::string last_;  // the path pushed last
  std::vector<unsigned char> listedTypes_;
};

// Called once for every entry the walk meets, directories included. `info`
// is null when the entry's information could not be read; `failure` is
// null when nothing failed. Returns whether the walk goes on. The path's
// text is valid during the call only, and is followed by a NUL byte.
using WalkCallback = std::function<bool(
    std::string_view path, const struct stat* info, const Error* failure)>;

// Visits `root` and everything below it, depth first, a directory before
// its contents, names sorted bytewise at every level. Symbolic links are
// never followed. The root's path is passed on as given; the paths below it
// are joined with "/" and cleaned lexically.
void Walk(const std::string& root, const WalkCallback& callback);

// The callback that appends every non-directory path to `paths`. The first
// failure it is given is kept in `failure` and stops the walk: any failure
// of discovery ends the run before a file is read.
WalkCallback visit(SourcePaths& paths, std::optional<Error>& failure);

// Lexical cleaning: repeated separators collapsed, "." elements removed,
// ".." resolved against the element before it where there is one, no
// trailing separator. The empty path cleans to ".".
std::string CleanPath(std::string_view path);

}  // namespace driver
