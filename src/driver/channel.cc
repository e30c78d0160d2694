/*
 * Builds the feed's channel from the settings and the clock, then starts the document with it.
 * GenerateRss takes its channel from PublicationChannel, which asks NowInLocalZone for the date;
 * an Error from the clock passes up through both before a stream is created.
 */
#include "driver/channel.h"

#include <ctime>
#include <utility>

#include "settings.h"

namespace driver {

namespace {

// The current time in the process's local zone.
std::expected<feed::Time, Error> NowInLocalZone() {
  std::timespec now{};
  // timespec_get returns the base it was given on success and 0 on failure.
  if (std::timespec_get(&now, TIME_UTC) != TIME_UTC) {
    return std::unexpected(Error{"cannot read the current time"});
  }
  // localtime_r need not look at TZ again; tzset makes it.
  ::tzset();
  std::tm local{};
  if (::localtime_r(&now.tv_sec, &local) == nullptr) {
    return std::unexpected(
        Error{"cannot convert the current time to local time"});
  }
  // The seconds stay in UTC, and the zone travels beside them as seconds east of it, 28800 for
  // +0800.
  return feed::Time{static_cast<std::int64_t>(now.tv_sec),
                    static_cast<std::int32_t>(now.tv_nsec),
                    static_cast<std::int32_t>(local.tm_gmtoff)};
}

}  // namespace

std::expected<feed::RssDocumentStream, Error> GenerateRss(
    feed::PieceDestination& destination) {
  const auto channel = PublicationChannel();
  if (!channel) return std::unexpected(channel.error());
  feed::RssDocumentStream stream(destination);
  stream.Head(*channel);
  return stream;
}

std::expected<feed::FeedChannel, Error> PublicationChannel() {
  const auto now = NowInLocalZone();
  if (!now) return std::unexpected(now.error());

  feed::FeedChannel channel;
  channel.Title = ChannelTitle;
  channel.Link.reserve(BaseUrl.size() + ChannelPath.size());
  channel.Link.append(BaseUrl);
  channel.Link.append(ChannelPath);
  channel.Description = ChannelDescription;
  channel.Author =
      feed::FeedAuthor{std::string(AuthorName), std::string(AuthorEmail)};
  channel.Created = *now;
  return channel;
}

}  // namespace driver
