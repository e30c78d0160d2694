// Arbitrary bytes through the escaper, alone as element text and as an
// attribute value, and as every text of a rendered feed: after libxml2 has
// parsed the document, each text reads back as the input with the bytes and
// characters that XML cannot carry replaced by U+FFFD.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>

#include "feed/rss_document.h"
#include "feed_reader.h"
#include "reference_text.h"
#include "require.h"

using fuzzing::Require;

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

// The escaped `input` placed as the text and the attribute of one element,
// parsed back.
void CheckEscapedAlone(const std::string& input, const std::string& expected) {
  std::string escaped;
  feed::AppendEscapedText(escaped, input);
  const std::string document = "<t a=\"" + escaped + "\">" + escaped + "</t>";
  const std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(
      document.data(), static_cast<int>(document.size()), "t.xml", "UTF-8",
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  Require(doc != nullptr, "the escaped text is well-formed");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  const std::unique_ptr<xmlChar, XmlFree> text(xmlNodeGetContent(root));
  const std::unique_ptr<xmlChar, XmlFree> attribute(
      xmlGetProp(root, reinterpret_cast<const xmlChar*>("a")));
  Require(
      text != nullptr && reinterpret_cast<const char*>(text.get()) == expected,
      "element text reads back");
  Require(attribute != nullptr &&
              reinterpret_cast<const char*>(attribute.get()) == expected,
          "attribute value reads back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string expected = fuzzing::ReadableXmlText(input);
  CheckEscapedAlone(input, expected);

  feed::FeedChannel channel;
  channel.Title = input;
  channel.Link = input;
  channel.Description = input;
  channel.Author = {input, input};
  channel.Entries.push_back({input, input, input, std::nullopt});

  const auto text = feed::RenderRssDocument(channel);
  Require(text.has_value(), "the feed is rendered");
  Require(fuzzing::IsValidUtf8(*text), "the feed is valid UTF-8");
  const auto feed = fuzzing::ReadFeedText(*text);
  if (!feed) fuzzing::Fail(feed.error());

  Require(feed->title == expected, "channel title");
  Require(feed->link == expected, "channel link");
  Require(feed->description == expected, "channel description");
  Require(feed->managingEditor ==
              fuzzing::ReadableXmlText(
                  input.empty() ? input : input + " (" + input + ")"),
          "managing editor");
  Require(feed->items.size() == 1, "one item");
  Require(feed->items[0].title == expected, "item title");
  Require(feed->items[0].link == expected, "item link");
  Require(feed->items[0].description == expected, "item description");
  return 0;
}
