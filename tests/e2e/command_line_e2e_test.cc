// The command line as the shell hands it over: usage text, errors and exit
// statuses of the real program.
#include <gtest/gtest.h>

#include "support/program.h"
#include "support/scratch_dir.h"

namespace testing_support {
namespace {

// The expected text ends with its own newline, so the tests can compare standard error as a whole
// and nothing may follow the usage.
std::string Usage(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n  -root string\n    \t指定要扫描的目录\n";
}

TEST(CommandLineE2eTest, HelpAndErrorsGoToStandardError) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errBeforeUsage;
  };
  const Case cases[] = {
      {{"-h"}, 0, ""},
      {{"-help"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-root", "docs", "-x"}, 2, "flag provided but not defined: -x\n"},
      {{"-verbose"}, 2, "flag provided but not defined: -verbose\n"},
      {{"---root=docs"}, 2, "bad flag syntax: ---root=docs\n"},
      {{"-=docs"}, 2, "bad flag syntax: -=docs\n"},
      {{"-root"}, 2, "flag needs an argument: -root\n"},
  };
  ScratchDir dir;
  // A document under docs gives a run that wrongly went on something to scan.
  dir.Write("docs/a.md", "---\ntitle: a\n---\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProgramRun run = RunProgram({.args = c.args, .cwd = dir.Path()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    // An error line precedes the usage, while for help the prefix is empty.
    EXPECT_EQ(run.err, c.errBeforeUsage + Usage("pelmora-rss"));
    EXPECT_FALSE(dir.Exists("pelmora.xml"));
  }
}

TEST(CommandLineE2eTest, UsageNamesTheProgramAsInvoked) {
  // argv0 sets only the name the program sees, not which file is executed.
  const ProgramRun run =
      RunProgram({.args = {"-h"}, .argv0 = "./build/bin/pelmora-rss"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Usage("./build/bin/pelmora-rss"));
}

TEST(CommandLineE2eTest, NoOptionScansTheEmptyPathAndFails) {
  ScratchDir dir;
  const ProgramRun run = RunProgram({.cwd = dir.Path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The path between "lstat " and the colon is empty. Only the end is compared because the start
  // varies.
  EXPECT_TRUE(run.err.ends_with(" lstat : No such file or directory\n"))
      << run.err;
  EXPECT_FALSE(dir.Exists("pelmora.xml"));
}

}  // namespace
}  // namespace testing_support
