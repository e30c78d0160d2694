// Text held until it can be written whole, and writing text to a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/replace/system_fault.h"

namespace driver {

// Text kept in chunks of a fixed size, so that holding it costs the text
// once and a chunk more, never a copy made while it grows. Running out of
// memory throws std::bad_alloc, as any allocation does.
class HeldText {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  void Append(std::string_view piece);
  std::size_t Size() const { return size_; }
  const std::vector<std::string>& Chunks() const { return chunks_; }
  // Hands the chunks over, leaving the text empty.
  std::vector<std::string> TakeChunks() {
    size_ = 0;
    return std::exchange(chunks_, {});
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t size_ = 0;
};

// What WriteAll does besides writing.
enum class Writeback {
  kLeave,  // the system writes the pages back when it will
  kStart,  // each piece is sent to the disk as soon as it is written
};

// Writes all of `text` at `*offset`, which it advances (or, for a pipe or
// device, with no offset, where the stream stands), retrying after
// interruptions and short writes, and waiting while a stream is full.
Faultable<> WriteAll(int fd, std::string_view text, off_t* offset,
                     Writeback writeback);

// WriteAll for each chunk of `text` in turn.
Faultable<> WriteAll(int fd, const HeldText& text, off_t* offset,
                     Writeback writeback);

}  // namespace driver
