// The ordered list of source paths the walk found, kept small.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

// One path of the list. Its first `rootLength` bytes are the root the walk
// was given, resolved as any path is; what follows are names the walk
// listed, which the reader follows through no symbolic link. A list not
// made by a walk counts all of every path as the root's.
struct SourcePath {
  std::string_view text;  // followed by a NUL byte
  std::size_t rootLength = std::string_view::npos;
};

// The ordered list of source paths, kept small: a path that shares its
// beginning with the one before (as the paths of a sorted walk do, down to
// their last directory) is stored as the length of the shared part and the
// rest of it. A tree's paths then cost little more than their file names.
// Every kRestartEvery-th path is stored whole, a restart point, so that a
// cursor can start at any index without reading the paths before it from
// the first. They are read back in order, each into a cursor's buffer.
class SourcePaths {
 public:
  // Paths from one restart point to the next: reaching an index reads
  // fewer than this many paths, and the whole paths stored cost about 0.4%
  // of a run's peak memory at 100,000 files (four times that at 32). The
  // pool's claims, as long, each begin at one.
  static constexpr std::size_t kRestartEvery = 128;

  SourcePaths() = default;
  SourcePaths(std::initializer_list<std::string_view> paths) {
    for (const std::string_view path : paths) push_back(path);
  }

  // `listedType`: the file type the walk found for the entry (a DT_ value
  // of <dirent.h>, DT_UNKNOWN when none), which spares the reader
  // questions to the system and lets it refuse what is not a file unopened.
  void push_back(std::string_view path, unsigned char listedType = DT_UNKNOWN);

  // The paths lie below the directory `cleanRoot` (the walk's root,
  // cleaned): their part after it names what the walk listed.
  void SetRoot(std::string_view cleanRoot);

  std::size_t size() const { return listedTypes_.size(); }
  bool empty() const { return listedTypes_.empty(); }
  unsigned char ListedType(std::size_t i) const { return listedTypes_[i]; }

  // Reads the paths in order, from the first or from where it is sought.
  // Cursors of one list may read it at the same time, once it is complete.
  class Cursor {
   public:
    explicit Cursor(const SourcePaths& paths) : paths_(paths) {}
    // The next path; its text is valid until the next call. Out of memory
    // leaves the cursor where it was.
    SourcePath Next();
    // Makes path `index` (at most size()) the next: read on from where the
    // cursor is when that lies between `index` and the restart point
    // before it, otherwise from that restart point.
    void Seek(std::size_t index);

   private:
    const SourcePaths& paths_;
    std::size_t at_ = 0;     // in the list's encoded text
    std::size_t index_ = 0;  // of the path at `at_`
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
  // Where in `text_` each restart point's path begins, which shares nothing
  // with the one before: that of path kRestartEvery * k at k.
  std::vector<std::size_t> restarts_;
  std::string last_;  // the path pushed last
  std::vector<unsigned char> listedTypes_;
  std::size_t rootLength_ = std::string_view::npos;
};

}  // namespace driver
