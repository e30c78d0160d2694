// pelmora-simple-count <root>: how many documents of a tree the simple reader
// of the front-matter reader takes, and how many it leaves to libyaml.
//
// Every regular file below <root> is read and split as the program splits
// it; only the simple reader runs on the front matter. Prints one line:
//   <accepted> accepted, <declined> declined, <none> without front matter
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "frontmatter/frontmatter.h"
#include "metadata/yaml/simple_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelmora-simple-count <root>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  long accepted = 0;
  long declined = 0;
  long none = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "pelmora-simple-count: %s: %s\n", argv[1],
                 ec.message().c_str());
    return 1;
  }
  std::string bytes;
  metadata::SimpleEvents events;
  for (const fs::recursive_directory_iterator end; it != end;
       it.increment(ec)) {
    if (ec) {
      std::fprintf(stderr, "pelmora-simple-count: %s\n", ec.message().c_str());
      return 1;
    }
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in),
                 std::istreambuf_iterator<char>());
    const frontmatter::MD md = frontmatter::NewMD(bytes);
    // Empty front matter, like none, never reaches a reader.
    if (!md.meta || md.meta->empty()) {
      ++none;
      continue;
    }
    if (metadata::ReadSimpleFrontMatter(*md.meta, events)) {
      ++accepted;
    } else {
      ++declined;
    }
  }
  std::printf("%ld accepted, %ld declined, %ld without front matter\n",
              accepted, declined, none);
  return 0;
}
