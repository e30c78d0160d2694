// Owning a file descriptor for the length of a scope.
#pragma once

#include "driver/plain_calls.h"

namespace driver {

// Closes a file descriptor when the scope ends, unless released.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() {
    if (fd_ >= 0) PlainClose(fd_);
  }
  // Closes now and returns the result of close.
  int Close() {
    const int result = PlainClose(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace driver
