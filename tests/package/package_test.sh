#!/usr/bin/env bash
# Checks the manual page, the install tree and the Debian package of pelmora-rss.
#
#   package_test.sh manual  <source dir> <build dir> <version>
#   package_test.sh install <source dir> <build dir> <version>
#   package_test.sh deb     <source dir> <build dir> <version>
#
# Fails when a tool the check needs is missing: tools/deps installs them.
set -euo pipefail

mode=$1 src=$2 build=$3 version=$4
manual=$src/man/pelmora-rss.1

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

# Renders a manual page the way man(1) shows it and fails on any troff warning.
renders_cleanly() {
  command -v man >/dev/null || return 0
  local out
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$1" 2>&1 >/dev/null) || fail "man -l $1 failed"
  [[ -z $out ]] || fail "man -l $1 warned:"$'\n'"$out"
}

check_manual() {
  need mandoc groff
  silent mandoc -T lint "$manual"
  silent groff -ww -z -man "$manual"
  renders_cleanly "$manual"

  local section
  local -a sections=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES DIAGNOSTICS "EXIT STATUS"
                     ENVIRONMENT "BUILD SETTINGS" EXAMPLES)
  for section in "${sections[@]}"; do
    grep -qxE "\.SH \"?$section\"?" "$manual" || fail "manual has no $section section"
  done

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
}

check_install() {
  need file gzip
  local prefix=$tmp/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null

  local bin=$prefix/bin/pelmora-rss page=$prefix/share/man/man1/pelmora-rss.1.gz
  [[ -x $bin ]] || fail "no executable bin/pelmora-rss in the install tree"
  [[ $(file -b "$bin") == ELF* ]] || fail "bin/pelmora-rss is not an ELF program: $(file -b "$bin")"
  [[ -f $page ]] || fail "no share/man/man1/pelmora-rss.1.gz in the install tree"
  gzip -dc "$page" | cmp -s - "$manual" || fail "installed manual differs from man/pelmora-rss.1"
  renders_cleanly "$page"

  local extra
  extra=$(cd "$prefix" && find . ! -type d | sort |
    { grep -vxF -e ./bin/pelmora-rss -e ./share/man/man1/pelmora-rss.1.gz || true; })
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
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack failed:"$'\n'"$(cat "$tmp/cpack.log")"

  local -a debs=("$out"/pelmora-rss_"$version"_*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one pelmora-rss_${version}_*.deb in $out"
  local deb=${debs[0]}

  [[ $(dpkg-deb -f "$deb" Package) == pelmora-rss ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version: $(dpkg-deb -f "$deb" Version)"
  [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "package has no maintainer"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libyaml* ]] || fail "Depends does not name libyaml: '$depends'"

  local root=$tmp/root
  dpkg-deb -x "$deb" "$root"
  local bin=$root/usr/bin/pelmora-rss
  [[ -x $bin ]] || fail "package has no executable usr/bin/pelmora-rss"
  [[ -f $root/usr/share/man/man1/pelmora-rss.1.gz ]] || fail "package has no usr/share/man/man1/pelmora-rss.1.gz"
  [[ $(file -b "$bin") != *"not stripped"* ]] || fail "packaged binary is not stripped"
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

case $mode in
  manual) check_manual ;;
  install) check_install ;;
  deb) check_deb ;;
  *) fail "unknown check '$mode'" ;;
esac
