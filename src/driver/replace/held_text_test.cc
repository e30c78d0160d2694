#include "driver/replace/held_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ScratchDir;

// Pieces that end inside a chunk, on its edge and across several: the
// chunks hold the text in order, none larger than a chunk, and WriteAll
// puts exactly that text in a file.
TEST(HeldTextTest, KeepsPiecesInOrderAcrossChunkEdges) {
  constexpr std::size_t kChunk = HeldText::kChunk;
  const std::vector<std::vector<std::size_t>> cases = {
      {},
      {0, 1},
      {kChunk - 1, 1, 1},
      {kChunk},
      {1, kChunk, kChunk - 2, 3},
      {3 * kChunk + 5},
  };
  for (const std::vector<std::size_t>& sizes : cases) {
    SCOPED_TRACE(sizes.size());
    HeldText held;
    std::string expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string piece(sizes[i], static_cast<char>('a' + i));
      held.Append(piece);
      expected += piece;
    }
    EXPECT_EQ(held.Size(), expected.size());
    std::string joined;
    for (const std::string& chunk : held.Chunks()) {
      EXPECT_LE(chunk.size(), kChunk);
      joined += chunk;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(held.Chunks().size(), (expected.size() + kChunk - 1) / kChunk);

    ScratchDir dir;
    const std::string path = dir / "out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    off_t offset = 0;
    EXPECT_TRUE(WriteAll(fd, held, &offset, Writeback::kStart).has_value());
    ::close(fd);
    EXPECT_EQ(offset, static_cast<off_t>(expected.size()));
    EXPECT_EQ(dir.Read("out"), expected);
  }
}

}  // namespace
}  // namespace driver
