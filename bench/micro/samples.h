// Inputs shared by the micro-benchmarks, shaped like the generated trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed.h"

namespace bench {

// A typical front matter: Chinese title and description, the fixed date
// layout, block sequences of tags and categories; about 320 bytes.
inline constexpr std::string_view kFrontMatter =
    "\n"
    "title: 深入理解缓存与索引：性能优化实践\n"
    "date: 2023-11-11 12:54:28\n"
    "permalink: /pages/3f2a1b/\n"
    "description: "
    "本文记录了缓存的基本用法和常见坑。我们对比了索引和查询在真实项"
    "目中的表现。\n"
    "tags:\n"
    "  - 缓存\n"
    "  - performance\n"
    "  - 数据库\n"
    "categories:\n"
    "  - backend\n"
    "  - 读书笔记\n";

// The same fields written with quotes, escapes and flow lists, the shapes
// that need the full YAML reader.
inline constexpr std::string_view kQuotedFrontMatter =
    "\n"
    "title: \"Tom & Jerry: the \\\"cache\\\" <edition>\"\n"
    "date: '2023-11-11 12:54:28'\n"
    "permalink: /pages/3f2a1b/\n"
    "description: 'It''s not the index, it''s the query. 我们对比了索引和查询"
    "在真实项目中的表现。'\n"
    "tags: [缓存, performance, 数据库]\n"
    "categories: [backend, 读书笔记]\n"
    "author:\n"
    "  name: 编辑部\n"
    "  link: https://example.org/about/\n";

// A whole document of about 5 KB: front matter, then a Markdown body with
// code blocks and horizontal rules.
inline std::string Document() {
  std::string text = "---";
  text += kFrontMatter;
  text += "---\n\n";
  const std::string_view paragraph =
      "We measure the index before and after the change. 通过调整缓存，"
      "查询的耗时下降了一半。The examples use a tiny parser that fits on one "
      "screen.\n\n"
      "```cpp\nint Sum(const std::vector<int>& v) {\n  int sum = 0;\n"
      "  for (int x : v) sum += x;\n  return sum;\n}\n```\n\n---\n\n";
  while (text.size() < 5000) text += paragraph;
  return text;
}

// A point in time shown eight hours east of UTC.
inline feed::Time Shanghai(std::int64_t unix_seconds) {
  feed::Time time;
  time.UnixSeconds = unix_seconds;
  time.UtcOffset = 8 * 3600;
  return time;
}

// `count` feed entries with titles and descriptions that need escaping now
// and then, each with a time, as a run over a large tree makes them.
inline feed::EntryList Entries(int count) {
  const std::string_view titles[] = {
      "深入理解缓存与索引的实践总结",
      "Notes on the parser and the lexer",
      "Tom & Jerry: <template> vs \"slot\" in Vue's world",
      "关于内存和延迟的思考",
  };
  const std::string_view descriptions[] = {
      "本文记录了缓存的基本用法和常见坑。我们对比了索引和查询在真实项目中的"
      "表现。",
      "A small change to the buffer made the stream twice as fast. Here is "
      "what we learned while moving the cache to a new cluster.",
      "Why a < b && b > c, and what it means for the 'router'.",
  };
  feed::EntryList entries;
  entries.entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    feed::FeedEntry entry;
    entry.Title = entries.texts.Add(titles[i % 4]);
    entry.Link = entries.texts.Add("https://example.org/pages/",
                                   std::to_string(100000 + i) + "/");
    entry.Description = entries.texts.Add(descriptions[i % 3]);
    entry.Created = Shanghai(1699678468 + 3600LL * i);
    entries.entries.push_back(entry);
  }
  return entries;
}

}  // namespace bench
