/*
 * Checks the parser with a table of command lines and the usage text byte by byte. Each parse
 * result is flattened to one string, so a row can state any of the three outcomes and one equality
 * check covers them all.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace driver {
namespace {

// What a command line parses to, written as "root=<value>", "help" or
// "error=<message>".
std::string Parse(std::vector<std::string_view> args) {
  const CommandLine got = ParseCommandLine(args);
  if (const auto* run = std::get_if<RunRequest>(&got)) {
    return "root=" + run->root;
  }
  if (std::holds_alternative<HelpRequest>(got)) return "help";
  // Only the error alternative is left here, so std::get cannot throw.
  return "error=" + std::get<CommandLineError>(got).message;
}

TEST(ParseCommandLineTest, ReadsTheRootOption) {
  struct Case {
    std::vector<std::string_view> args;
    std::string want;
  };
  // The views point at string literals, which outlive the table. Rows with two roots show that the
  // last one wins, and the rows ending in "-h" or "-x" after a root show that help or an error
  // discards it. "-ro" and "-Root" pin down that names match whole and by case.
  const Case cases[] = {
      {{}, "root="},
      {{"-root", "docs"}, "root=docs"},
      {{"--root", "docs"}, "root=docs"},
      {{"-root=docs"}, "root=docs"},
      {{"--root=docs"}, "root=docs"},
      {{"-root="}, "root="},
      {{"-root=a=b"}, "root=a=b"},
      {{"-root", "a", "-root", "b"}, "root=b"},
      {{"-root=a", "--root=b"}, "root=b"},
      // The value is the next argument whatever it looks like.
      {{"-root", "-x"}, "root=-x"},
      {{"-root", "--"}, "root=--"},
      // Parsing stops at a word without a dash, a lone dash and after "--".
      {{"-root", "a", "words", "-x"}, "root=a"},
      {{"words", "-root", "b"}, "root="},
      {{"-root", "a", "-", "-root", "b"}, "root=a"},
      {{"-root", "a", "--", "-root", "b"}, "root=a"},
      {{"--", "-x"}, "root="},
      {{"-h"}, "help"},
      {{"-help"}, "help"},
      {{"--help"}, "help"},
      {{"--h"}, "help"},
      {{"-help=yes"}, "help"},
      {{"-root", "a", "-h"}, "help"},
      {{"-x"}, "error=flag provided but not defined: -x"},
      {{"--x=1"}, "error=flag provided but not defined: -x"},
      {{"-ro", "a"}, "error=flag provided but not defined: -ro"},
      {{"-Root", "a"}, "error=flag provided but not defined: -Root"},
      {{"-rootx"}, "error=flag provided but not defined: -rootx"},
      {{"-root", "a", "-x"}, "error=flag provided but not defined: -x"},
      {{"---root", "a"}, "error=bad flag syntax: ---root"},
      {{"-=a"}, "error=bad flag syntax: -=a"},
      {{"--=a"}, "error=bad flag syntax: --=a"},
      {{"-root"}, "error=flag needs an argument: -root"},
      {{"-root", "a", "--root"}, "error=flag needs an argument: -root"},
  };
  for (const Case& c : cases) {
    // Prints the row's arguments with a failure, since all rows share one check.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Parse(c.args), c.want);
  }
}

TEST(UsageTextTest, IsByteExact) {
  // The escapes spell the UTF-8 bytes of the help text, eight characters of three bytes each, so
  // the expected value does not depend on how this source file is encoded.
  EXPECT_EQ(UsageText("./pelmora-rss"),
            "Usage of ./pelmora-rss:\n"
            "  -root string\n"
            "    \t\xE6\x8C\x87\xE5\xAE\x9A\xE8\xA6\x81\xE6\x89\xAB\xE6\x8F\x8F"
            "\xE7\x9A\x84\xE7\x9B\xAE\xE5\xBD\x95\n");
}

}  // namespace
}  // namespace driver
