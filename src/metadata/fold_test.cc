#include "metadata/fold.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace metadata {
namespace {

TEST(EqualFoldAsciiTest, Table) {
  struct Case {
    std::string_view key;
    std::string_view name;
    bool equal;
  };
  const Case cases[] = {
      {"Title", "Title", true},
      {"title", "Title", true},
      {"TITLE", "Title", true},
      {"tItLe", "Title", true},
      {"permalinK", "Permalink", true},
      {"permalin\xE2\x84\xAA", "Permalink", true},  // U+212A KELVIN SIGN
      {"PERMALIN\xE2\x84\xAA", "Permalink", true},
      {"de\xC5\xBF"
       "cription",
       "Description", true},  // U+017F LONG S
      {"\xC5\xBF\xC5\xBF", "ss", true},
      {"\xE2\x84\xAA\xE2\x84\xAA", "KK", true},
      {"date", "Date", true},
      {"DATE", "Date", true},
      // No other character folds onto an ASCII letter.
      {"t\xC4\xB1tle", "Title", false},  // U+0131 dotless i
      {"T\xC4\xB0TLE", "Title", false},  // U+0130 I with dot
      {"\xE2\x84\xAA", "s", false},      // Kelvin is not s
      {"\xC5\xBF", "k", false},
      {"\xE2\x84\xAB", "a", false},          // U+212B ANGSTROM SIGN
      {"\xEF\xBD\x94itle", "Title", false},  // fullwidth t
      {"title ", "Title", false},
      {"titl", "Title", false},
      {"titles", "Title", false},
      {"", "Title", false},
      {"", "", true},
      {"d\xC3\xA1te", "Date", false},
      // Malformed UTF-8 matches nothing.
      {"permalin\xE2\x84", "Permalink", false},
      {"de\xC5"
       "cription",
       "Description", false},
      {"\xFF", "s", false},
      // Non-letters compare exactly.
      {"@", "`", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " vs " + std::string(c.name));
    EXPECT_EQ(EqualFoldAscii(c.key, c.name), c.equal);
  }
}

}  // namespace
}  // namespace metadata
