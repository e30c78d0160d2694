// A tree that changes between the walk and the reading of its files: what
// is read then is what the walk listed, or a read failure, never text from
// outside the tree and never a wait.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "feed_checks.h"
#include "support/open_gate.h"

namespace testing_support {
namespace {

using testing::HasSubstr;
using testing::Not;

// The tree: docs/a.md, read first, then docs/sub/b.md and docs/sub/c.md;
// `outside` holds documents of the same names, none of them the tree's.
struct Scene {
  ScratchDir dir;
  std::string docs = dir / "docs";
  std::string outside = dir / "outside";
  int pipeEnd = -1;  // the test's own end of a pipe put into the tree
};

struct Case {
  const char* name;
  // Changes the tree once a.md is opened, that is after the walk.
  std::function<void(Scene&)> change;
  std::string message;  // on standard output
};

TEST(ChangingTreeTest, ReadsOnlyWhatTheWalkListedOrFails) {
  PELMORA_SKIP_UNLESS_ROOT("hold the program at a file's opening (fanotify)");
  const Case cases[] = {
      {"a directory moved away, a link to outside put in its place",
       [](Scene& scene) {
         EXPECT_EQ(::rename((scene.docs + "/sub").c_str(),
                            (scene.dir / "moved").c_str()),
                   0);
         EXPECT_EQ(
             ::symlink(scene.outside.c_str(), (scene.docs + "/sub").c_str()),
             0);
       },
       "read file failed: open docs/sub/b.md: Too many levels of symbolic "
       "links\n"},
      {"a file replaced by a named pipe that holds a document",
       [](Scene& scene) {
         const std::string pipe = scene.docs + "/sub/b.md";
         EXPECT_EQ(::unlink(pipe.c_str()), 0);
         EXPECT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
         // Our own reader lets a writer in at once and keeps what it wrote.
         scene.pipeEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
         const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
         const std::string text = Document("OUTSIDE");
         EXPECT_EQ(::write(writer, text.data(), text.size()),
                   static_cast<ssize_t>(text.size()));
         ::close(writer);
       },
       "read file failed: read docs/sub/b.md: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.dir.Write("docs/a.md", Document("a"));
    scene.dir.Write("docs/sub/b.md", Document("b"));
    scene.dir.Write("docs/sub/c.md", Document("c"));
    scene.dir.Write("outside/b.md", Document("OUTSIDE"));
    scene.dir.Write("outside/c.md", Document("OUTSIDE"));
    std::atomic<bool> changed = false;
    OpenGate gate(scene.docs + "/a.md", 0, [&](pid_t, const std::string&) {
      if (!changed.exchange(true)) c.change(scene);
    });
    PELMORA_REQUIRE_GATE(gate);
    const TreeRun tree = RunOnTree(scene.dir, "docs");
    EXPECT_TRUE(changed);
    ExpectCompleteRun(tree, scene.dir.Path(), 3);
    EXPECT_THAT(tree.run.out, HasSubstr(c.message));
    EXPECT_THAT(tree.feed, Not(HasSubstr("OUTSIDE")));
    EXPECT_THAT(tree.feed, HasSubstr("<title>a</title>"));
    if (scene.pipeEnd >= 0) {
      char left[64];
      EXPECT_GT(::read(scene.pipeEnd, left, sizeof left), 0)
          << "the pipe was read";
      ::close(scene.pipeEnd);
    }
  }
}

}  // namespace
}  // namespace testing_support
