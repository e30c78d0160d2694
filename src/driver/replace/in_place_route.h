// Rewriting a file in place, so that every name of it sees the new text and
// it keeps its identity.
#pragma once

#include <chrono>

#include "driver/replace/buffered_text.h"
#include "driver/replace/opened_target.h"
#include "driver/replace/system_fault.h"

namespace driver {

// How long a writer waits for another's lock on the file: a second run of
// the program holds it for the length of its write, well under this. A
// lock held longer (by a reader, say) fails the run.
inline constexpr std::chrono::milliseconds kLockWait{5000};

// The file itself, rewritten in place once the text is complete.
struct InPlaceRoute {
  OpenedTarget target;
  BufferedText text;
};

// Writes `text` over the target's file under an exclusive lock: what
// can refuse the text (the file size limit, the disk or quota) refuses it
// before the first byte changes; the text is written with the ending
// signals blocked, then the file is cut to its length, flushed and
// closed. Only an I/O error or SIGKILL in the middle of the write can
// leave it mixed.
Faultable<> WriteInPlace(OpenedTarget& target, const BufferedText& text,
                         std::chrono::milliseconds lockWait = kLockWait);

}  // namespace driver
