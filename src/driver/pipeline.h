// The steps of a run that turn documents into feed entries and entries into
// the feed.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/frame.h"
#include "feed/feed.h"
#include "metadata/metadata.h"

namespace driver {

// Splits one document, decodes its front matter and date, and appends its
// entry to `entries`. Every stage's failure is reported on `out` in stage
// order, and the entry is made from what the stages produced. `scratch` is
// the run's, reused from one document to the next.
void HandleDocument(std::string_view bytes, feed::EntryList& entries,
                    std::ostream& out, metadata::Scratch& scratch);

// The publication's feed, stamped with the time it is begun, rendered
// entry by entry into `sink`. A failure to begin it is reported at its
// end, where the end-of-run step reports it, and no text is given.
std::unique_ptr<FeedRendering> BeginFeed(PieceSink sink);

// The feed's text for all entries, or nothing after a reported failure.
std::optional<std::string> FinishFeed(feed::EntryList entries,
                                      std::ostream& out);

}  // namespace driver
