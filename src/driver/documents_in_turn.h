// The documents of a run handled one after the other in the run's own
// thread, and the read-ahead both ways of handling them share.
#pragma once

#include <cstddef>
#include <ostream>

#include "driver/pipeline.h"
#include "driver/sources/read_ahead.h"
#include "driver/sources/source_paths.h"

namespace driver {

// Reads every file of `paths` in order and hands its bytes to `pipeline`,
// each document's messages on `out`, a read failure first.
void HandleDocumentsInTurn(const SourcePaths& paths, DocumentPipeline& pipeline,
                           std::ostream& out);

// Starts the read-ahead helper at `from` the first time it is asked
// (`asked` keeps it to one request), with every signal blocked in it.
void StartReadAheadOnce(ReadAhead& readAhead, std::size_t from, bool& asked);

}  // namespace driver
