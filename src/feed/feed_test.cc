/*
 * Checks that MakeFeedEntry carries an item's texts into a feed entry unaltered, joins the link by
 * plain concatenation and takes the time from its argument. Each test keeps a TextPool alive
 * beside the entries, because their texts are views.
 */
#include "feed/feed.h"

#include <gtest/gtest.h>

#include "settings.h"

namespace feed {
namespace {

TEST(MakeFeedEntryTest, JoinsBaseUrlAndPermalinkAsTheyAre) {
  struct Case {
    const char* permalink;
    std::string link;
  };
  const Case cases[] = {
      {"/pages/a1b2c3/", std::string(BaseUrl) + "/pages/a1b2c3/"},
      {"pages/x", std::string(BaseUrl) + "pages/x"},
      {"", std::string(BaseUrl)},
      {"/a b/?q=<&>", std::string(BaseUrl) + "/a b/?q=<&>"},  // no escaping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permalink);
    TextPool texts;
    const FeedEntry entry = MakeFeedEntry(
        RssItem{"T", c.permalink, "D", "ignored"}, std::nullopt, texts);
    EXPECT_EQ(entry.Link, c.link);
  }
}

TEST(MakeFeedEntryTest, TakesTitleDescriptionAndCreatedAsGiven) {
  // The nanosecond 5 can only come from this argument, since the item's own date text has no
  // fraction.
  const Time created{1699678468, 5, 28800};
  TextPool texts;
  const FeedEntry entry =
      MakeFeedEntry(RssItem{" 标题 & <x> ", "/p/", "", "2023-11-11 12:54:28"},
                    created, texts);
  EXPECT_EQ(entry.Title, " 标题 & <x> ");
  EXPECT_EQ(entry.Description, "");
  ASSERT_TRUE(entry.Created.has_value());
  EXPECT_EQ(entry.Created->UnixSeconds, 1699678468);
  EXPECT_EQ(entry.Created->Nanosecond, 5);
  EXPECT_EQ(entry.Created->UtcOffset, 28800);

  // Shares the pool with the first entry; a missing time stays empty instead of becoming 1970.
  const FeedEntry undated = MakeFeedEntry(RssItem{}, std::nullopt, texts);
  EXPECT_FALSE(undated.Created.has_value());
  EXPECT_EQ(undated.Title, "");
  EXPECT_EQ(undated.Link, BaseUrl);
}

}  // namespace
}  // namespace feed
