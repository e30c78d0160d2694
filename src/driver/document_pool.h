// The documents of a run handled by several threads at once, their
// messages and items still emitted strictly in the order of the paths.
#pragma once

#include <ostream>

#include "driver/pipeline.h"
#include "driver/pool_shape.h"
#include "driver/sources/source_paths.h"

namespace driver {

// HandleDocuments with workers: `shape.workers` threads read and render
// the documents, at most `shape.window` ahead of the one emitting them,
// and this thread emits each in order. False, and nothing done, when no
// worker could be started.
[[nodiscard]] bool HandleDocumentsInPool(const SourcePaths& paths,
                                         DocumentPipeline& pipeline,
                                         std::ostream& out,
                                         const PoolShape& shape);

}  // namespace driver
