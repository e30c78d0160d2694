#include "metadata/metadata.h"

#include <gtest/gtest.h>

namespace metadata {
namespace {

TEST(DecodeFrontMatterTest, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace metadata
