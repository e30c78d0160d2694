// A stream onto an inherited descriptor (standard output or error) whose
// every write reaches it whole, whatever the descriptor's mode.
#pragma once

#include <ostream>
#include <streambuf>

namespace driver {

// Writes straight into `fd`, nothing buffered: a descriptor inherited
// non-blocking (a pipe shared with a CI runner, say) that is full is waited
// for until it takes the text, as a blocking one would be. A text the
// descriptor truly refuses (its reader gone, an I/O error) is dropped, and
// the stream stays good, so that one lost message costs nothing else.
class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  int fd_;
};

class DescriptorStream final : public std::ostream {
 public:
  explicit DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd) {
    rdbuf(&buffer_);
  }

 private:
  DescriptorBuffer buffer_;
};

}  // namespace driver
