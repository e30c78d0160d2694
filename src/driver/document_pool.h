// The documents of a run handled by several threads at once, their
// messages and items still emitted strictly in the order of the paths.
#pragma once

#include <ostream>

#include "driver/pipeline.h"
#include "driver/pool_shape.h"
#include "driver/sources/discovery.h"

namespace driver {

// Reads every file of `paths` and hands it to the per-document step, as the
// run's own thread would one after the other: on `out` each document's
// messages (a read failure first), then its item into `pipeline`, in the
// order of the paths, to the byte. `shape.workers` threads read and render
// the documents, at most `shape.window` ahead of the one emitting them; a
// thread the system will not start means one fewer, and with none this
// thread handles each document itself. A failure thrown while a document
// is handled (out of memory) is thrown here at that document's turn, after
// the messages it had written. Nothing stays open on return.
void HandleDocumentsInPool(const SourcePaths& paths, DocumentPipeline& pipeline,
                           std::ostream& out, const PoolShape& shape);

}  // namespace driver
