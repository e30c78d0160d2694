#include "driver/sources/discovery.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/sources/source_reader.h"
#include "support/random_tree.h"
#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ChangeDirectory;
using testing_support::ScratchDir;

TEST(CleanPathTest, CleansLexically) {
  struct Case {
    std::string_view path;
    std::string_view want;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"./a.md", "a.md"},
      {"docs/", "docs"},
      {"docs//a.md", "docs/a.md"},
      {"docs/./a.md", "docs/a.md"},
      {"docs/x/../a.md", "docs/a.md"},
      {"../a.md", "../a.md"},
      {"../../a/../b", "../../b"},
      {"a/../..", ".."},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"/../a", "/a"},
      {"/a/..", "/"},
      {"..a/.b/...", "..a/.b/..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CleanPath(c.path), c.want);
  }
}

struct Visited {
  std::string path;
  bool directory;
  std::string failure;
  mode_t type;  // none without information

  bool operator==(const Visited&) const = default;
};

std::vector<Visited> WalkAll(const std::string& root, std::size_t helpers = 0) {
  std::vector<Visited> visited;
  Walk(
      root,
      [&](std::string_view path, const struct stat* info,
          const Error* failure) {
        // Every path handed out ends in a NUL byte, ready for the system.
        EXPECT_EQ(path.data()[path.size()], '\0');
        visited.push_back({std::string(path),
                           info != nullptr && S_ISDIR(info->st_mode),
                           failure != nullptr ? failure->message : "",
                           info != nullptr ? info->st_mode & S_IFMT : 0});
        return true;
      },
      helpers);
  return visited;
}

// The list's texts in order, each checked to be followed by a NUL byte,
// ready for the system.
std::vector<std::string> Texts(const SourcePaths& paths) {
  std::vector<std::string> texts;
  SourcePaths::Cursor cursor(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view text = cursor.Next().text;
    EXPECT_EQ(text.data()[text.size()], '\0');
    texts.emplace_back(text);
  }
  return texts;
}

std::vector<std::string> Collect(const std::string& root,
                                 std::optional<Error>& failure) {
  SourcePaths paths;
  Walk(root, visit(paths, failure));
  return Texts(paths);
}

// A tree that shows the order: bytewise names, a directory before its
// contents, depth first, and links taken as plain entries.
void MakeOrderTree(const ScratchDir& dir) {
  dir.Write("docs/b.md", "");
  dir.Write("docs/b/c.md", "");
  dir.Write("docs/a.md", "");
  dir.Write("docs/A.md", "");
  dir.Write("docs/a/z.md", "");
  dir.Write("docs/.hidden", "");
  dir.Write("docs/image.png", "\x89PNG");
  dir.MakeDir("docs/empty");
  ASSERT_EQ(::symlink("b", (dir / "docs/link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "docs/dangling").c_str()), 0);
}

TEST(WalkTest, VisitsInSortedDepthFirstOrder) {
  ScratchDir dir;
  MakeOrderTree(dir);
  const ChangeDirectory cd(dir.Path());
  std::vector<std::string> got;
  for (const Visited& v : WalkAll("docs")) {
    EXPECT_EQ(v.failure, "");
    got.push_back(v.path + (v.directory ? "/" : ""));
  }
  const std::vector<std::string> want = {
      "docs/",
      "docs/.hidden",
      "docs/A.md",
      "docs/a/",
      "docs/a/z.md",
      "docs/a.md",
      "docs/b/",
      "docs/b/c.md",
      "docs/b.md",
      "docs/dangling",
      "docs/empty/",
      "docs/image.png",
      "docs/link-to-dir",
  };
  EXPECT_EQ(got, want);
}

// With helpers walking folders ahead, the walk visits what it visits alone,
// entry by entry: on a random tree, on a narrow and deep one whose every
// level has a folder aside, and on one wide folder.
TEST(WalkTest, HelpersChangeNothing) {
  ScratchDir dir;
  testing_support::WriteRandomTree(dir, "random", 7, 3000,
                                   [](std::size_t) { return ""; });
  std::string deep = "deep";
  for (int level = 0; level < 300; ++level) {
    dir.Write(deep + "/aside/" + std::to_string(level), "");
    deep += "/level";
  }
  dir.MakeDir(deep);
  for (int i = 0; i < 3000; ++i) {
    dir.Write("wide/" + std::to_string(i) + "/f", "");
  }
  const ChangeDirectory cd(dir.Path());
  for (const std::string root : {"random", "deep", "wide", "."}) {
    const std::vector<Visited> alone = WalkAll(root);
    for (const std::size_t helpers : {1, 2, 8, 32}) {
      SCOPED_TRACE(root + " with " + std::to_string(helpers) + " helpers");
      EXPECT_EQ(WalkAll(root, helpers), alone);
    }
  }
}

TEST(WalkTest, BuildsCleanPathsAndKeepsTheRootAsGiven) {
  ScratchDir dir;
  dir.Write("docs/a.md", "");
  dir.Write("docs/sub/b.md", "");
  const ChangeDirectory cd(dir.Path());
  struct Case {
    std::string root;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"docs", {"docs/a.md", "docs/sub/b.md"}},
      {"docs/", {"docs/a.md", "docs/sub/b.md"}},
      {"./docs//", {"docs/a.md", "docs/sub/b.md"}},
      {"docs/sub/..", {"docs/a.md", "docs/sub/b.md"}},
      {"docs/a.md", {"docs/a.md"}},
      {"./docs/a.md", {"./docs/a.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    std::optional<Error> failure;
    EXPECT_EQ(Collect(c.root, failure), c.want);
    EXPECT_FALSE(failure.has_value());
  }
  const ChangeDirectory inDocs(dir / "docs");
  std::optional<Error> failure;
  EXPECT_EQ(Collect(".", failure),
            (std::vector<std::string>{"a.md", "sub/b.md"}));
  EXPECT_EQ(
      Collect(dir / "docs", failure),
      (std::vector<std::string>{dir / "docs/a.md", dir / "docs/sub/b.md"}));
}

// The walk and the reading of the scene of the test below; `openFiles`,
// when not 0, the limit on open files during the walk.
void ExpectClimbsBackFromAMovedDirectory(rlim_t openFiles) {
  ScratchDir dir;
  dir.Write("tree/A/D/a.md", "a");
  dir.Write("tree/A/D/b.md", "b");
  dir.Write("tree/A/E/y.md", "y");
  dir.Write("outside/E/secret.md", "outside");
  dir.Write("outside/evil/b.md", "outside");
  SourcePaths paths;
  std::optional<Error> failure;
  const WalkCallback record = visit(paths, failure);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  if (openFiles != 0) tight.rlim_cur = openFiles;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  Walk(dir / "tree", [&](std::string_view path, const struct stat* info,
                         const Error* walkFailure) {
    if (path == dir / "tree/A/D/a.md") {
      EXPECT_EQ(
          ::rename((dir / "tree/A/D").c_str(), (dir / "outside/D").c_str()), 0);
      EXPECT_EQ(
          ::symlink((dir / "outside/evil").c_str(), (dir / "tree/A/D").c_str()),
          0);
    }
    return record(path, info, walkFailure);
  });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(failure.has_value()) << failure->message;
  EXPECT_EQ(Texts(paths), (std::vector<std::string>{dir / "tree/A/D/a.md",
                                                    dir / "tree/A/D/b.md",
                                                    dir / "tree/A/E/y.md"}));

  SourceReader reader;
  SourcePaths::Cursor cursor(paths);
  std::vector<std::string> outcomes;
  std::string bytes;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto read = reader.Read(cursor.Next(), bytes, paths.ListedType(i));
    outcomes.push_back(read ? bytes : read.error().message);
  }
  const std::string loop = ": Too many levels of symbolic links";
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "open " + dir / "tree/A/D/a.md" + loop,
                          "open " + dir / "tree/A/D/b.md" + loop, "y"}));
}

// A directory moved away while the walk is inside it, a link to a
// directory outside the tree put in its place: the walk climbs back to the
// directory it came from, not to the one the moved directory now lies in,
// and records only the names it listed in the tree; the reader then reads
// nothing through the link.
TEST(WalkTest, ClimbsBackFromAMovedDirectoryToWhereItCameFrom) {
  // With the directories above kept open, and under a limit on open files
  // that has them opened again through "..".
  for (const rlim_t openFiles : {rlim_t{0}, rlim_t{32}}) {
    SCOPED_TRACE(openFiles == 0 ? "no limit" : "a tight limit");
    ExpectClimbsBackFromAMovedDirectory(openFiles);
  }
}

TEST(WalkTest, DoesNotFollowALinkAsRoot) {
  ScratchDir dir;
  dir.Write("docs/a.md", "");
  ASSERT_EQ(::symlink("docs", (dir / "link").c_str()), 0);
  std::optional<Error> failure;
  EXPECT_EQ(Collect(dir / "link", failure),
            (std::vector<std::string>{dir / "link"}));
  EXPECT_FALSE(failure.has_value());
}

TEST(WalkTest, AnEmptyDirectoryGivesNoPaths) {
  ScratchDir dir;
  std::optional<Error> failure;
  EXPECT_TRUE(Collect(dir.Path(), failure).empty());
  EXPECT_FALSE(failure.has_value());
}

TEST(WalkTest, AMissingRootIsAFailureNamingIt) {
  struct Case {
    std::string root;
    std::string want;
  };
  ScratchDir dir;
  dir.Write("file", "");
  const ChangeDirectory cd(dir.Path());
  const Case cases[] = {
      {"no-such-dir", "lstat no-such-dir: No such file or directory"},
      {"", "lstat : No such file or directory"},
      {"file/", "lstat file/: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    std::optional<Error> failure;
    EXPECT_TRUE(Collect(c.root, failure).empty());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, c.want);
  }
}

TEST(SourcePathsTest, KeepsTheTextsInOrderEachFollowedByANul) {
  SourcePaths paths;
  const std::string longName(5000, 'x');
  // Paths that share nothing, all, more or less than the one before, and
  // lengths that take one, two and three bytes to store.
  const std::vector<std::string> texts = {"a.md",
                                          "",
                                          longName,
                                          longName + "/y",
                                          longName,
                                          "目录/b.md",
                                          "目录/b.md",
                                          "目录/c/d.md",
                                          "目录/c",
                                          std::string(200, 'z'),
                                          std::string(20000, 'z') + "/e.md"};
  for (const std::string& path : texts) paths.push_back(path);
  ASSERT_EQ(paths.size(), texts.size());
  EXPECT_EQ(Texts(paths), texts);
  // Two cursors read the list side by side.
  SourcePaths::Cursor first(paths);
  SourcePaths::Cursor second(paths);
  EXPECT_EQ(first.Next().text, "a.md");
  EXPECT_EQ(first.Next().text, "");
  EXPECT_EQ(second.Next().text, "a.md");
  EXPECT_EQ(first.Next().text, longName);
  EXPECT_EQ(paths, (SourcePaths{"a.md", "", longName, longName + "/y", longName,
                                "目录/b.md", "目录/b.md", "目录/c/d.md",
                                "目录/c", std::string(200, 'z'),
                                std::string(20000, 'z') + "/e.md"}));
  paths.Release();
  EXPECT_TRUE(paths.empty());
  paths.push_back("again");
  EXPECT_EQ(paths, SourcePaths{"again"});
}

TEST(SourcePathsTest, PathsThatShareBeginningsOfAnyLength) {
  // The shared part is measured many bytes at a time: each length around
  // those steps, a path repeated, cut short and grown by a byte.
  SourcePaths paths;
  std::vector<std::string> texts;
  for (std::size_t size = 0; size < 34; ++size) {
    const std::string path(size, 'p');
    for (const std::string& text :
         {path, path, path + "q", path + "r", path.substr(0, size / 2)}) {
      paths.push_back(text);
      texts.push_back(text);
    }
  }
  EXPECT_EQ(Texts(paths), texts);
}

TEST(SourcePathsTest, LengthsWhoseStoredBytesEndIn0x80) {
  // Each length is stored seven bits a byte: 128 * k takes a byte of
  // exactly 0x80 (one at 128 and 256, two at 16384), which is not the
  // number's last byte. Each length is both the shared part and the rest.
  SourcePaths paths;
  std::vector<std::string> texts;
  for (const std::size_t length :
       {127u, 128u, 129u, 255u, 256u, 257u, 16383u, 16384u, 16385u, 2097152u}) {
    const std::string part(length, 'p');
    for (const std::string& text :
         {std::string("x"), part, part + std::string(length, 'q')}) {
      paths.push_back(text);
      texts.push_back(text);
    }
  }
  EXPECT_EQ(Texts(paths), texts);
}

TEST(SourcePathsTest, SeeksEveryIndexFromEveryPosition) {
  // Paths over several restart points, sharing beginnings whose lengths
  // and rests take one or two bytes to store, in runs of three, so that
  // restart points fall on paths that share much, little or nothing with
  // the one before: each index is reached from each restart point, the
  // paths on either side of one and the end, forward within a restart's
  // run, back, and across restart points.
  SourcePaths paths;
  std::vector<std::string> texts;
  for (std::size_t i = 0; texts.size() < 3 * SourcePaths::kRestartEvery + 7;
       ++i) {
    const std::size_t length = std::vector<std::size_t>{127, 128, 129}[i % 3];
    const std::string part(length, static_cast<char>('a' + i / 4 % 5));
    for (const std::string& text :
         {part, part + "/" + std::to_string(i), part.substr(0, 1 + i % 7)}) {
      paths.push_back(text);
      texts.push_back(text);
    }
  }
  SourcePaths::Cursor cursor(paths);
  for (std::size_t from = 0; from <= texts.size(); ++from) {
    const std::size_t inRun = from % SourcePaths::kRestartEvery;
    if (inRun > 1 && inRun + 1 < SourcePaths::kRestartEvery &&
        from != texts.size()) {
      continue;  // from each restart point, the paths beside it, the end
    }
    for (std::size_t to = 0; to <= texts.size(); ++to) {
      cursor.Seek(from);
      cursor.Seek(to);
      if (to < texts.size()) {
        ASSERT_EQ(cursor.Next().text, texts[to]) << "from " << from;
      }
    }
  }
}

TEST(VisitTest, NotesTheFileTypeEachPathWasListedWith) {
  ScratchDir dir;
  dir.Write("a/file.md", "x");
  ASSERT_EQ(::symlink("file.md", (dir / "a/link.md").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "a/pipe").c_str(), 0644), 0);
  SourcePaths paths;
  std::optional<Error> failure;
  Walk(dir.Path(), visit(paths, failure));
  ASSERT_FALSE(failure.has_value());
  ASSERT_EQ(paths, (SourcePaths{dir / "a/file.md", dir / "a/link.md",
                                dir / "a/pipe"}));
  EXPECT_EQ(paths.ListedType(0), DT_REG);
  EXPECT_EQ(paths.ListedType(1), DT_LNK);
  EXPECT_EQ(paths.ListedType(2), DT_FIFO);
}

TEST(VisitTest, StopsAtTheFirstFailure) {
  SourcePaths paths;
  std::optional<Error> failure;
  const WalkCallback callback = visit(paths, failure);
  struct stat file {};
  file.st_mode = S_IFREG;
  struct stat directory {};
  directory.st_mode = S_IFDIR;
  EXPECT_TRUE(callback("a", &directory, nullptr));
  EXPECT_TRUE(callback("a/b.md", &file, nullptr));
  const Error denied{"open a/c: Permission denied"};
  EXPECT_FALSE(callback("a/c", &directory, &denied));
  EXPECT_EQ(paths, SourcePaths{"a/b.md"});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, "open a/c: Permission denied");
}

}  // namespace
}  // namespace driver
