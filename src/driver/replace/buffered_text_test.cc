#include "driver/replace/buffered_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ScratchDir;

// Pieces that end inside a block, on its edge and across several: the
// blocks keep the text in order, none larger than a block, and WriteAll
// puts exactly that text in a file.
TEST(BufferedTextTest, KeepsPiecesInOrderAcrossBlockEdges) {
  constexpr std::size_t kBlock = BufferedText::kBlock;
  const std::vector<std::vector<std::size_t>> cases = {
      {},
      {0, 1},
      {kBlock - 1, 1, 1},
      {kBlock},
      {1, kBlock, kBlock - 2, 3},
      {3 * kBlock + 5},
  };
  for (const std::vector<std::size_t>& sizes : cases) {
    SCOPED_TRACE(sizes.size());
    BufferedText text;
    std::string expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string piece(sizes[i], static_cast<char>('a' + i));
      text.Append(piece);
      expected += piece;
    }
    EXPECT_EQ(text.Size(), expected.size());
    std::string joined;
    for (const std::string& block : text.Blocks()) {
      EXPECT_LE(block.size(), kBlock);
      joined += block;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(text.Blocks().size(), (expected.size() + kBlock - 1) / kBlock);

    ScratchDir dir;
    const std::string path = dir / "out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    off_t offset = 0;
    EXPECT_TRUE(WriteAll(fd, text, &offset, Writeback::kStart).has_value());
    ::close(fd);
    EXPECT_EQ(offset, static_cast<off_t>(expected.size()));
    EXPECT_EQ(dir.Read("out"), expected);
  }
}

}  // namespace
}  // namespace driver
