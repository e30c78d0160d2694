// Running the program on a tree and checking the promises it keeps on any
// input: it ends by itself, within bounded memory, with one item per path
// in a feed that is well-formed XML.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "support/program.h"
#include "support/scratch_dir.h"

namespace testing_support {

// Caps far above what the program needs, so only a hang or a blow-up
// breaks them (the sanitizer build included).
inline constexpr int kTimeCapSeconds = 120;
inline constexpr long kMemoryCapKilobytes = 1024 * 1024;

// The feed with the channel's own date (the time of the run) masked.
inline std::string MaskChannelDate(std::string feed) {
  const std::string open = "\n    <pubDate>";
  const std::size_t at = feed.find(open);
  if (at == std::string::npos) return feed;
  const std::size_t end = feed.find("</pubDate>", at);
  return feed.replace(at + open.size(), end - at - open.size(), "(now)");
}

inline std::size_t CountOf(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// A document with `title` and a date, nothing else.
inline std::string Document(std::string_view title) {
  return "---\ntitle: " + std::string(title) +
         "\ndate: 2023-11-11 12:54:28\n---\n";
}

struct TreeRun {
  ProgramRun run;
  std::string feed;  // pelmora.xml after the run
};

// Runs the program on `root` from the directory `cwd`.
inline TreeRun RunOnTree(const ScratchDir& dir, const std::string& root,
                         ProgramOptions options = {}) {
  options.args = {"-root", root};
  if (options.cwd.empty()) options.cwd = dir.Path();
  options.timeoutSeconds = kTimeCapSeconds;
  ProgramRun run = RunProgram(options);
  return {std::move(run), ReadFile(options.cwd + "/pelmora.xml")};
}

// The checks that hold for every completed run over `paths` source files.
inline void ExpectCompleteRun(const TreeRun& tree, const std::string& cwd,
                              std::size_t paths) {
  EXPECT_FALSE(tree.run.timedOut) << "the run did not end by itself";
  EXPECT_EQ(tree.run.status, 0) << tree.run.err;
  EXPECT_LT(tree.run.peakKilobytes, kMemoryCapKilobytes);
  EXPECT_EQ(CountOf(tree.feed, "<item>"), paths);
  const ProgramRun lint =
      RunTool({"/usr/bin/xmllint", "--noout", "--huge", "pelmora.xml"}, cwd);
  EXPECT_EQ(lint.status, 0) << lint.err.substr(0, 2000);
}

}  // namespace testing_support
