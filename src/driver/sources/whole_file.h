// Reading an open regular file whole.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace driver {

// Reads the file open at `fd`, whose size the system gave as `size`, from
// its current offset to its end into `bytes`, replacing what it held; the
// buffer's capacity is kept for the next file. The buffer is sized from
// `size` (taken at full width, so that a size beyond what `size_t` holds
// is refused, never cut), and grows only for a file that grows while it is
// read. Given `deviceWaits`, the first read counts there whether it had to
// wait for the device. On failure, the system's cause (an errno value), and
// `bytes` holds what was read before it: nothing when not even room for `size`
// bytes could be had.
std::expected<void, int> ReadWholeDescriptor(int fd, std::uintmax_t size,
                                             std::string& bytes,
                                             int* deviceWaits);

}  // namespace driver
