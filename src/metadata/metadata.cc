#include "metadata/metadata.h"

namespace metadata {

std::expected<void, Error> DecodeFrontMatter(std::optional<std::string_view>,
                                             Mapping&) {
  return std::unexpected(Error{"front matter decoding is not built yet"});
}

std::expected<void, Error> DecodeRssItem(const Mapping&, RssItem&) {
  return std::unexpected(Error{"front matter decoding is not built yet"});
}

}  // namespace metadata
