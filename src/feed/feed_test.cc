#include "feed/feed.h"

#include <gtest/gtest.h>

namespace feed {
namespace {

TEST(FeedTest, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace feed
