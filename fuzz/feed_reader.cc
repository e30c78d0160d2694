/*
 * Parses feed text with libxml2 and copies it into plain strings, accepting just one fixed shape:
 * an rss root holding one channel, five text elements in a set order, then items. ReadFeedText
 * drives the work: Elements lists a node's children, and ReadTexts walks that list by index,
 * taking each string through TextOf. The first mismatch ends the reading and travels up as a
 * message in std::expected. Nodes and name views borrow from the parsed document, so every text is
 * copied out before that document is freed.
 */
#include "feed_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace fuzzing {
namespace {

using Unexpected = std::unexpected<std::string>;

std::string_view NameOf(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

// Tabs and carriage returns do not count as blank, and neither does a CDATA section, whose node
// type differs.
bool IsBlank(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = node->content; c != nullptr && *c != 0; ++c) {
    if (*c != ' ' && *c != '\n') return false;
  }
  return true;
}

// The element children of `parent`; anything else but blank text is wrong.
std::expected<std::vector<const xmlNode*>, std::string> Elements(
    const xmlNode* parent) {
  std::vector<const xmlNode*> elements;
  for (const xmlNode* child = parent->children; child != nullptr;
       child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      elements.push_back(child);
    } else if (!IsBlank(child)) {
      return Unexpected("stray content in <" + std::string(NameOf(parent)) +
                        ">");
    }
  }
  return elements;
}

// The text of an element that may hold text only.
std::expected<std::string, std::string> TextOf(const xmlNode* element) {
  // An element without children gives an empty string, not an error.
  std::string text;
  for (const xmlNode* child = element->children; child != nullptr;
       child = child->next) {
    if (child->type != XML_TEXT_NODE) {
      return Unexpected("<" + std::string(NameOf(element)) +
                        "> holds more than text");
    }
    text.append(reinterpret_cast<const char*>(child->content));
  }
  return text;
}

// Reads the elements from `elements[at]` on, which must be named `names`
// in order, into `texts`; returns the index after the last one.
std::expected<std::size_t, std::string> ReadTexts(
    const std::vector<const xmlNode*>& elements, std::size_t at,
    const std::vector<std::string_view>& names,
    const std::vector<std::optional<std::string>*>& texts) {
  // The bounds test comes before the indexing, so a list that ends early is reported as a missing
  // element. `names` and `texts` must have the same length.
  for (std::size_t i = 0; i < names.size(); ++i, ++at) {
    if (at == elements.size() || NameOf(elements[at]) != names[i]) {
      return Unexpected("expected <" + std::string(names[i]) + ">");
    }
    auto text = TextOf(elements[at]);
    if (!text) return Unexpected(text.error());
    *texts[i] = std::move(*text);
  }
  return at;
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

std::expected<ReadFeed, std::string> ReadFeedText(std::string_view text) {
  // libxml2 keeps its last error between calls; clearing it ties the message read below to this
  // parse.
  xmlResetLastError();
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(
      text.data(), static_cast<int>(text.size()), "feed.xml", nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
          XML_PARSE_HUGE));
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    return Unexpected(
        std::string("not well-formed: ") +
        (error != nullptr && error->message != nullptr ? error->message : "?"));
  }
  const xmlNode* rss = xmlDocGetRootElement(doc.get());
  if (rss == nullptr || NameOf(rss) != "rss") return Unexpected("no <rss>");
  auto top = Elements(rss);
  if (!top) return Unexpected(top.error());
  if (top->size() != 1 || NameOf(top->front()) != "channel") {
    return Unexpected("<rss> must hold one <channel>");
  }
  auto children = Elements(top->front());
  if (!children) return Unexpected(children.error());

  std::optional<std::string> title, link, description, editor, pubDate;
  auto at =
      ReadTexts(*children, 0,
                {"title", "link", "description", "managingEditor", "pubDate"},
                {&title, &link, &description, &editor, &pubDate});
  if (!at) return Unexpected(at.error());
  // Success above means all five optionals were set, so they can be dereferenced.
  ReadFeed feed{*title, *link, *description, *editor, *pubDate, {}};
  // `*at` is 5 here; a channel with nothing after its pubDate gives an empty item list.
  for (std::size_t i = *at; i < children->size(); ++i) {
    const xmlNode* item = (*children)[i];
    if (NameOf(item) != "item") return Unexpected("expected <item>");
    auto fields = Elements(item);
    if (!fields) return Unexpected(fields.error());
    std::optional<std::string> itemTitle, itemLink, itemDescription;
    std::optional<std::string> itemDate;
    auto end = ReadTexts(*fields, 0, {"title", "link", "description"},
                         {&itemTitle, &itemLink, &itemDescription});
    if (!end) return Unexpected(end.error());
    // An item's pubDate may be absent. With three fields `*end` stays 3 and the date stays unset;
    // with four it becomes 4; a fifth leaves 4 != 5 and is refused below.
    if (*end < fields->size()) {
      auto last = ReadTexts(*fields, *end, {"pubDate"}, {&itemDate});
      if (!last) return Unexpected(last.error());
      end = last;
    }
    if (*end != fields->size()) return Unexpected("extra element in <item>");
    feed.items.push_back(
        {*itemTitle, *itemLink, *itemDescription, std::move(itemDate)});
  }
  return feed;
}

}  // namespace fuzzing
