// Reading an open regular file whole.
#pragma once

#include <cstddef>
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

// Reads the file open at `fd`, not yet read, where a read that returns less
// than was asked is the file's end (a regular file of a file system that
// reads them whole), into `bytes` from offset 0, without asking its size:
// one read into the buffer's room, at least kUnsizedRoom bytes. Whether
// that read was the whole file; false when the file filled the room, which
// then wants the reading by its size. Given `deviceWaits`, as for
// ReadWholeDescriptor. On failure, the system's cause, `bytes` empty: a
// pipe or a socket refuses the read at an offset with ESPIPE. The file's
// position stays at its start.
inline constexpr std::size_t kUnsizedRoom = std::size_t{64} << 10;
std::expected<bool, int> ReadWholeFromStart(int fd, std::string& bytes,
                                            int* deviceWaits);

}  // namespace driver
