// Copies in the pool stay put and intact however many follow them.
#include "feed/text_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace feed {
namespace {

TEST(TextPoolTest, CopiesStayValidAndUnchangedAsThePoolGrows) {
  TextPool pool;
  std::vector<std::string> originals;
  std::vector<std::string_view> copies;
  // Small texts over many blocks, and now and then one larger than a block.
  for (int i = 0; i < 20000; ++i) {
    std::string text = "entry " + std::to_string(i) + " 标题";
    if (i % 997 == 0) text.append(std::size_t{300000}, 'x');
    copies.push_back(pool.Add(text));
    originals.push_back(std::move(text));
  }
  for (std::size_t i = 0; i < copies.size(); ++i) {
    ASSERT_EQ(copies[i], originals[i]) << i;
    ASSERT_NE(static_cast<const void*>(copies[i].data()),
              static_cast<const void*>(originals[i].data()));
  }
}

TEST(TextPoolTest, JoinsTwoPartsAndKeepsNothingForNothing) {
  TextPool pool;
  EXPECT_EQ(pool.Add("https://example.org", "/pages/1/"),
            "https://example.org/pages/1/");
  EXPECT_EQ(pool.Add("", "/p/"), "/p/");
  EXPECT_EQ(pool.Add("a"), "a");
  EXPECT_TRUE(pool.Add("", "").empty());
  // A moved pool keeps its copies where they were.
  const std::string_view kept = pool.Add("kept");
  TextPool moved = std::move(pool);
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(moved.Add("more"), "more");
  EXPECT_EQ(kept, "kept");
}

// Cleared, the pool takes new texts into the room of its first block, be it
// one of the usual size or one a long text got for itself.
TEST(TextPoolTest, ClearedTakesNewTextsIntoItsFirstBlock) {
  for (const std::size_t first : {std::size_t{10}, std::size_t{100000}}) {
    SCOPED_TRACE(first);
    TextPool pool;
    const std::string_view start = pool.Add(std::string(first, 'x'));
    for (int i = 0; i < 1000; ++i) pool.Add(std::string(100, 'y'));
    pool.Clear();
    const std::string_view again = pool.Add("again");
    EXPECT_EQ(again, "again");
    EXPECT_EQ(static_cast<const void*>(again.data()),
              static_cast<const void*>(start.data()));
    // More than the first block holds still finds room.
    std::vector<std::string_view> texts;
    texts.reserve(3000);
    for (int i = 0; i < 3000; ++i) {
      texts.push_back(pool.Add(std::to_string(i), std::string(50, 'z')));
    }
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(texts[i], std::to_string(i) + std::string(50, 'z'));
    }
  }
}

}  // namespace
}  // namespace feed
