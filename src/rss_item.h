// The metadata of one source document, as its front matter gives it.
#pragma once

#include <string>

// Fields are matched to front-matter keys by the lower-case names "title",
// "permalink", "description" and "date", ignoring case. All start empty.
struct RssItem {
  std::string Title;
  std::string Permalink;
  std::string Description;
  std::string Date;
};
