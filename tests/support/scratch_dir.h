// A fresh temporary directory for one test, removed with everything in it
// when the test ends, and the file helpers that go with it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class ScratchDir {
 public:
  // Below $TMPDIR (or /tmp), open to all: tests that drop privileges run
  // the program as another user in here.
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }

  // Writes `content` to the file at `relative`, making its directories.
  void Write(std::string_view relative, std::string_view content) const;

  void MakeDir(std::string_view relative) const;

  // Reads the file at `relative` whole; empty when it does not exist.
  std::string Read(std::string_view relative) const;

  // Whether anything, a dangling link included, is at `relative`.
  bool Exists(std::string_view relative) const;

 private:
  std::string path_;
};

// Reads the file at `path` whole; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Leaves a socket file at `path` (a Unix socket bound there, then closed).
void MakeSocket(const std::string& path);

// Every name in the directory `path`, sorted: shows that no temporary file
// stays behind.
std::vector<std::string> DirectoryNames(const std::string& path);

// Runs the rest of the scope with `dir` as the current directory.
class ChangeDirectory {
 public:
  explicit ChangeDirectory(const std::string& dir);
  ChangeDirectory(const ChangeDirectory&) = delete;
  ChangeDirectory& operator=(const ChangeDirectory&) = delete;
  ~ChangeDirectory();

 private:
  std::filesystem::path previous_;
};

}  // namespace testing_support
