// The one step of reading a document that every thread handling
// documents takes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/sources/source_paths.h"
#include "driver/sources/source_reader.h"

namespace driver {

// Reads the files of a list by index, for one thread: its own cursor over
// the list, its own reader and buffer.
class DocumentReading {
 public:
  explicit DocumentReading(const SourcePaths& paths)
      : paths_(paths), cursor_(paths) {}

  // Reads path `index` whole and reports a read failure on `messages`;
  // the bytes for the per-document step (what was read before a failure,
  // none when the file could not be opened), valid until the next call.
  std::string_view Read(std::size_t index, std::ostream& messages);

  // Whether the reads so far had to wait for the device.
  bool MetCold() const { return reader_.MetCold(); }
  // Closes what the reader keeps open for the next file.
  void Release() { reader_.Release(); }

 private:
  const SourcePaths& paths_;
  SourcePaths::Cursor cursor_;
  SourceReader reader_;
  std::string bytes_;
};

}  // namespace driver
