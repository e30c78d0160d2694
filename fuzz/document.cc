// Arbitrary bytes as the content of one source file: the per-document step
// must make exactly one entry, and the one-item feed a run renders from it
// must be well-formed XML in valid UTF-8 that reads back as the entry's
// texts.
#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "driver/pipeline.h"
#include "feed_reader.h"
#include "reference_text.h"
#include "require.h"

using fuzzing::ReadableXmlText;
using fuzzing::Require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  feed::EntryList entries;
  std::ostringstream messages;
  metadata::Scratch scratch;
  driver::HandleDocument(bytes, entries, messages, scratch);
  Require(entries.entries.size() == 1, "one entry per document");
  // Copied, to be compared with what the feed reads back.
  const feed::FeedEntry& first = entries.entries.front();
  struct {
    std::string Title, Link, Description;
    bool dated;
  } const entry{std::string(first.Title), std::string(first.Link),
                std::string(first.Description), first.Created.has_value()};

  // The step keeps nothing from one document to the next: the same bytes
  // give the same entry and the same messages again.
  feed::EntryList again;
  std::ostringstream againMessages;
  driver::HandleDocument(bytes, again, againMessages, scratch);
  Require(again.entries.size() == 1 && again.entries[0].Title == entry.Title &&
              again.entries[0].Link == entry.Link &&
              again.entries[0].Description == entry.Description &&
              again.entries[0].Created.has_value() == entry.dated &&
              againMessages.str() == messages.str(),
          "the same document gives the same entry and messages");

  // The feed as a run renders it: the document through the pipeline, its
  // entry into the feed begun for the run.
  feed::TextDestination rendered;
  std::ostringstream runMessages;
  driver::DocumentPipeline pipeline(rendered);
  pipeline.Add(bytes, runMessages);
  Require(pipeline.End(runMessages), "the feed is rendered");
  Require(runMessages.str() == messages.str(),
          "the run reports what the step reports");
  const std::string& text = rendered.text;
  Require(fuzzing::IsValidUtf8(text), "the feed is valid UTF-8");
  const auto feed = fuzzing::ReadFeedText(text);
  if (!feed) fuzzing::Fail(feed.error());
  Require(feed->items.size() == 1, "one item");
  const fuzzing::ReadItem& item = feed->items.front();
  Require(item.title == ReadableXmlText(entry.Title), "item title");
  Require(item.link == ReadableXmlText(entry.Link), "item link");
  Require(item.description == ReadableXmlText(entry.Description),
          "item description");
  Require(item.pubDate.has_value() == entry.dated,
          "a pubDate exactly when the date was read");
  return 0;
}
