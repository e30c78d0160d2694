#include "driver/feed_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::DirectoryNames;
using testing_support::ScratchDir;

TEST(FeedOutputTest, NothingReachesTheFileBeforeCommit) {
  ScratchDir dir;
  dir.Write("pelmora.xml", "previous");
  {
    FeedOutput dropped(dir / "pelmora.xml");
    dropped.Append("never ");
    dropped.Append("committed");
  }
  EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
  EXPECT_EQ(DirectoryNames(dir.Path()),
            std::vector<std::string>{"pelmora.xml"});

  FeedOutput output(dir / "pelmora.xml");
  output.Append("new ");
  output.Append("feed");
  EXPECT_EQ(dir.Read("pelmora.xml"), "previous");
  ASSERT_TRUE(output.Commit().has_value());
  EXPECT_EQ(dir.Read("pelmora.xml"), "new feed");
}

// The file cannot be opened at the first piece (its directory is not there
// yet): the pieces are kept, and written in their order at Commit, whether
// the directory comes after the first piece, in the middle, or at the end.
TEST(FeedOutputTest, PiecesMetWhileTheFileCannotBeOpenedAreWrittenAtCommit) {
  const std::vector<std::string> pieces = {"kept ", "pieces ", "in ", "order"};
  for (std::size_t madeAfter = 1; madeAfter <= pieces.size(); ++madeAfter) {
    SCOPED_TRACE(madeAfter);
    ScratchDir dir;
    FeedOutput output(dir / "later/pelmora.xml");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i == madeAfter) dir.MakeDir("later");
      output.Append(pieces[i]);
    }
    if (madeAfter == pieces.size()) dir.MakeDir("later");
    const auto committed = output.Commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().message;
    EXPECT_EQ(dir.Read("later/pelmora.xml"), "kept pieces in order");
  }
}

TEST(FeedOutputTest, AFileThatCannotBeOpenedFailsTheCommit) {
  ScratchDir dir;
  dir.MakeDir("pelmora.xml");
  FeedOutput output(dir / "pelmora.xml");
  output.Append("text");
  const auto committed = output.Commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_EQ(committed.error().message,
            "open " + (dir / "pelmora.xml") + ": Is a directory");
}

}  // namespace
}  // namespace driver
