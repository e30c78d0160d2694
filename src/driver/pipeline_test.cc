/*
 * Checks the per-document step and the pipeline around it by feeding them literal documents.
 * Handle runs one document with a fresh scratch and list and returns the messages with the entry,
 * which the first two tests compare in full. The other two keep one list or one pipeline across
 * several documents, to show that order is kept and that nothing carries over. Dates with no
 * offset depend on the time zone, so tests that check a date's value set the zone first.
 */
#include "driver/pipeline.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings.h"
#include "support/scoped_tz.h"

namespace driver {
namespace {

using testing_support::ScopedTz;

struct Handled {
  std::string messages;
  feed::EntryList entries;  // keeps the entry's texts
  feed::FeedEntry entry;
};

Handled Handle(std::string_view bytes) {
  std::ostringstream out;
  Handled handled;
  metadata::Scratch scratch;
  HandleDocument(bytes, handled.entries, out, scratch);
  // Not an ASSERT, which needs a function returning void; the run goes on after a failure, hence
  // the check for an empty list before the first entry is read.
  EXPECT_EQ(handled.entries.entries.size(), 1u);
  handled.messages = out.str();
  if (!handled.entries.entries.empty()) {
    handled.entry = handled.entries.entries[0];
  }
  return handled;
}

// An empty permalink gives the base URL alone, which is the link expected of a document without
// one.
std::string Link(std::string_view permalink) {
  return std::string(BaseUrl) + std::string(permalink);
}

TEST(HandleDocumentTest, AWellFormedDocumentGivesItsEntryAndNoMessage) {
  const ScopedTz zone("Asia/Shanghai");
  // The later "---" belongs to the body and must not disturb the front matter closed before it.
  const Handled got = Handle(
      "---\ntitle: 第 5 期\npermalink: /pages/abc/\ndescription: A & B\n"
      "date: 2023-11-11 12:54:28\ntags: [a, b]\n---\nbody\n---\nmore\n");
  EXPECT_EQ(got.messages, "");
  EXPECT_EQ(got.entry.Title, "第 5 期");
  EXPECT_EQ(got.entry.Link, Link("/pages/abc/"));
  EXPECT_EQ(got.entry.Description, "A & B");
  ASSERT_TRUE(got.entry.Created.has_value());
  // 12:54:28 at eight hours ahead of UTC is 04:54:28 UTC on the same day.
  EXPECT_EQ(got.entry.Created->UnixSeconds, 1699678468);
  EXPECT_EQ(got.entry.Created->UtcOffset, 8 * 3600);
}

TEST(HandleDocumentTest, EachStageReportsInItsOwnWordsAndInOrder) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::string messages;
    std::string title;
    std::string link;
    bool dated;
  };
  // The message for an item whose date is empty, shared by the cases in which no date is decoded.
  const std::string noDate =
      "time generate failed: cannot read date \"\": the year is missing\n";
  // A failure costs only what it touches: a title of the wrong type is left empty while the link
  // and date beside it survive, but YAML that cannot be parsed loses every field. Where two fields
  // fail, the message lists Description before Title although the document has them the other way
  // round. In the last case a bad key is reported and the title is still decoded, so all three
  // stages speak, in stage order.
  const Case cases[] = {
      {"no front matter", "# Heading\n\ntext\n", noDate, "", Link(""), false},
      {"an image", "\x89PNG\r\n\x1a\n\0\0", noDate, "", Link(""), false},
      {"nothing read", "", noDate, "", Link(""), false},
      {"a day alone", "---\ntitle: T\npermalink: /p/\ndate: 2023-12-31\n---\n",
       "time generate failed: cannot read date \"2023-12-31\": the hour is "
       "missing\n",
       "T", Link("/p/"), false},
      {"a numeric title",
       "---\ntitle: 2023\npermalink: /p/x/\ndate: 2023-11-11 12:54:28\n---\n",
       "meta decode to struct failed: 1 error(s) decoding:\n\n* 'Title' "
       "expected type 'string', got unconvertible type 'int', value: '2023'\n",
       "", Link("/p/x/"), true},
      {"two fields wrong",
       "---\ntitle: yes\ndescription: 1.5\npermalink: /q/\n"
       "date: 2023-11-11 12:54:28\n---\n",
       "meta decode to struct failed: 2 error(s) decoding:\n\n* "
       "'Description' expected type 'string', got unconvertible type "
       "'float64', value: '1.5'\n* 'Title' expected type 'string', got "
       "unconvertible type 'bool', value: 'true'\n",
       "", Link("/q/"), true},
      {"not valid YAML", "---\ntitle: a: b\n---\n",
       "get file meta failed: yaml: line 2: mapping values are not allowed "
       "in this context\n" +
           noDate,
       "", Link(""), false},
      {"a document that is not a mapping", "---\n- a\n- b\n---\n",
       "get file meta failed: yaml: unmarshal errors:\n  line 2: cannot "
       "unmarshal !!seq into the front matter's mapping\n" +
           noDate,
       "", Link(""), false},
      {"every stage fails", "---\n[x]: 1\ntitle: [a]\n---\n",
       "get file meta failed: yaml: unmarshal errors:\n  line 2: cannot "
       "unmarshal !!seq into string\n"
       "meta decode to struct failed: 1 error(s) decoding:\n\n* 'Title' "
       "expected type 'string', got unconvertible type 'sequence', value: "
       "'[a]'\n" +
           noDate,
       "", Link(""), false},
  };
  const ScopedTz zone("Asia/Shanghai");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handled got = Handle(c.bytes);
    // Compares the whole output, so a missing, extra or misplaced message fails the case.
    EXPECT_EQ(got.messages, c.messages);
    EXPECT_EQ(got.entry.Title, c.title);
    EXPECT_EQ(got.entry.Link, c.link);
    EXPECT_EQ(got.entry.Created.has_value(), c.dated);
  }
}

// One scratch serves the documents in turn; nothing of one reaches the next.
TEST(HandleDocumentTest, EntriesKeepTheOrderOfTheDocuments) {
  std::ostringstream out;
  feed::EntryList list;
  metadata::Scratch scratch;
  // The titles are not in alphabetical order, so sorting would show. The empty one follows "a": a
  // title left in the shared scratch would turn up in the third entry.
  for (const char* title : {"c", "a", "", "b"}) {
    const std::string field = *title ? std::string("title: ") + title : "";
    // The bytes are a temporary gone after this call, while the entries are checked after the
    // loop, so their texts must not point into it.
    HandleDocument("---\n" + field + "\ndate: 2023-01-01 00:00:00\n---\n", list,
                   out, scratch);
  }
  const std::vector<feed::FeedEntry>& entries = list.entries;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Title, "c");
  EXPECT_EQ(entries[1].Title, "a");
  EXPECT_EQ(entries[2].Title, "");
  EXPECT_EQ(entries[3].Title, "b");
}

// Each document's entry goes into the feed, which ends with the last.
TEST(DocumentPipelineTest, RendersTheEntries) {
  std::ostringstream out;
  feed::TextDestination feed;
  DocumentPipeline pipeline(feed);
  pipeline.Add("---\ntitle: first\ndate: 2023-11-11 12:54:28\n---\n", out);
  pipeline.Add("---\ndate: 2023-11-11 12:54:28\n---\n", out);
  // The closing tags are written by End, so the text is examined only after it.
  ASSERT_TRUE(pipeline.End(out));
  EXPECT_EQ(out.str(), "");
  const std::string& text = feed.text;
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
  const std::size_t first = text.find("      <title>first</title>");
  EXPECT_NE(first, std::string::npos);
  // Searching from the first title proves the order as well: the empty title must come after it.
  // Six spaces is the depth of an item's children, as the item itself closes at four.
  EXPECT_NE(text.find("      <title></title>", first), std::string::npos);
  EXPECT_TRUE(text.ends_with("    </item>\n  </channel>\n</rss>"));
}

}  // namespace
}  // namespace driver
