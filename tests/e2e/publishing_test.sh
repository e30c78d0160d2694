#!/usr/bin/env bash
# Runs the publishing recipe of publishing/ on the example tree, as the job
# of publishing/feed-job.yml calls it, with the program under test in place
# of the build step.
#
#   publishing_test.sh <source dir> <program>
set -euo pipefail

src=$1 program=$2
job=$src/publishing/feed-job.yml
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The job's variables, its values unquoted, and the step that publishes.
while IFS= read -r line; do
  [[ $line =~ ^\ \ \ \ ([A-Z_]+):\ (.*)$ ]] || continue
  name=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
  [[ $value =~ ^\"(.*)\"$ || $value =~ ^\'(.*)\'$ ]] && value=${BASH_REMATCH[1]}
  export "$name=$value"
done < <(sed -n '/^  variables:$/,/^  [a-z]/p' "$job")
step=$(grep -m1 -E '^    - .*publishing/publish-feed\.sh ' "$job" | sed 's/^    - //')
[[ -n $step ]] || fail "$job has no step that runs publishing/publish-feed.sh"
step=${step//tools\/pelmora-rss\//$src/}
# The example tree draws messages on purpose, which --strict refuses: the
# step runs here without it, to show the log and the feed they leave.
[[ $step == *" --strict "* ]] || fail "the job publishes without --strict: $step"
step=${step/ --strict / }
[[ $FEED_TZ == Asia/Shanghai ]] || fail "the golden files need the job's zone to be Asia/Shanghai, not $FEED_TZ"

# A site whose pages are built: its posts (the example tree) apart from the
# rest of its sources, and the output directory with a previous feed.
site=$tmp/site
mkdir -p "$site/$(dirname "$SITE_POSTS")" "$site/$SITE_OUTPUT" "$site/layouts"
cp -r "$src/examples" "$site/$SITE_POSTS"
echo '<p>a template, no post</p>' >"$site/layouts/page.html"
printf 'previous feed\n' >"$site/$SITE_OUTPUT/pelmora.xml"

# Runs the job's step in the site with the program under test, outside the
# publication's zone, so that only the recipe can set it.
publish() {
  (cd "$site" && TZ=UTC PELMORA_RSS=$program bash -c "$step") >"$tmp/job.out" 2>"$tmp/job.err"
}

# A complete run: the feed in the output directory, the same feed the
# program writes when run there in the zone of the job, its messages kept
# in the log and shown in the job's output.
status=0
publish || status=$?
[[ $status -eq 0 ]] || fail "the job's step ended with $status:"$'\n'"$(cat "$tmp/job.out" "$tmp/job.err")"
mkdir "$tmp/direct"
(cd "$tmp/direct" && TZ=$FEED_TZ "$program" -root "$site/$SITE_POSTS") >/dev/null
channel_date='/^    <pubDate>/d'
diff <(sed "$channel_date" "$tmp/direct/pelmora.xml") <(sed "$channel_date" "$site/$SITE_OUTPUT/pelmora.xml") ||
  fail "the published feed differs from the program's own, run in $FEED_TZ"
[[ ! -e $site/pelmora.xml && ! -e $site/$SITE_POSTS/pelmora.xml ]] || fail "a feed was written outside $SITE_OUTPUT"
cmp "$src/tests/e2e/golden/examples.stdout" "$site/pelmora-rss.log" || fail "the log does not hold the program's messages"
grep -qF "$(head -1 "$site/pelmora-rss.log")" "$tmp/job.out" || fail "the job's output does not show the messages"
grep -q '^publish-feed: the feed was written: ' "$tmp/job.out" || fail "the job's output does not say the feed was written"
for artifact in $(sed -n '/^  artifacts:$/,/^  [a-z]/p' "$job" | sed -n '/^    paths:$/,$s/^      - //p'); do
  [[ -f $site/$artifact ]] || fail "the job keeps $artifact, which the step did not write"
done

# A run that fails (the folder of the posts is gone): status 1, the
# previous feed byte for byte, the failure in the log.
cp "$site/$SITE_OUTPUT/pelmora.xml" "$tmp/previous.xml"
rm -rf "${site:?}/$SITE_POSTS"
status=0
publish || status=$?
[[ $status -eq 1 ]] || fail "with the posts gone the job's step ended with $status"
cmp "$tmp/previous.xml" "$site/$SITE_OUTPUT/pelmora.xml" || fail "a failed run changed the previous feed"
grep -q 'lstat .*: No such file or directory$' "$site/pelmora-rss.log" || fail "the log lacks the walk's failure"
grep -q '^publish-feed: the feed was not written; the previous one is intact$' "$tmp/job.err" ||
  fail "the job's output does not say the feed was not written"
echo "the publishing recipe works on the example tree"
