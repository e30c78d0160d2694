// Text kept in memory until it can be written whole, and writing text to a
// file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "driver/replace/system_fault.h"

namespace driver {

// Text kept in blocks of a fixed size, so that keeping it costs the text
// once and a block more, never a copy made while it grows. Running out of
// memory throws std::bad_alloc, as any allocation does.
class BufferedText {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  void Append(std::string_view more);
  std::size_t Size() const { return size_; }
  const std::vector<std::string>& Blocks() const { return blocks_; }

 private:
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

// What WriteAll does besides writing.
enum class Writeback {
  kLeave,  // the system writes the pages back when it will
  kStart,  // each part is sent to the disk as soon as it is written
};

// Writes all of `text` at `*offset`, which it advances (or, for a pipe or
// device, with no offset, where the stream stands), retrying after
// interruptions and short writes, and waiting while a stream is full.
Faultable<> WriteAll(int fd, std::string_view text, off_t* offset,
                     Writeback writeback);

// WriteAll for each block of `text` in turn.
Faultable<> WriteAll(int fd, const BufferedText& text, off_t* offset,
                     Writeback writeback);

}  // namespace driver
