// Splitting a document into its YAML front matter and its body.
#pragma once

#include <optional>
#include <string_view>

namespace frontmatter {

// A document cut in two. Both views point into the text given to NewMD.
// `meta` is absent when the document has no front matter.
struct MD {
  std::optional<std::string_view> meta;
  std::string_view body;
};

// Cuts `src` at the first two occurrences of "---" when it begins with one:
// `meta` is what lies between them and `body` everything after the second.
// A text that does not begin with "---", or that holds no second occurrence,
// has no front matter and is all body. Never fails.
MD NewMD(std::string_view src);

}  // namespace frontmatter
