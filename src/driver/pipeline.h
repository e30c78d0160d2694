// The documents of a run on their way into the feed: each document's bytes
// become one entry, rendered into the feed as soon as it is made.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/channel.h"
#include "error.h"
#include "feed/feed.h"
#include "feed/rss_document.h"
#include "metadata/metadata.h"

namespace driver {

// Splits one document, decodes its front matter and date, and appends its
// entry to `entries`. Every stage's failure is reported on `out` in stage
// order, and the entry is made from what the stages produced. `scratch` is
// the run's, reused from one document to the next.
void HandleDocument(std::string_view bytes, feed::EntryList& entries,
                    std::ostream& out, metadata::Scratch& scratch);

// What the pipeline does at its two ends: the program's own steps, or a
// test's (plain functions, which can hold no state of their own).
struct DocumentSteps {
  using PerDocument = void (*)(std::string_view bytes, feed::EntryList& entries,
                               std::ostream& out, metadata::Scratch& scratch);
  using BeginFeed = std::expected<feed::RssDocumentStream, Error> (*)(
      feed::PieceDestination& destination);

  PerDocument perDocument = HandleDocument;
  BeginFeed beginFeed = GenerateRss;
};

// The per-document step with what it reuses from one document to the
// next, its item rendered as text. A run has one for each thread that
// handles documents: nothing in it is shared.
class DocumentRenderer {
 public:
  explicit DocumentRenderer(DocumentSteps steps = {}) : steps_(steps) {}

  // The per-document step for `bytes`, its messages on `out`; the text of
  // its item is appended to `text`.
  void Render(std::string_view bytes, std::ostream& out, std::string& text);
  // The same, its item straight into `feed`.
  void Render(std::string_view bytes, std::ostream& out,
              feed::RssDocumentStream& feed);

 private:
  // The per-document step, then `take` for each entry it made.
  template <class TakeEntry>
  void Step(std::string_view bytes, std::ostream& out, const TakeEntry& take);

  DocumentSteps steps_;
  metadata::Scratch scratch_;  // for every document in turn
  feed::EntryList entries_;    // one document's entry at a time
};

// The feed begun in `destination` before the first document, each
// document's entry rendered into it once made, so that the entries are not
// held until the end, and the feed ended after the last document.
class DocumentPipeline {
 public:
  explicit DocumentPipeline(feed::PieceDestination& destination,
                            DocumentSteps steps = {});

  // The per-document step for the bytes read for one path, its messages on
  // `out`; the entry goes into the feed.
  void Add(std::string_view bytes, std::ostream& out);

  // A document's item as a DocumentRenderer with these steps rendered it,
  // into the feed in its place.
  void AddRendered(std::string_view text);

  const DocumentSteps& Steps() const { return steps_; }

  // Ends the feed. False when it could not be begun, after the failure is
  // reported on `out` as the end of the run reports it: then the feed is
  // not complete and must not be written.
  [[nodiscard]] bool End(std::ostream& out);

 private:
  DocumentSteps steps_;
  DocumentRenderer renderer_;
  std::string text_;  // one document's item, when there is no feed
  std::expected<feed::RssDocumentStream, Error> feed_;
};

}  // namespace driver
