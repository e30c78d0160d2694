#include "frontmatter/frontmatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace frontmatter {
namespace {

TEST(NewMDTest, CutsAtTheFirstTwoDelimiters) {
  struct Case {
    std::string_view src;
    std::optional<std::string_view> meta;
    std::string_view body;
  };
  // Delimiters match as bare bytes, even inside a line: "------" leaves an empty but present meta,
  // while "-----" has only two dashes after the opener, so meta is nullopt and the body is the
  // whole input.
  const Case cases[] = {
      {"---\ntitle: a\n---\nbody text", "\ntitle: a\n", "\nbody text"},
      {"# Heading\n---\nx: 1\n---\n", std::nullopt,
       "# Heading\n---\nx: 1\n---\n"},
      {"", std::nullopt, ""},
      {"------\nrest", "", "\nrest"},
      {"----\ntitle: a\n---\n", "-\ntitle: a\n", "\n"},
      {"---\ntitle: a---b\n---\n", "\ntitle: a", "b\n---\n"},
      {"---\ntitle: a ---\nbody", "\ntitle: a ", "\nbody"},
      {"---\nx: 1\n---\none\n---\ntwo\n---\n", "\nx: 1\n",
       "\none\n---\ntwo\n---\n"},
      {"---\r\ntitle: a\r\n---\r\nbody", "\r\ntitle: a\r\n", "\r\nbody"},
      // Nothing may precede the opening delimiter.
      {"\xEF\xBB\xBF---\nx: 1\n---\n", std::nullopt,
       "\xEF\xBB\xBF---\nx: 1\n---\n"},
      {" ---\nx: 1\n---\n", std::nullopt, " ---\nx: 1\n---\n"},
      {"\n---\nx: 1\n---\n", std::nullopt, "\n---\nx: 1\n---\n"},
      // An opening delimiter without a closing one: no front matter.
      {"---\ntitle: a\n", std::nullopt, "---\ntitle: a\n"},
      {"---", std::nullopt, "---"},
      {"--", std::nullopt, "--"},
      {"-----", std::nullopt, "-----"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.src));
    const MD md = NewMD(c.src);
    // Comparing optionals keeps an empty meta distinct from an absent one.
    EXPECT_EQ(md.meta, c.meta);
    EXPECT_EQ(md.body, c.body);
  }
}

TEST(NewMDTest, FindsTheClosingDelimiterAtAnyOffsetOfALongText) {
  // The search takes many bytes at a time: the delimiter at every offset,
  // behind dashes that fall short of three across each step's edge.
  for (const std::string_view near : {"", "-", "--", "--x-", "- -"}) {
    for (std::size_t at = 0; at < 70; ++at) {
      std::string meta(at, 'a');
      for (std::size_t i = 0; i + near.size() <= at; i += 7) {
        meta.replace(i, near.size(), near);
      }
      const std::string src = "---" + meta + "---body-";
      SCOPED_TRACE(src);
      const MD md = NewMD(src);
      const std::size_t close = src.find("---", 3);
      ASSERT_TRUE(md.meta.has_value());
      EXPECT_EQ(md.meta->size(), close - 3);
      EXPECT_EQ(md.body, std::string_view(src).substr(close + 3));
      // Without its closing delimiter the text is all body.
      const std::string open = "---" + meta + "--";
      EXPECT_EQ(NewMD(open).meta.has_value(),
                open.find("---", 3) != std::string::npos);
    }
  }
}

TEST(NewMDTest, FindsTheClosingDelimiterWhereverAStepOfTheScanBegins) {
  // Front matter of every length up to three steps of the widest scan, so
  // that the closing delimiter falls at each byte of a step, its first
  // included, with a body too short for another step and one long enough
  // for two. Each text lies in a block of exactly its size, for the
  // address sanitizer to see a read past its end.
  for (const std::size_t bodySize : {0, 1, 2, 5, 15, 32, 47}) {
    for (std::size_t metaSize = 0; metaSize < 48; ++metaSize) {
      const std::string src = "---" + std::string(metaSize, 'm') + "---" +
                              std::string(bodySize, 'b');
      SCOPED_TRACE(testing::Message() << "front matter of " << metaSize
                                      << " bytes, body of " << bodySize);
      const auto exact = std::make_unique<char[]>(src.size());
      std::memcpy(exact.get(), src.data(), src.size());
      const std::string_view text(exact.get(), src.size());
      const MD md = NewMD(text);
      ASSERT_TRUE(md.meta.has_value());
      EXPECT_EQ(md.meta->size(), metaSize);
      EXPECT_EQ(md.body.size(), bodySize);
      // The same text cut before its closing delimiter has none.
      EXPECT_FALSE(NewMD(text.substr(0, 3 + metaSize + 2)).meta.has_value());
    }
  }
}

TEST(NewMDTest, ViewsPointIntoTheInput) {
  const std::string_view src = "---\na: 1\n---\nbody";
  const MD md = NewMD(src);
  // Stops the test here if meta is absent, since the next line dereferences it.
  ASSERT_TRUE(md.meta.has_value());
  EXPECT_EQ(md.meta->data(), src.data() + 3);
  // The opener fills bytes 0 to 2, meta 3 to 8 and the closer 9 to 11, so the body starts at 12.
  EXPECT_EQ(md.body.data(), src.data() + 12);
}

}  // namespace
}  // namespace frontmatter
