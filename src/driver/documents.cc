#include "driver/documents.h"

#include "driver/document_pool.h"
#include "driver/document_reading.h"
#include "driver/sources/read_ahead.h"

namespace driver {
namespace {

// Each document read and handled by the calling thread, one after the other,
// its item rendered straight into the feed.
void HandleDocumentsInOneThread(const SourcePaths& paths,
                                DocumentPipeline& pipeline, std::ostream& out) {
  DocumentReading reading(paths);
  ReadAhead readAhead(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view bytes = reading.Read(i, out);
    readAhead.Reached(i, reading.MetCold());
    pipeline.Add(bytes, out);
  }
  readAhead.Stop();
  reading.Release();
}

}  // namespace

void HandleDocuments(const SourcePaths& paths, DocumentPipeline& pipeline,
                     std::ostream& out, const PoolShape& shape) {
  // One document leaves the workers nothing to do beside this thread.
  if (shape.workers > 0 && paths.size() > 1 &&
      HandleDocumentsInPool(paths, pipeline, out, shape)) {
    return;
  }
  HandleDocumentsInOneThread(paths, pipeline, out);
}

}  // namespace driver
