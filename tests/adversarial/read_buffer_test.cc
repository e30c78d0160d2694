// Reading a large file whole must not need room for it twice: the buffer is
// sized from the file's size, and only a file that grows while it is read
// makes it grow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/sources/source_reader.h"
#include "driver/sources/whole_file.h"
#include "support/scratch_dir.h"

namespace testing_support {
namespace {

TEST(ReadBufferTest, ALargeFileIsReadIntoABufferOfItsOwnSize) {
  ScratchDir dir;
  constexpr std::size_t kSize = 64 << 20;
  const int fd =
      ::open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kSize), 0);
  ::close(fd);
  std::string bytes;
  ASSERT_TRUE(driver::ReadWholeFile(dir / "big", bytes).has_value());
  EXPECT_EQ(bytes.size(), kSize);
  EXPECT_LT(bytes.capacity(), kSize + kSize / 2);
}

// A read may return less than was asked for before the end (a read of
// 2 GiB or more returns at most 2,147,479,552 bytes): reading goes on to
// the size the system gave and past it to the end. Each piece here comes
// back as a read of its own, from a socket that keeps message boundaries.
TEST(ReadBufferTest, ShortReadsDoNotEndTheFile) {
  const std::string front = "---\ntitle: t\n---\n";
  const std::vector<std::vector<std::string>> cases = {
      {front + "body"},
      {front, "body"},
      {"-", "-", "-", "\n", "x", std::string(70000, 'b'), "end"},
      {front, std::string(65536, 'b'), "end"},
  };
  for (const std::vector<std::string>& pieces : cases) {
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    SCOPED_TRACE(std::to_string(pieces.size()) + " pieces, " +
                 std::to_string(whole.size()) + " bytes");
    // The size given is the whole, and one short of it: the last piece
    // reads on past the size, as for a file that grew.
    for (const std::size_t size : {whole.size(), whole.size() - 1}) {
      int ends[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends),
                0);
      const int room = 1 << 20;
      ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
      for (const std::string& piece : pieces) {
        ASSERT_EQ(::write(ends[1], piece.data(), piece.size()),
                  static_cast<ssize_t>(piece.size()));
      }
      ::close(ends[1]);
      std::string bytes = "left over";
      const auto read =
          driver::ReadWholeDescriptor(ends[0], size, bytes, nullptr);
      ::close(ends[0]);
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(bytes, whole);
    }
  }
}

}  // namespace
}  // namespace testing_support
