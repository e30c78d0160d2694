// Reads a rendered document back with libxml2, a real XML parser.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "feed/rss_document.h"

namespace feed {
namespace {

// Renders a channel full of awkward text, parses the result with libxml2 and compares the tree
// with what went in. The helpers turn libxml2's nodes and strings into standard containers, so
// that names and contents compare directly. The test descends from the root to the channel and on
// to both items, checking each list of child names before indexing into it. The parsed tree must
// outlive every node pointer, so a guard holds it until the test returns, early or not.
struct DocGuard {
  xmlDocPtr doc;
  // Also runs after a failed parse, as xmlFreeDoc accepts null.
  ~DocGuard() { xmlFreeDoc(doc); }
};

std::string Name(const xmlNode* node) {
  // For a declared prefix this is the local name alone; libxml2 keeps the namespace in node->ns.
  return reinterpret_cast<const char*>(node->name);
}

std::string Content(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  // The caller owns what xmlNodeGetContent returns, so it is freed once copied into `text`.
  xmlFree(content);
  return text;
}

std::vector<const xmlNode*> Elements(const xmlNode* parent) {
  std::vector<const xmlNode*> elements;
  for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
    // Whitespace between tags parses as text nodes, which would otherwise shift the indexes used
    // below.
    if (n->type == XML_ELEMENT_NODE) elements.push_back(n);
  }
  return elements;
}

std::vector<std::string> Names(const std::vector<const xmlNode*>& nodes) {
  std::vector<std::string> names;
  names.reserve(nodes.size());
  for (const xmlNode* n : nodes) names.push_back(Name(n));
  return names;
}

TEST(RssDocumentXmlTest, EscapedTextsReadBackAsTheSanitizedOriginals) {
  const std::string fffd = "\xEF\xBF\xBD";
  FeedChannel channel;
  // A parser turns a literal CR into LF, so this title reads back equal only if the CR was written
  // as a character reference.
  channel.Title = "Tab\tLF\nCR\r & <tag> \"double\" 'single'";
  channel.Link = "https://pelmora.example.org/pelmora/?a=1&b=<2>";
  channel.Description = "第一段。\n\n\t\t第二段。\n\n\t\t第三段。";
  channel.Author =
      FeedAuthor{"Ed \"the\" <Editor>", "ed&co@pelmora.example.org"};
  channel.Created = Time{1699678468, 0, 28800};
  channel.Entries = {
      FeedEntry{"ctl \x01\x08\x0B\x0C\x1F end", "https://pelmora.example.org/a",
                "bad \xFF\xC0\xAF \xED\xA0\x80 \xE4\xB8 cut; \xEF\xBF\xBE\xEF"
                "\xBF\xBF nonchars; ok 中文 😀 \xC2\x85 \x7F",
                Time{1699678468, 0, 28800}},
      FeedEntry{"", "https://pelmora.example.org", "", std::nullopt},
  };
  const auto rendered = RenderRssDocument(channel);
  ASSERT_TRUE(rendered.has_value()) << rendered.error().message;

  // Without a recovery option, malformed input yields null. The null encoding leaves the parser to
  // find it in the document itself.
  const DocGuard guard{xmlReadMemory(rendered->data(),
                                     static_cast<int>(rendered->size()),
                                     "pelmora.xml", nullptr, XML_PARSE_NONET)};
  ASSERT_NE(guard.doc, nullptr) << "not well-formed:\n" << *rendered;
  ASSERT_NE(guard.doc->encoding, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(guard.doc->encoding), "UTF-8");

  const xmlNode* rss = xmlDocGetRootElement(guard.doc);
  ASSERT_NE(rss, nullptr);
  EXPECT_EQ(Name(rss), "rss");
  xmlChar* version =
      xmlGetProp(rss, reinterpret_cast<const xmlChar*>("version"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(version), "2.0");
  xmlFree(version);
  ASSERT_NE(rss->nsDef, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(rss->nsDef->prefix), "content");
  EXPECT_STREQ(reinterpret_cast<const char*>(rss->nsDef->href),
               "http://purl.org/rss/1.0/modules/content/");
  EXPECT_EQ(rss->nsDef->next, nullptr);
  EXPECT_EQ(rss->properties->next, nullptr);  // version is the only one

  const auto top = Elements(rss);
  ASSERT_EQ(Names(top), std::vector<std::string>{"channel"});
  const auto children = Elements(top[0]);
  ASSERT_EQ(Names(children), (std::vector<std::string>{
                                 "title", "link", "description",
                                 "managingEditor", "pubDate", "item", "item"}));
  EXPECT_EQ(Content(children[0]), channel.Title);
  EXPECT_EQ(Content(children[1]), channel.Link);
  EXPECT_EQ(Content(children[2]), channel.Description);
  EXPECT_EQ(Content(children[3]),
            "ed&co@pelmora.example.org (Ed \"the\" <Editor>)");
  // 1699678468 is 04:54:28 UTC, and the offset of 28800 seconds adds eight hours.
  EXPECT_EQ(Content(children[4]), "Sat, 11 Nov 2023 12:54:28 +0800");

  const auto first = Elements(children[5]);
  ASSERT_EQ(Names(first), (std::vector<std::string>{"title", "link",
                                                    "description", "pubDate"}));
  EXPECT_EQ(Content(first[0]),
            "ctl " + fffd + fffd + fffd + fffd + fffd + " end");
  EXPECT_EQ(Content(first[1]), "https://pelmora.example.org/a");
  // Malformed UTF-8 costs one U+FFFD a byte: three for FF C0 AF, three for the encoded surrogate
  // ED A0 80, two for the cut-off E4 B8. U+FFFE and U+FFFF are well-formed but barred from XML, so
  // each gives one for its three bytes. U+0085 and U+007F are allowed and stay.
  EXPECT_EQ(Content(first[2]), "bad " + fffd + fffd + fffd + " " + fffd + fffd +
                                   fffd + " " + fffd + fffd + " cut; " + fffd +
                                   fffd + " nonchars; ok 中文 😀 \xC2\x85 \x7F");
  EXPECT_EQ(Content(first[3]), "Sat, 11 Nov 2023 12:54:28 +0800");

  const auto second = Elements(children[6]);
  // An entry without a time gets no pubDate, while empty texts keep their elements.
  ASSERT_EQ(Names(second),
            (std::vector<std::string>{"title", "link", "description"}));
  EXPECT_EQ(Content(second[0]), "");
  EXPECT_EQ(Content(second[1]), "https://pelmora.example.org");
  EXPECT_EQ(Content(second[2]), "");
}

}  // namespace
}  // namespace feed
