/*
 * Writes held text to a pipe or device, closing it here only after the write succeeded.
 */
#include "driver/stream_route.h"

namespace driver {

Faultable<> WriteStream(Destination& destination, const HeldText& text) {
  if (auto written =
          WriteAll(destination.Target(), text, nullptr, Writeback::kLeave);
      !written) {
    return written;
  }
  return destination.CloseTarget();
}

}  // namespace driver
