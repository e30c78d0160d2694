// Differential fuzz target: both readers of front matter, and both fillers
// of the item, on the same bytes. Whenever the simple reader accepts the
// input, its events must be libyaml's, and the mapping built from them (kinds,
// texts, lines), its failures and the RssItem decoded from it must be
// exactly the libyaml reader's; where the filler from the events takes the
// input, its RssItem must be the one of libyaml's mapping, and where it
// declines, that mapping must give a field error. Any difference aborts with
// both results printed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/item_comparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Front matter is a few hundred bytes; long inputs only slow the search.
  if (size > 1 << 16) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace compare = metadata::compare;
  const std::optional<std::string> events = compare::SimpleEventsOf(text);
  const compare::Outcome filler = compare::FillFromEvents(text);
  if (!events && !filler.handled) return 0;
  const std::string libyamlEvents = compare::LibyamlEventsOf(text);
  const compare::Outcome simple = compare::DecodeSimple(text);
  const compare::Outcome libyaml = compare::DecodeLibyaml(text);
  const bool eventsAgree = events && *events == libyamlEvents;
  const bool treesAgree = simple == libyaml;
  const bool fillersAgree = filler.handled
                                ? compare::FillerAgrees(filler, libyaml)
                                : !libyaml.itemError.empty();
  if (eventsAgree && treesAgree && fillersAgree) return 0;
  const std::string report =
      "simple reader's events:\n" + events.value_or("(declined)\n") +
      "libyaml's events:\n" + libyamlEvents + "filler " +
      std::string(filler.handled ? "took" : "declined") +
      ", item: " + filler.item + "\n" + compare::Describe(simple, libyaml);
  std::fprintf(stderr, "a reader or filler differs from libyaml on [%.*s]\n%s",
               static_cast<int>(size), text.data(), report.c_str());
  std::abort();
}
