// The run: command line, discovery, reading every source file (the
// documents emitted in order, however many threads handle them),
// and writing the feed.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "driver/pipeline.h"
#include "driver/pool_shape.h"

namespace driver {

// Runs the program for `args` (the program name first) and returns its exit
// status: 0 after a complete run or a help request, 1 when discovery fails
// or the feed is not written, 2 after a command-line error. Document
// messages go to `out`; usage, command-line errors and the walk failure's
// log line to `err`. The feed is written to the output file in the current
// directory. `steps` are the program's own, and the documents' threads are
// as many as RunShape gives, unless a test gives others.
int Run(std::span<const std::string_view> args, std::ostream& out,
        std::ostream& err, const DocumentSteps& steps = {},
        std::optional<PoolShape> shape = std::nullopt);

}  // namespace driver
