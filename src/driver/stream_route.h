// Writing into a pipe or a device, which cannot be replaced.
#pragma once

#include "driver/destination.h"
#include "driver/held_text.h"
#include "driver/system_fault.h"

namespace driver {

// Writes `text` into the destination's pipe or device, whole and blocking
// as any writer of one does, and closes it.
Faultable<> WriteStream(Destination& destination, const HeldText& text);

}  // namespace driver
