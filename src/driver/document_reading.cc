/*
 * Puts the cursor at the index asked for before each read, so a thread that handles only part of
 * the list gets the right path.
 */
#include "driver/document_reading.h"

#include "driver/messages.h"

namespace driver {

std::string_view DocumentReading::Read(std::size_t index,
                                       std::ostream& messages) {
  cursor_.Seek(index);
  const SourcePath path = cursor_.Next();
  if (auto read = reader_.Read(path, bytes_, paths_.ListedType(index)); !read) {
    Report(messages, kReadFailed, read.error());
  }
  return bytes_;
}

}  // namespace driver
