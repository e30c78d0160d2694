#!/usr/bin/env bash
# Builds pelmora-rss for one publication and writes its feed into the site's
# output directory, keeping the program's messages as a log.
#
#   publish-feed.sh POSTS OUTPUT
#
# POSTS is the folder that holds the posts and nothing else: every file
# below it becomes an item of the feed, images and scripts included.
# OUTPUT is the directory the site is served from; the feed is written
# there as pelmora.xml, by the program itself, so that it replaces the
# previous feed in one step and a failed run leaves that one as it was.
#
# Environment:
#   PELMORA_BASE_URL, PELMORA_CHANNEL_TITLE, PELMORA_CHANNEL_DESCRIPTION,
#   PELMORA_AUTHOR_NAME, PELMORA_AUTHOR_EMAIL
#                      the publication's build settings (all five required;
#                      the author name may be empty)
#   FEED_TZ            the publication's time zone, such as Asia/Shanghai:
#                      the dates of the posts are read in it (required)
#   PELMORA_SOURCE     the pelmora-rss source tree (default: the one this
#                      script belongs to)
#   PELMORA_BUILD_DIR  the build tree, one of its own (default:
#                      build/publishing in the source tree)
#   PELMORA_RSS        a program already built for these settings; the build
#                      step is then skipped
#   FEED_LOG           where the messages are kept (default: pelmora-rss.log
#                      in the current directory)
#
# Exit status: 0 when the feed was written (the documents that went wrong
# are listed in the log), 1 when it was not (the previous feed is intact),
# 2 for a wrong call or a failed build.
set -euo pipefail

usage() { echo "usage: publish-feed.sh POSTS OUTPUT" >&2; exit 2; }
[ $# -eq 2 ] || usage
[ -n "${FEED_TZ:-}" ] || { echo "publish-feed: set FEED_TZ to the publication's time zone" >&2; exit 2; }

log=$(realpath -m "${FEED_LOG:-pelmora-rss.log}")
posts=$(realpath -m "$1")
output=$(realpath -m "$2")
mkdir -p "$output"

program=${PELMORA_RSS:+$(realpath "$PELMORA_RSS")}
if [ -z "$program" ]; then
  source=$(realpath "${PELMORA_SOURCE:-$(dirname "$0")/..}")
  build=$(realpath -m "${PELMORA_BUILD_DIR:-$source/build/publishing}")
  settings=()
  for setting in BASE_URL CHANNEL_TITLE CHANNEL_DESCRIPTION AUTHOR_NAME AUTHOR_EMAIL; do
    name=PELMORA_$setting
    [ -n "${!name+set}" ] || { echo "publish-feed: set $name" >&2; exit 2; }
    settings+=("-D$name=${!name}")
  done
  echo "publish-feed: building pelmora-rss in $build"
  if ! { (cd "$source" && cmake --preset release -B "$build" "${settings[@]}") &&
         cmake --build "$build" --target pelmora-rss; }; then
    echo "publish-feed: the build failed" >&2
    exit 2
  fi
  program=$build/pelmora-rss
fi

# The program writes ./pelmora.xml, so it runs in the output directory; its
# messages (standard output) and a walk failure (standard error) go to the
# job's log and are kept in the file.
echo "publish-feed: $program -root $posts, in $output, TZ=$FEED_TZ"
status=0
(cd "$output" && TZ=$FEED_TZ "$program" -root "$posts") >"$log" 2>&1 || status=$?
cat "$log"
case $status in
  0) echo "publish-feed: the feed was written: $output/pelmora.xml" \
       "($(grep -c '^    <item>$' "$output/pelmora.xml") items)" ;;
  1) echo "publish-feed: the feed was not written; the previous one is intact" >&2 ;;
  *) echo "publish-feed: pelmora-rss ended with status $status" >&2 ;;
esac
exit "$status"
