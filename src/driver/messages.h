// The fixed texts the driver prints, and the one function that prints a
// failure.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "error.h"

namespace driver {

inline constexpr std::string_view kOutputFileName = "pelmora.xml";

inline constexpr std::string_view kReadFailed = "read file failed";
inline constexpr std::string_view kWriteFailed =
    "write rss meta to file failed";
inline constexpr std::string_view kFrontMatterFailed = "get file meta failed";
inline constexpr std::string_view kDecodeFailed =
    "meta decode to struct failed";
inline constexpr std::string_view kDateFailed = "time generate failed";
inline constexpr std::string_view kFeedFailed = "get rss err";

// Writes "<what>: <message>" and a line break to `out` in one piece, and
// flushes it so that messages keep the order in which failures are met.
inline void Report(std::ostream& out, std::string_view what, const Error& e) {
  std::string line;
  line.reserve(what.size() + e.message.size() + 3);
  line.append(what).append(": ").append(e.message).push_back('\n');
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

}  // namespace driver
