// The documents phase of a run: every listed file read, its document
// handled and its item put in the feed, in the order of the paths, by the
// run's own thread or by workers beside it.
#pragma once

#include <ostream>

#include "driver/pipeline.h"
#include "driver/pool_shape.h"
#include "driver/sources/source_paths.h"

namespace driver {

// Reads every file of `paths` and hands it to the per-document step: on
// `out` each document's messages (a read failure first), then its item
// into `pipeline`, in the order of the paths. With `shape.workers` and
// more than one path, that many threads read and render the documents
// (see HandleDocumentsInPool), to the same bytes; a thread the system will
// not start means one fewer, and with none, or no workers asked for, this
// thread handles each document itself, its item rendered straight into
// the feed. A failure thrown while a document is handled (out of memory)
// is thrown here at that document's turn, after the messages it had
// written. Nothing stays open on return.
void HandleDocuments(const SourcePaths& paths, DocumentPipeline& pipeline,
                     std::ostream& out, const PoolShape& shape);

}  // namespace driver
