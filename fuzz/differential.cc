// Differential fuzz target: both readers of front matter on the same bytes.
// Whenever the fast path accepts the input, its mapping (kinds, texts,
// lines), its failures and the RssItem decoded from it must be exactly the
// libyaml reader's, and so must the RssItem of the shortcut that builds no
// mapping, whenever it takes the input; any difference aborts with both
// results printed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "metadata/fast_scanner_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Front matter is a few hundred bytes; long inputs only slow the search.
  if (size > 1 << 16) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace compare = metadata::compare;
  const compare::Outcome fast = compare::ReadFast(text);
  const compare::Outcome shortcut = compare::ReadItemShortcut(text);
  if (!fast.handled && !shortcut.handled) return 0;
  const compare::Outcome slow = compare::ReadLibyaml(text);
  const bool fast_agrees = !fast.handled || fast == slow;
  const bool shortcut_agrees =
      !shortcut.handled ||
      (fast.handled && compare::ShortcutAgrees(shortcut, slow));
  if (fast_agrees && shortcut_agrees) return 0;
  const std::string report =
      "shortcut " + std::string(shortcut.handled ? "took" : "declined") +
      ", item: " + shortcut.item + "\n" + compare::Describe(fast, slow);
  std::fprintf(stderr, "a fast path differs from libyaml on [%.*s]\n%s",
               static_cast<int>(size), text.data(), report.c_str());
  std::abort();
}
