#!/usr/bin/env bash
# The rooms of driver/ keep their arrows one way: the walk and reading
# (sources/) and the replacement of a file (replace/) include nothing of
# the feed, the metadata, the front matter, the rest of the run, or each
# other, only their own headers and the shared failure values beside
# Error. Usage: room_arrows.sh SOURCE_DIR
set -euo pipefail
src=$1/src
status=0
for room in sources replace; do
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
    case $header in
      driver/$room/*|error.h|system_error.h) ;;
      support/*) [[ $file == *_test.cc ]] || { echo "$file: includes test support $header"; status=1; } ;;
      *) echo "$file: driver/$room/ includes $header"; status=1 ;;
    esac
  done < <(grep -H '^#include "' "$src/driver/$room"/*.h "$src/driver/$room"/*.cc | sed "s|^$src/||")
done
# Nothing but driver/ itself reaches into its rooms, and main.cc the run.
while IFS= read -r line; do
  echo "${line%%:*}: outside driver/ includes ${line#*:}"
  status=1
done < <(grep -rH '^#include "driver/\(sources\|replace\)/' "$src" --include='*.h' --include='*.cc' |
  sed "s|^$src/||" | grep -v '^driver/')
[ $status -eq 0 ] && echo "the rooms of driver/ include only their own headers"
exit $status
