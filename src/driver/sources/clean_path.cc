/*
 * Cleans a path in one pass from left to right, cutting elements off the end of the output when ..
 * takes them back.
 */
#include "driver/sources/clean_path.h"

namespace driver {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  // Where ".." can no longer remove an element.
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  auto endsElement = [&](std::size_t i) { return i == n || path[i] == '/'; };
  while (r < n) {
    if (path[r] == '/' || (path[r] == '.' && endsElement(r + 1))) {
      ++r;  // a separator, or a "." element: nothing to keep
    } else if (path[r] == '.' && path[r + 1] == '.' && endsElement(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        // For a/b/.. the output is a/b: w steps from 2 back to the slash at 1, leaving a.
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        // A kept .. must not be removed by a later one: a/../../b gives ../b.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
        out.push_back('/');
      }
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  // Reached with a/.., for example.
  if (out.empty()) return ".";
  return out;
}

}  // namespace driver
