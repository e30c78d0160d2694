#include "driver/documents_in_turn.h"

#include <string>

#include "driver/messages.h"
#include "driver/replace/held_signals.h"
#include "driver/sources/source_reader.h"

namespace driver {

void StartReadAheadOnce(ReadAhead& readAhead, std::size_t from, bool& asked) {
  if (asked) return;
  asked = true;
  const SignalsBlockedForNewThreads blocked;
  readAhead.Start(from);
}

void HandleDocumentsInTurn(const SourcePaths& paths, DocumentPipeline& pipeline,
                           std::ostream& out) {
  std::string bytes;
  SourceReader reader;
  ReadAhead readAhead(paths);
  bool askedAhead = false;
  SourcePaths::Cursor cursor(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (auto read = reader.Read(cursor.Next(), bytes, paths.ListedType(i));
        !read) {
      Report(out, kReadFailed, read.error());
    }
    // Files that were not in the page cache: the tree is cold, and the
    // files to come are asked for ahead.
    if (reader.MetCold()) StartReadAheadOnce(readAhead, i + 1, askedAhead);
    readAhead.Reached(i);
    pipeline.Add(bytes, out);
  }
  readAhead.Stop();
  reader.Release();
}

}  // namespace driver
