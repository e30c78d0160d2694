// Differential fuzz target: both readers of front matter on the same bytes.
// Whenever the fast path accepts the input, its mapping (kinds, texts,
// lines), its failures and the RssItem decoded from it must be exactly the
// libyaml reader's; any difference aborts with both results printed.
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
  const metadata::compare::Outcome fast = metadata::compare::ReadFast(text);
  if (!fast.handled) return 0;
  const metadata::compare::Outcome slow = metadata::compare::ReadLibyaml(text);
  if (fast == slow) return 0;
  const std::string report = metadata::compare::Describe(fast, slow);
  std::fprintf(stderr, "the fast path differs from libyaml on [%.*s]\n%s",
               static_cast<int>(size), text.data(), report.c_str());
  std::abort();
}
