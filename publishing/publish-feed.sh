#!/usr/bin/env bash
# Builds pelmora-rss for one publication and writes its feed into the site's
# output directory, keeping the program's messages as a log.
#
#   publish-feed.sh [--strict] POSTS OUTPUT
#   publish-feed.sh [--strict] [--limit N] --from GENERATOR SITE OUTPUT
#
# POSTS is the folder that holds the posts and nothing else: every file
# below it becomes an item of the feed, images and scripts included.
# With --from, GENERATOR (hugo, jekyll or eleventy) lists the posts the site
# at SITE publishes, and stage-site.py writes them as documents the program
# reads into a private folder, which is then the one scanned: the N newest
# with --limit, all by default. The five settings come from the site's
# configuration unless given below.
# OUTPUT is the directory the site is served from; the feed is written
# there as pelmora.xml, by the program itself, so that it replaces the
# previous feed in one step and a failed run leaves that one as it was.
#
# With --strict the program first writes the feed in a private folder,
# where check-feed.py looks at it; only a feed that passes is written into
# OUTPUT (by a second run on the same posts), otherwise the step fails.
#
# Environment:
#   PELMORA_BASE_URL, PELMORA_CHANNEL_TITLE, PELMORA_CHANNEL_DESCRIPTION,
#   PELMORA_AUTHOR_NAME, PELMORA_AUTHOR_EMAIL
#                      the publication's build settings (all five required
#                      with POSTS; the author name may be empty)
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
# Exit status: 0 when the feed was written (without --strict, the documents
# that went wrong are listed in the log), 1 when it was not (the previous
# feed is intact), 2 for a wrong call, a failed build or a site that cannot
# be staged.
set -euo pipefail

usage() {
  echo "usage: publish-feed.sh [--strict] POSTS OUTPUT" >&2
  echo "       publish-feed.sh [--strict] [--limit N] --from hugo|jekyll|eleventy SITE OUTPUT" >&2
  exit 2
}
strict= generator= limit=()
while [ $# -gt 0 ]; do
  case $1 in
    --strict) strict=1; shift ;;
    --limit) [[ ${2:-} =~ ^[0-9]+$ ]] || usage; limit=(--limit "$2"); shift 2 ;;
    --from) [[ ${2:-} =~ ^(hugo|jekyll|eleventy)$ ]] || usage; generator=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
[ -z "$generator" ] && [ ${#limit[@]} -gt 0 ] && usage
[ -n "${FEED_TZ:-}" ] || { echo "publish-feed: set FEED_TZ to the publication's time zone" >&2; exit 2; }

here=$(dirname "$(realpath "$0")")
log=$(realpath -m "${FEED_LOG:-pelmora-rss.log}")
posts=$(realpath -m "$1")
output=$(realpath -m "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/publish-feed.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$output"

# The site's posts, staged by what its generator publishes; the settings the
# staging read from the site's configuration, unless the environment gave
# them, then build the program.
if [ -n "$generator" ]; then
  echo "publish-feed: staging the posts of the $generator site $posts"
  FEED_TZ=$FEED_TZ python3 "$here/stage-site.py" "${limit[@]}" "$generator" "$posts" "$work/stage" ||
    { echo "publish-feed: the site could not be staged" >&2; exit 2; }
  while IFS= read -r -d '' setting; do
    export "${setting%%=*}=${setting#*=}"
  done <"$work/stage/settings"
  posts=$work/stage/posts
fi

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

# The program writes ./pelmora.xml, so it runs in the directory the feed is
# for; its messages (standard output) and a walk failure (standard error)
# go to the job's log and are kept in the file.
run_program() {
  (cd "$1" && TZ=$FEED_TZ "$program" -root "$posts") >"$log" 2>&1
}

if [ -n "$strict" ]; then
  mkdir "$work/check"
  echo "publish-feed: $program -root $posts, checked in a private folder, TZ=$FEED_TZ"
  status=0
  run_program "$work/check" || status=$?
  cat "$log"
  if [ "$status" -ne 0 ]; then
    echo "publish-feed: pelmora-rss ended with status $status; the previous feed is intact" >&2
    exit 1
  fi
  # feedparser is Debian's python3-feedparser, for Debian's own python3.
  python=python3
  [ -x /usr/bin/python3 ] && python=/usr/bin/python3
  if ! "$python" "$here/check-feed.py" "$work/check/pelmora.xml" "$log" >&2; then
    echo "publish-feed: --strict: the feed was not published; the previous one is intact" >&2
    exit 1
  fi
fi

echo "publish-feed: $program -root $posts, in $output, TZ=$FEED_TZ"
status=0
run_program "$output" || status=$?
cat "$log"
case $status in
  0) echo "publish-feed: the feed was written: $output/pelmora.xml" \
       "($(grep -c '^    <item>$' "$output/pelmora.xml") items)" ;;
  1) echo "publish-feed: the feed was not written; the previous one is intact" >&2 ;;
  *) echo "publish-feed: pelmora-rss ended with status $status" >&2 ;;
esac
exit "$status"
