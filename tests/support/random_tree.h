// Trees of random shape for the tests that compare walks: wide folders and
// deep ones, names that share long beginnings or hold bytes of 0x80 and
// above, and links to files and to folders among them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class ScratchDir;

// Writes a tree of about `files` files below `top` (relative to `dir`),
// the same for the same `seed`, each file's content `content` of its
// number. Returns the tree's folders (relative to `dir`), in no order.
std::vector<std::string> WriteRandomTree(
    const ScratchDir& dir, const std::string& top, unsigned seed,
    std::size_t files, const std::function<std::string(std::size_t)>& content);

}  // namespace testing_support
