#!/usr/bin/env bash
# Checks the Debian package as a file, before anything installs it: its
# control fields (the version, the architecture, dependencies on the
# libraries the binary links and none on development packages), lintian's
# verdict (no error), every file owned by root and stamped with the
# commit's time, no path of the build folder in any file, and what it
# unpacks to as check_install.sh checks an installed tree.
# Usage: check_package.sh DEB SOURCE_DATE_EPOCH
set -euo pipefail

deb=$1
epoch=$2
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

field() { dpkg-deb --field "$deb" "$1"; }
version=$(sed -n 's/^project(mp3_tag_editor VERSION \([0-9.]*\)$/\1/p' "$repo/CMakeLists.txt")
[ "$(field Package)" = mp3-tag-editor ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ "$(basename "$deb")" = "mp3-tag-editor_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"

# What dpkg-shlibdeps found the binary links, and what it loads by name.
depends=$(field Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libtag1v5 libstdc++6 libc6 \
  qt6-image-formats-plugins qt6-translations-l10n; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
    fail "Depends lacks $needed: $depends"
done
for relation in Depends Recommends; do
  if field "$relation" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep -E -- '-dev(:|$)'; then
    fail "$relation names a development package: $(field "$relation")"
  fi
done

command -v lintian >/dev/null || fail "lintian is missing (Debian package lintian)"
# Run as root, lintian says it would rather not be; that is all it says then.
status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian found errors (status $status)"

# Every entry of the data: owned by root, of the commit's time.
listing=$(TZ=UTC dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --numeric-owner --full-time)
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
while read -r mode owner _size day time _name; do
  [ "$owner" = 0/0 ] || fail "an entry is owned by $owner: $mode $owner $day $time $_name"
  [ "$day $time" = "$stamp" ] || fail "$_name is stamped $day $time, not $stamp"
done <<<"$listing"
[ -n "$listing" ] || fail "the package holds no files"

dpkg-deb --extract "$deb" "$work/tree"
if grep -r -l -F -e "$repo" "$work/tree"; then
  fail "the files above name the build folder $repo"
fi
bash "$here/check_install.sh" --tree "$work/tree"
echo "the package is sound: $(echo "$listing" | wc -l) entries, lintian found no error"
