// Reading a large file whole must not need room for it twice: the buffer is
// sized from the file's size, and only a file that grows while it is read
// makes it grow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "driver/source_reader.h"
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

}  // namespace
}  // namespace testing_support
