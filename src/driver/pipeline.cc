/*
 * Turns each document's bytes into a feed entry and renders that entry before the next document is
 * taken. HandleDocument runs the stages and appends to a list; Step calls it, or a test's function
 * in its place, hands the entries to a callback and empties the list. The pipeline holds either a
 * feed or the error from beginning one, and with an error still runs the documents given to Add
 * for their messages, until End reports it.
 */
#include "driver/pipeline.h"

#include <utility>

#include "driver/messages.h"
#include "feed/item_date.h"
#include "frontmatter/frontmatter.h"
#include "metadata/metadata.h"
#include "rss_item.h"

namespace driver {

void HandleDocument(std::string_view bytes, feed::EntryList& entries,
                    std::ostream& out, metadata::Scratch& scratch) {
  const frontmatter::MD md = frontmatter::NewMD(bytes);

  // The item's texts are copied into the entry list at the end: the
  // scratch's item, emptied for each document, serves them all and spares
  // its texts' allocations for every document.
  const metadata::ItemDecoding decoding =
      metadata::DecodeItem(md.meta, scratch);
  const RssItem& item = scratch.item;
  if (decoding.frontMatter) {
    Report(out, kFrontMatterFailed, *decoding.frontMatter);
  }
  if (decoding.fields) Report(out, kDecodeFailed, *decoding.fields);
  std::optional<feed::Time> date;
  if (auto parsed = feed::ParseItemDate(item.Date, entries.zone)) {
    date = *parsed;
  } else {
    Report(out, kDateFailed, parsed.error());
  }
  // No stage returns early, so even empty bytes give one entry: its texts are what the decoding
  // left in the item, its date unset if unreadable.
  entries.entries.push_back(feed::MakeFeedEntry(item, date, entries.texts));
}

template <class TakeEntry>
void DocumentRenderer::Step(std::string_view bytes, std::ostream& out,
                            const TakeEntry& take) {
  steps_.perDocument(bytes, entries_, out, scratch_);
  for (const feed::FeedEntry& entry : entries_.entries) take(entry);
  // The entries' texts are kept in the list's text store, so both are emptied together, and only
  // after take has used them.
  entries_.entries.clear();
  entries_.texts.Clear();
}

void DocumentRenderer::Render(std::string_view bytes, std::ostream& out,
                              std::string& text) {
  Step(bytes, out, [&](const feed::FeedEntry& entry) {
    feed::AppendItemText(text, entry);
  });
}

void DocumentRenderer::Render(std::string_view bytes, std::ostream& out,
                              feed::RssDocumentStream& feed) {
  Step(bytes, out, [&](const feed::FeedEntry& entry) { feed.Item(entry); });
}

DocumentPipeline::DocumentPipeline(feed::PieceDestination& destination,
                                   DocumentSteps steps)
    : steps_(steps), renderer_(steps), feed_(steps.beginFeed(destination)) {}

void DocumentPipeline::Add(std::string_view bytes, std::ostream& out) {
  // Rendered in place: no copy of the item's text on its way.
  if (feed_) return renderer_.Render(bytes, out, *feed_);
  // Without a feed the item is rendered only to be dropped; clearing first stops earlier
  // documents' items from piling up.
  text_.clear();
  renderer_.Render(bytes, out, text_);
}

void DocumentPipeline::AddRendered(std::string_view text) {
  if (feed_) feed_->RenderedItem(text);
}

bool DocumentPipeline::End(std::ostream& out) {
  if (!feed_) {
    Report(out, kFeedFailed, feed_.error());
    return false;
  }
  feed_->End();
  return true;
}

}  // namespace driver
