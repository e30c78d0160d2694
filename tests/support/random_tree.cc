/*
 * Grows a tree of folders, files and symbolic links from a seed and returns the folders made, the
 * top one first. All choices draw on one generator, so adding or removing a draw changes
 * everything that follows it.
 */
#include "support/random_tree.h"

#include <unistd.h>

#include <random>
#include <stdexcept>

#include "support/scratch_dir.h"

namespace testing_support {

std::vector<std::string> WriteRandomTree(
    const ScratchDir& dir, const std::string& top, unsigned seed,
    std::size_t files, const std::function<std::string(std::size_t)>& content) {
  std::mt19937 random(seed);
  // Gives 0 to n - 1; `n` must not be 0, as n - 1 would wrap around.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Names that sort near one another and apart only far in, or only by
  // bytes above 0x7f.
  const std::string shared(120, 'n');
  const std::string names[] = {"a",
                               "B",
                               "z.md",
                               shared + "1",
                               shared + "2",
                               shared,
                               "\xc3\xa9t\xc3\xa9",
                               "\xff",
                               "\x80x",
                               ".hidden",
                               "a.md"};
  std::vector<std::string> folders = {top};
  // Names made below end in digits, so none is "none", and a link made before the first file
  // dangles.
  std::string lastFile = dir / (top + "/none");
  dir.MakeDir(top);
  // `files` counts attempts: of 100, about 30 aim at folders, 10 at links and 60 at files, and a
  // path already taken adds nothing.
  for (std::size_t i = 0; i < files; ++i) {
    // Mostly deeper below a recent folder, now and then in a wide one.
    const std::string& parent =
        pick(4) == 0 ? folders[pick(std::min<std::size_t>(folders.size(), 3))]
                     : folders[folders.size() - 1 -
                               pick(std::min<std::size_t>(folders.size(), 8))];
    const std::string name =
        names[pick(std::size(names))] + std::to_string(pick(1000));
    const std::string path = parent + "/" + name;
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
        if (!dir.Exists(path)) {
          dir.MakeDir(path);
          folders.push_back(path);
        }
        break;
      case 3:
        if (dir.Exists(path)) break;
        // A link to ".." leads back above its own folder, so a walk that follows links meets a
        // cycle.
        if (::symlink(pick(2) == 0 ? ".." : lastFile.c_str(),
                      (dir / path).c_str()) != 0) {
          throw std::runtime_error("cannot link " + path);
        }
        break;
      default:
        if (!dir.Exists(path)) {
          dir.Write(path, content(i));
          lastFile = dir / path;
        }
        break;
    }
  }
  return folders;
}

}  // namespace testing_support
