#!/usr/bin/env bash
# Checks the manual page, the install tree and the Debian package of pelmora-rss.
#
#   package_test.sh manual  <source dir> <build dir> <version>
#   package_test.sh install <source dir> <build dir> <version>
#   package_test.sh deb     <source dir> <build dir> <version>
#   package_test.sh release <source dir> <build dir> <version>
#   package_test.sh uninstall <source dir> <build dir> <version>
#   package_test.sh roff <source dir> <build dir> <version>
#   package_test.sh archive <source dir> <build dir> <version>
#
# The manual checked is the one this build tree made from man/pelmora-rss.1.in,
# with the build's settings filled in. deb builds the package under umask 077.
# release builds the package three times as the README says, from copies of
# the sources in different directories, under umask 002, 022 and 077: the
# three must be byte for byte the same, lintian-clean and hardened.
# uninstall follows the README's install and uninstall recipes. archive
# builds the static preset's release archive twice, with this build's
# settings, and runs its program in an empty root beside this build's own.
#
# Fails when a tool the check needs is missing: tools/deps installs them.
set -euo pipefail

mode=$1 src=$2 build=$3 version=$4
manual=$build/man/pelmora-rss.1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/deps installs it)"
  done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs a checker that must stay silent: any output is a finding.
silent() {
  local out status=0
  out=$("$@" 2>&1) || status=$?
  [[ $status -eq 0 && -z $out ]] || fail "$* (status $status) reported:"$'\n'"$out"
}

# The value of cache variable $1 of the build tree, as it was given.
cached() {
  grep -m1 "^$1:[A-Z]*=" "$build/CMakeCache.txt" | cut -d= -f2-
}

# Renders a manual page the way man(1) shows it and fails on any troff warning.
renders_cleanly() {
  command -v man >/dev/null || return 0
  local out
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$1" 2>&1 >/dev/null) || fail "man -l $1 failed"
  [[ -z $out ]] || fail "man -l $1 warned:"$'\n'"$out"
}

check_manual() {
  need mandoc groff
  [[ -f $manual ]] || fail "the build tree has no man/pelmora-rss.1"
  silent mandoc -T lint "$manual"
  silent groff -ww -z -Tutf8 -man "$manual"
  renders_cleanly "$manual"

  # The sections, in the order of man-pages(7), this page's own before
  # EXAMPLES and SEE ALSO.
  local sections
  sections=$(grep -E '^\.SH ' "$manual" | sed -E 's/^\.SH "?([^"]*)"?$/\1/' | paste -sd,)
  [[ $sections == "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,DIAGNOSTICS,BUILD SETTINGS,WITH YOUR SITE,EXAMPLES,SEE ALSO" ]] ||
    fail "manual sections, in this order: $sections"

  # Every build setting of the program is documented, the known ones and any added later.
  local setting
  local -a settings=(PELMORA_BASE_URL PELMORA_CHANNEL_TITLE PELMORA_CHANNEL_DESCRIPTION
                     PELMORA_AUTHOR_NAME PELMORA_AUTHOR_EMAIL)
  mapfile -t -O ${#settings[@]} settings < <(
    grep -rhoE --include=CMakeLists.txt 'set\(PELMORA_[A-Z_]+ [^)]*CACHE' "$src/src" |
      grep -oE 'PELMORA_[A-Z_]+' | sort -u)
  for setting in "${settings[@]}"; do
    grep -qE "^\.B $setting\$" "$manual" || fail "manual does not describe $setting"
  done

  # BUILD SETTINGS shows each of this build's values as it was given, on a
  # line wide enough to hold it whole.
  local shown
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=3000 man -l "$manual" 2>/dev/null |
    sed -n '/^BUILD SETTINGS/,/^EXAMPLES/s/^ *Built with: //p')
  local -a values=()
  for setting in PELMORA_BASE_URL PELMORA_CHANNEL_TITLE PELMORA_CHANNEL_DESCRIPTION \
                 PELMORA_AUTHOR_NAME PELMORA_AUTHOR_EMAIL; do
    local value
    value=$(cached "$setting")
    values+=("${value:-(empty)}")
  done
  [[ $shown == "$(printf '%s\n' "${values[@]}")" ]] ||
    fail "BUILD SETTINGS shows"$'\n'"$shown"$'\n'"for this build's"$'\n'"$(printf '%s\n' "${values[@]}")"
}

# The copyright file carries the licence; the changelog is NEWS.md in Debian's
# format, its newest entry the version built.
docs_are_packaged() {
  local doc=$1 version=$2
  [[ -f $doc/copyright ]] || fail "no copyright file in $doc"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "$doc/copyright is not in the machine-readable format"
  grep -qx 'Copyright: 2026 the pelmora-rss authors' "$doc/copyright" || fail "$doc/copyright names no holder"
  local line
  while IFS= read -r line; do
    [[ -z $line ]] && line=.
    grep -qxF -- " $line" "$doc/copyright" || fail "$doc/copyright lacks the licence line '$line'"
  done < <(sed 1,4d "$src/LICENSE")

  [[ -f $doc/changelog.gz ]] || fail "no changelog.gz in $doc"
  gzip -dc "$doc/changelog.gz" >"$tmp/changelog"
  local newest
  newest=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version) || fail "changelog.gz does not parse"
  [[ $newest == "$version" ]] || fail "changelog.gz starts at $newest, the build is $version"
  local versions
  versions=$(dpkg-parsechangelog -l "$tmp/changelog" --all --format rfc822 | grep -oP '^Version: \K.*' | tr '\n' ' ')
  [[ $versions == "$(grep -oP '^## \K[^ ]+' "$src/NEWS.md" | tr '\n' ' ')" ]] ||
    fail "changelog.gz holds versions $versions, NEWS.md others"
}

check_install() {
  need file gzip dpkg-parsechangelog
  local prefix=$tmp/prefix
  (umask 077 && cmake --install "$build" --prefix "$prefix") >/dev/null
  # Under umask 077 too, the directory that is the program's own and its
  # files stay readable by everyone.
  local doc_modes
  doc_modes=$(stat -c %a "$prefix/share/doc/pelmora-rss" "$prefix/share/doc/pelmora-rss"/* | paste -sd' ')
  [[ $doc_modes == "755 644 644" ]] || fail "share/doc/pelmora-rss and its files installed under umask 077: $doc_modes"

  local bin=$prefix/bin/pelmora-rss page=$prefix/share/man/man1/pelmora-rss.1.gz
  [[ -x $bin ]] || fail "no executable bin/pelmora-rss in the install tree"
  [[ $(file -b "$bin") == ELF* ]] || fail "bin/pelmora-rss is not an ELF program: $(file -b "$bin")"
  [[ -f $page ]] || fail "no share/man/man1/pelmora-rss.1.gz in the install tree"
  gzip -dc "$page" | cmp -s - "$manual" || fail "installed manual differs from the build tree's man/pelmora-rss.1"
  renders_cleanly "$page"

  docs_are_packaged "$prefix/share/doc/pelmora-rss" "$version"

  local extra
  extra=$(cd "$prefix" && find . ! -type d | sort |
    { grep -vxF -e ./bin/pelmora-rss -e ./share/man/man1/pelmora-rss.1.gz \
        -e ./share/doc/pelmora-rss/copyright -e ./share/doc/pelmora-rss/changelog.gz || true; })
  [[ -z $extra ]] || fail "unexpected files installed:"$'\n'"$extra"
}

# A small publication: a dated post, a post in a subfolder, a hidden draft and a
# file without front matter, all of which become items.
make_tree() {
  local tree=$1
  mkdir -p "$tree/2023"
  printf -- '---\ntitle: First\npermalink: /pages/first/\ndescription: One\ndate: 2023-11-11 12:54:28\n---\nBody\n' \
    >"$tree/first.md"
  printf -- '---\ntitle: Second\npermalink: /pages/second/\ndate: 2023-12-01 08:00:00\n---\n' \
    >"$tree/2023/second.md"
  printf -- '---\ntitle: Hidden\n---\n' >"$tree/.draft.md"
  printf 'no front matter\n' >"$tree/notes.txt"
}

check_deb() {
  need dpkg-deb file
  local out=$tmp/out
  (umask 077 && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out") >"$tmp/cpack.log" 2>&1 ||
    fail "cpack failed:"$'\n'"$(cat "$tmp/cpack.log")"

  local -a debs=("$out"/pelmora-rss_"$version"_*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one pelmora-rss_${version}_*.deb in $out"
  local deb=${debs[0]}

  [[ $(dpkg-deb -f "$deb" Package) == pelmora-rss ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version: $(dpkg-deb -f "$deb" Version)"
  # The maintainer and the home page are those configured.
  [[ $(dpkg-deb -f "$deb" Maintainer) == "$(cached PELMORA_PACKAGE_MAINTAINER)" ]] ||
    fail "package maintainer: $(dpkg-deb -f "$deb" Maintainer), configured: $(cached PELMORA_PACKAGE_MAINTAINER)"
  [[ $(dpkg-deb -f "$deb" Homepage) == "$(cached PELMORA_PACKAGE_HOMEPAGE)" ]] ||
    fail "package home page: $(dpkg-deb -f "$deb" Homepage), configured: $(cached PELMORA_PACKAGE_HOMEPAGE)"
  # A static program needs no library; any other needs libyaml's.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  if [[ $(cached PELMORA_STATIC) == ON ]]; then
    [[ $depends != *libyaml* ]] || fail "the static program's package depends on libyaml: '$depends'"
  else
    [[ $depends == *libyaml* ]] || fail "Depends does not name libyaml: '$depends'"
  fi

  # The description names the publication: its title, the escapes of line
  # breaks and tabs read as spaces, and its channel's address.
  local description title
  description=$(dpkg-deb -f "$deb" Description)
  title=$(cached PELMORA_CHANNEL_TITLE | sed -e 's/\\\\/\x01/g' -e 's/\\[ntr]/ /g' -e 's/\x01/\\/g')
  [[ $description == *"publication $title,"* && $description == *"$(cached PELMORA_BASE_URL)/pelmora/."* ]] ||
    fail "the package's description does not name the publication:"$'\n'"$description"

  # Built under umask 077, everyone may still read what it installs.
  local modes
  modes=$(dpkg-deb -c "$deb" | awk '{print substr($1, 1, 1) " " $1}' |
    { grep -vxE 'd drwxr-xr-x|- -rw-r--r--|- -rwxr-xr-x' || true; })
  [[ -z $modes ]] || fail "the package built under umask 077 holds other modes:"$'\n'"$(dpkg-deb -c "$deb")"

  local root=$tmp/root
  dpkg-deb -x "$deb" "$root"
  local bin=$root/usr/bin/pelmora-rss
  [[ -x $bin ]] || fail "package has no executable usr/bin/pelmora-rss"
  [[ -f $root/usr/share/man/man1/pelmora-rss.1.gz ]] || fail "package has no usr/share/man/man1/pelmora-rss.1.gz"
  [[ $(file -b "$bin") != *"not stripped"* ]] || fail "packaged binary is not stripped"
  docs_are_packaged "$root/usr/share/doc/pelmora-rss" "$version"
  renders_cleanly "$root/usr/share/man/man1/pelmora-rss.1.gz"

  # Found through PATH, the program names itself pelmora-rss in the usage text.
  local status=0
  PATH=$root/usr/bin:$PATH pelmora-rss -h >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
  [[ $status -eq 0 ]] || fail "pelmora-rss -h exited with $status"
  [[ ! -s $tmp/stdout ]] || fail "pelmora-rss -h wrote to standard output: $(cat "$tmp/stdout")"
  printf 'Usage of pelmora-rss:\n  -root string\n    \t指定要扫描的目录\n' | cmp -s - "$tmp/stderr" ||
    fail "pelmora-rss -h usage text:"$'\n'"$(cat "$tmp/stderr")"

  local tree=$src/examples
  if [[ ! -d $tree ]]; then
    tree=$tmp/tree
    make_tree "$tree"
  fi
  local run=$tmp/run
  mkdir "$run"
  status=0
  (cd "$run" && "$bin" -root "$tree") >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
  [[ $status -eq 0 ]] || fail "pelmora-rss -root $tree exited with $status:"$'\n'"$(cat "$tmp/stderr")"
  [[ -f $run/pelmora.xml ]] || fail "pelmora-rss -root $tree wrote no pelmora.xml"
  [[ $(head -c 5 "$run/pelmora.xml") == '<?xml' ]] || fail "pelmora.xml does not start with <?xml"

  # Every entry of the tree that is not a directory is one item of the feed.
  local files items
  files=$(find "$tree" ! -type d | wc -l)
  items=$(grep -c '^    <item>$' "$run/pelmora.xml" || true)
  [[ $items -eq $files ]] || fail "pelmora.xml holds $items items for $files files"
}

# Copies the sources to $1: without build trees, the benchmarks' generated
# trees and a distribution's debian/ and its build tree.
copy_sources() {
  mkdir -p "$1"
  tar -C "$src" --exclude=./build --exclude=./.git --exclude=./bench/cache --exclude='./obj-*' \
    --exclude=./debian -cf - . |
    tar -C "$1" -xf -
}

# Configures a copy of the sources in $1 with the package preset and builds
# its package, under umask $2.
build_release() {
  local dir=$1 mask=$2
  copy_sources "$dir/src"
  (umask "$mask" && cd "$dir/src" && cmake --preset package -B "$dir/build" &&
    cmake --build "$dir/build" -j 4 --target package) >"$dir/build.log" 2>&1 ||
    fail "the release package under umask $mask failed to build:"$'\n'"$(tail -30 "$dir/build.log")"
}

check_release() {
  need lintian hardening-check dpkg-deb ar
  # One date for every build: the environment's, else that of the last commit.
  if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || stat -c %Y "$src/NEWS.md")
  fi
  export SOURCE_DATE_EPOCH
  build_release "$tmp/one" 002 &
  local first=$!
  build_release "$tmp/third" 077 &
  local third=$!
  local built=0
  build_release "$tmp/second-tree" 022 || built=$?
  wait "$first" || built=$?
  wait "$third" || built=$?
  [[ $built -eq 0 ]] || exit "$built"

  local -a debs=("$tmp"/one/build/pelmora-rss_"$version"_*.deb "$tmp"/second-tree/build/pelmora-rss_"$version"_*.deb
                 "$tmp"/third/build/pelmora-rss_"$version"_*.deb)
  [[ ${#debs[@]} -eq 3 && -f ${debs[0]} && -f ${debs[1]} && -f ${debs[2]} ]] || fail "expected one package from each build"
  local other
  for other in "${debs[1]}" "${debs[2]}"; do
    cmp "${debs[0]}" "$other" ||
      fail "the packages differ:"$'\n'"$(diff <(ar tv "${debs[0]}"; dpkg-deb -c "${debs[0]}") \
                                           <(ar tv "$other"; dpkg-deb -c "$other"))"
  done
  if grep -q 'Invalid escape sequence' "$tmp/one/build.log"; then
    fail "CPack warns of an invalid escape sequence"
  fi

  # lintian says that it runs as root; anything else is a finding.
  local out status=0
  out=$(lintian --pedantic "${debs[2]}" 2>&1) || status=$?
  out=$(grep -vx 'running with root privileges is not recommended!' <<<"$out" || true)
  [[ $status -eq 0 && -z $out ]] || fail "lintian --pedantic (status $status) reported:"$'\n'"$out"

  # Not checked by hardening-check: control-flow marks, which Debian 12's C
  # start files lack, so that no program linked there has them; and fortified
  # calls, which appear only where the compiler knows a buffer's size (none of
  # this program's calls), so every compile command must define
  # _FORTIFY_SOURCE instead.
  dpkg-deb -x "${debs[0]}" "$tmp/root"
  out=$(hardening-check --nocfprotection --nofortify "$tmp/root/usr/bin/pelmora-rss" 2>&1) ||
    fail "hardening-check:"$'\n'"$out"
  local unfortified
  unfortified=$(grep '"command"' "$tmp/one/build/compile_commands.json" | grep -vc -- '-D_FORTIFY_SOURCE=' || true)
  [[ $unfortified -eq 0 ]] || fail "$unfortified compile commands of the release build lack _FORTIFY_SOURCE"
}

# The README's recipes as it writes them: the install from a release tree,
# the package built in a tree of its own, and the uninstall, which must take
# away exactly what the install put in a prefix that held other files.
check_uninstall() {
  local readme=$src/README.md
  section() { awk -v heading="### $1" '$0 == heading {on = 1; next} /^#/ {on = 0} on' "$readme"; }
  local install package uninstall
  install=$(section "From source" | grep -m1 '^sudo cmake --install ' || true)
  package=$(section "The Debian package" | grep -m1 -- '--target package' || true)
  uninstall=$(section Uninstall | sed -n '/^```sh$/,/^```$/p' | grep -v -e '^```' -e 'apt remove' || true)
  [[ $install =~ ^sudo\ cmake\ --install\ (build/[a-z]+)\ --prefix\ ([^ ]+)$ ]] ||
    fail "the README installs from source with: $install"
  local tree=${BASH_REMATCH[1]} readme_prefix=${BASH_REMATCH[2]}
  [[ $package =~ --preset\ ([a-z]+)\  ]] || fail "the README builds the package with: $package"
  [[ build/${BASH_REMATCH[1]} != "$tree" ]] ||
    fail "the README builds the package in $tree, whose install_manifest.txt the uninstall reads"
  [[ $uninstall == *"$tree/install_manifest.txt"* ]] || fail "the README uninstalls with:"$'\n'"$uninstall"

  local prefix=$tmp/prefix
  mkdir -p "$prefix/bin" "$prefix/share/doc/other" "$prefix/share/man/man1"
  echo other >"$prefix/bin/other"
  echo other >"$prefix/share/doc/other/copyright"
  local before
  before=$(cd "$prefix" && find . | sort)
  cmake --install "$build" --prefix "$prefix" >/dev/null
  [[ -x $prefix/bin/pelmora-rss ]] || fail "the install put no bin/pelmora-rss in $prefix"

  # This build tree stands for the README's, the scratch prefix for its own.
  local line
  while IFS= read -r line; do
    line=${line//sudo /}
    line=${line//$tree/$build}
    line=${line//$readme_prefix/$prefix}
    bash -c "set -e; $line" || fail "the README's uninstall step failed: $line"
  done <<<"$uninstall"
  local after
  after=$(cd "$prefix" && find . | sort)
  [[ $after == "$before" ]] ||
    fail "after the README's uninstall the prefix differs:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
}

# Texts that markup could swallow or mangle reach the manual as written:
# each shown on a page of its own must read back the same, without a
# warning from the formatters.
check_roff() {
  need mandoc groff
  local -a texts=(
    ".SH at the start" "'an apostrophe first" " a space first" "a  double  space"
    '-h --root=docs \fB bold? \\ \n \t' '"quoted" & <angled>;semicolon'
    "中文的标题，没有空格可断开的很长很长很长很长很长很长很长很长很长很长很长很长的一行"
    "Zoë, ½, and 😀 beyond the first plane"
    # A long text goes on over input lines of 60 bytes: the second one here
    # starts with a period.
    "$(printf 'a%.0s' {1..58}).SH on the second input line"
  )
  local text page=$tmp/roff.1 shown
  for text in "${texts[@]}"; do
    cmake "-DSOURCE=$src" "-DTEXT=$text" "-DOUT=$page" -P "$src/tests/package/roff_page.cmake"
    silent mandoc -T lint "$page"
    silent groff -ww -z -Tutf8 -man "$page"
    renders_cleanly "$page"
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=3000 man -l "$page" 2>/dev/null | sed -n 's/^ *Value: //p')
    [[ $shown == "$text" ]] || fail "the manual shows '$text' as '$shown'"
  done

  # On a narrow page a line breaks between words, never inside a word with
  # a letter beyond ASCII, and between two wide characters where no space
  # is: the lines of each text, joined again, give it back.
  local -a wrapped=(
    "Zoë's geröstete Brötchen: café crème, pâté, élève à Göteborg über Straße, Ærø før Øresund"
    "中文的标题没有空格可断开的很长很长很长很长很长很长很长的一行"
  )
  local -a joiners=(" " "")
  local i lines
  for i in "${!wrapped[@]}"; do
    cmake "-DSOURCE=$src" "-DTEXT=${wrapped[i]}" "-DOUT=$page" -P "$src/tests/package/roff_page.cmake"
    lines=$(LC_ALL=C.UTF-8 MANWIDTH=30 man -l "$page" 2>/dev/null |
      sed -n '/^ *Value: /,/^$/p' | sed -e 's/^ *Value: //' -e 's/^ *//' -e '/^$/d')
    [[ $(wc -l <<<"$lines") -gt 1 ]] || fail "'${wrapped[i]}' is not broken at 30 columns: $lines"
    # A word hyphenated by the formatter is one word.
    shown=$(sed -e ':a' -e '/‐$/{N;s/‐\n//;ba' -e '}' <<<"$lines" | paste -sd "${joiners[i]:-\0}")
    [[ $shown == "${wrapped[i]}" ]] ||
      fail "at 30 columns the manual breaks '${wrapped[i]}' as"$'\n'"$lines"
  done
}

# Configures a copy of the sources in $1 with the static preset and this
# build's settings, and builds its release archive, under umask $2.
build_archive() {
  local dir=$1 mask=$2 setting
  local -a settings=()
  for setting in PELMORA_BASE_URL PELMORA_CHANNEL_TITLE PELMORA_CHANNEL_DESCRIPTION \
                 PELMORA_AUTHOR_NAME PELMORA_AUTHOR_EMAIL; do
    settings+=("-D$setting=$(cached "$setting")")
  done
  copy_sources "$dir/src"
  (umask "$mask" && cd "$dir/src" && cmake --preset static -B "$dir/build" -DBUILD_TESTING=OFF "${settings[@]}" &&
    cmake --build "$dir/build" -j 4 --target archive) >"$dir/build.log" 2>&1 ||
    fail "the release archive under umask $mask failed to build:"$'\n'"$(tail -30 "$dir/build.log")"
}

# Runs the program $1 as "$1 -root examples" in $2 (a directory holding
# examples/), in the example tree's zone, keeping its messages, status and
# feed (the channel's date, the time of the run, left out) in $3.
run_examples() {
  local program=$1 dir=$2 out=$3 status=0
  mkdir -p "$out"
  env -i TZ=Asia/Shanghai "${@:4}" "$program" -root examples >"$out/stdout" 2>"$out/stderr" || status=$?
  echo "$status" >"$out/status"
  sed '/^    <pubDate>/d' "$dir/pelmora.xml" >"$out/feed" 2>/dev/null || true
}

check_archive() {
  need tar gzip sha256sum readelf ldd
  if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || stat -c %Y "$src/NEWS.md")
  fi
  export SOURCE_DATE_EPOCH
  build_archive "$tmp/one" 022 &
  local first=$! built=0
  build_archive "$tmp/second-tree" 077 || built=$?
  wait "$first" || built=$?
  [[ $built -eq 0 ]] || exit "$built"

  local name=pelmora-rss-$version-linux-$(uname -m)
  local archive=$tmp/one/build/$name.tar.gz other=$tmp/second-tree/build/$name.tar.gz
  [[ -f $archive && -f $archive.sha256 ]] || fail "the static build made no $name.tar.gz with its .sha256"
  cmp "$archive" "$other" ||
    fail "the archives differ:"$'\n'"$(diff <(tar -tvzf "$archive") <(tar -tvzf "$other"))"
  cmp "$archive.sha256" "$other.sha256" || fail "the checksum files differ"
  (cd "$tmp/one/build" && sha256sum --check --strict --quiet "$name.tar.gz.sha256") ||
    fail "the checksum file does not match the archive:"$'\n'"$(cat "$archive.sha256")"

  # gzip keeps no time of its own; every entry has the source date, owner
  # 0:0 and the mode of what it is.
  [[ $(od -An -tu4 -j4 -N4 "$archive" | tr -d ' ') == 0 ]] || fail "the gzip header holds a time stamp"
  local listing expected
  listing=$(TZ=UTC tar --numeric-owner --full-time -tvzf "$archive" | awk '{print $1, $2, $4, $5, $6}')
  local date
  date=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%F %T')
  expected=$(printf '%s\n' "drwxr-xr-x 0/0 $date $name/" "-rw-r--r-- 0/0 $date $name/LICENSE" \
    "-rw-r--r-- 0/0 $date $name/NEWS.md" "-rwxr-xr-x 0/0 $date $name/pelmora-rss" \
    "-rw-r--r-- 0/0 $date $name/pelmora-rss.1")
  [[ $listing == "$expected" ]] || fail "the archive holds"$'\n'"$listing"$'\n'"not"$'\n'"$expected"
  tar -C "$tmp" -xzf "$archive"
  local unpacked=$tmp/$name
  cmp "$unpacked/LICENSE" "$src/LICENSE" && cmp "$unpacked/NEWS.md" "$src/NEWS.md" ||
    fail "the archive's LICENSE or NEWS.md differs from the sources'"
  cmp "$unpacked/pelmora-rss.1" "$manual" || fail "the archive's manual differs from this build's"

  # One executable without an interpreter or a shared library, position
  # independent, with full RELRO; every compile command hardened as the
  # package's are.
  local program=$unpacked/pelmora-rss
  [[ $(ldd "$program" 2>&1) =~ ^[[:space:]]*(not\ a\ dynamic\ executable|statically\ linked)$ ]] ||
    fail "ldd finds shared libraries in the static program:"$'\n'"$(ldd "$program" 2>&1)"
  local headers
  headers=$(readelf -hldW "$program")
  ! grep -qE 'INTERP|\(NEEDED\)' <<<"$headers" || fail "the static program names an interpreter or a library"
  grep -q 'Type: *DYN' <<<"$headers" && grep -q 'GNU_RELRO' <<<"$headers" &&
    grep -qE 'FLAGS_1\) *Flags: NOW PIE' <<<"$headers" ||
    fail "the static program is not a PIE with full RELRO:"$'\n'"$headers"
  [[ $(file -b "$program") != *"not stripped"* ]] || fail "the archive's program is not stripped"
  local unhardened
  unhardened=$(grep '"command"' "$tmp/one/build/compile_commands.json" | awk '
    !/-fstack-protector-strong/ || !/-D_FORTIFY_SOURCE=/ || !/-fPI[CE] / {n++} END {print n + 0}')
  [[ $unhardened -eq 0 ]] || fail "$unhardened compile commands of the static build are not hardened"

  # In an empty root holding only the program, the example tree and the
  # zone files, it gives the feed, the messages and the status this
  # build's program gives outside.
  local root=$tmp/root plain=$tmp/plain
  mkdir -p "$root/usr/share" "$plain"
  cp "$program" "$root/pelmora-rss"
  cp -r "$src/examples" "$root/examples"
  cp -r "$src/examples" "$plain/examples"
  cp -a /usr/share/zoneinfo "$root/usr/share/zoneinfo"
  # Named by their paths: the program runs with an empty environment.
  # chroot lives in sbin, which an ordinary user's PATH may leave out.
  local -a enter
  local chroot
  chroot=$(PATH=$PATH:/usr/sbin:/sbin command -v chroot) || fail "no chroot to enter an empty root with"
  if [[ $(id -u) -eq 0 ]]; then
    enter=("$chroot" "$root")
  elif unshare -r true 2>/dev/null; then
    enter=("$(command -v unshare)" -r "$chroot" "$root")
  else
    # Said as a skipped test says it, which .ci/skipped reads.
    echo "package_test.sh archive: Skipped"
    echo "needs root to enter an empty root (chroot): no user namespace can be made here"
    exit 77
  fi
  run_examples /pelmora-rss "$root" "$tmp/in-root" "${enter[@]}"
  (cd "$plain" && run_examples "$build/pelmora-rss" . "$tmp/outside")
  [[ -s $tmp/outside/feed ]] || fail "this build's program wrote no feed from the examples"
  local part
  for part in status stdout stderr feed; do
    cmp -s "$tmp/outside/$part" "$tmp/in-root/$part" ||
      fail "in an empty root the static program's $part differs:"$'\n'"$(diff "$tmp/outside/$part" "$tmp/in-root/$part" | head -20)"
  done
}

case $mode in
  manual) check_manual ;;
  install) check_install ;;
  deb) check_deb ;;
  release) check_release ;;
  uninstall) check_uninstall ;;
  roff) check_roff ;;
  archive) check_archive ;;
  *) fail "unknown check '$mode'" ;;
esac
