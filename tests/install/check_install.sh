#!/usr/bin/env bash
# Checks what a desktop needs to list the program in its menu, offer it in
# "Open with" for MP3 files and show it in a software centre: the binary, a
# valid menu entry that names that binary and an installed icon, the icon as
# SVG and as PNGs of the sizes menus ask for, the AppStream metainfo, the
# manual and the licences.
# Usage: check_install.sh BUILD_DIR   installs the build into a scratch tree,
#                                     as a package would, and checks that
#        check_install.sh --tree DIR  checks DIR/usr, an unpacked package
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(mp3_tag_editor VERSION \([0-9.]*\)$/\1/p' "$here/../../CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"

if [ "${1:-}" = --tree ]; then
  usr="$2/usr"
else
  build=$1
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
  usr="$stage/usr"
fi
entry="$usr/share/applications/mp3_editor.desktop"
icons="$usr/share/icons/hicolor"
metainfo="$usr/share/metainfo/io.github.zarvinquell.mp3_editor.metainfo.xml"
docs="$usr/share/doc/mp3-tag-editor"

[ -x "$usr/bin/mp3_editor" ] || fail "no executable bin/mp3_editor"
[ -s "$entry" ] || fail "no menu entry share/applications/mp3_editor.desktop"

command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
# It exits non-zero only for errors; its warnings and hints count too.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = "MP3 Tag Editor" ] || fail "Name is '$(value Name)'"
[ "$(value 'Name\[ru\]')" = "Редактор тегов MP3" ] || fail "Name[ru] is '$(value 'Name\[ru\]')'"
[ -n "$(value Comment)" ] && [ -n "$(value 'Comment\[ru\]')" ] ||
  fail "the entry needs a Comment and a Comment[ru]"
[[ ";$(value Categories)" == *";AudioVideo;"* && ";$(value Categories)" == *";Audio;"* ]] ||
  fail "Categories is '$(value Categories)'"
# "Open with" offers it for MP3 files, and hands it one file as its argument.
[ "$(value MimeType)" = "audio/mpeg;" ] || fail "MimeType is '$(value MimeType)'"
[ "$(value Exec)" = "mp3_editor %f" ] || fail "Exec is '$(value Exec)', not 'mp3_editor %f'"

# The entry starts and shows what was installed, not a name that drifted.
program=$(value Exec | cut -d' ' -f1)
[ -x "$usr/bin/$program" ] || fail "Exec names '$program', which is not installed in bin"
icon="$icons/scalable/apps/$(value Icon).svg"
[ -s "$icon" ] || fail "Icon names '$(value Icon)', which is not installed in $icons/scalable/apps"
/usr/bin/python3 - "$icon" <<'PY' || fail "the icon is not an SVG document"
import sys
import xml.etree.ElementTree as tree
sys.exit(tree.parse(sys.argv[1]).getroot().tag != "{http://www.w3.org/2000/svg}svg")
PY
# Each PNG is a square of its folder's size.
for size in 48 128 256; do
  png="$icons/${size}x$size/apps/$(value Icon).png"
  [ -s "$png" ] || fail "no $size px icon $png (rsvg-convert, Debian's librsvg2-bin, renders it)"
  /usr/bin/python3 - "$png" "$size" <<'PY' || fail "$png is not a ${size}x$size PNG"
import struct
import sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
size = int(sys.argv[2])
sys.exit(head[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", head[16:24]) != (size, size))
PY
done

# What a software centre shows, for this version, launching this entry.
[ -s "$metainfo" ] || fail "no AppStream metainfo $metainfo"
command -v appstreamcli >/dev/null || fail "appstreamcli is missing (Debian package appstream)"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
/usr/bin/python3 - "$metainfo" "$version" <<'PY' || fail "the metainfo does not match the program"
import sys
import xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
lang = "{http://www.w3.org/XML/1998/namespace}lang"
problems = []
if root.findtext("launchable[@type='desktop-id']") != "mp3_editor.desktop":
    problems.append("its launchable is not mp3_editor.desktop")
releases = root.findall("releases/release")
if not releases or releases[0].get("version") != sys.argv[2]:
    problems.append(f"its newest release is not {sys.argv[2]}, the project's version")
for part in ("summary", "description/p"):
    if not [e for e in root.findall(part) if e.get(lang) == "ru" and e.text.strip()]:
        problems.append(f"no Russian {part}")
if not root.findtext("screenshots/screenshot/image", "").endswith("/docs/screenshot.png"):
    problems.append("its screenshot is not docs/screenshot.png")
if root.find("content_rating") is None:
    problems.append("no content rating")
for problem in problems:
    print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# The manual, English and Russian, and the licences, as Debian keeps them.
for page in man/man1/mp3_editor.1.gz man/ru/man1/mp3_editor.1.gz; do
  gzip -t "$usr/share/$page" 2>/dev/null || fail "no manual share/$page"
  gzip -dc "$usr/share/$page" | grep -q '^\.TH MP3_EDITOR 1 ' || fail "share/$page is no manual page"
done
grep -q '^License: Expat$' "$docs/copyright" && grep -q '^License: BSD-2-clause$' "$docs/copyright" ||
  fail "$docs/copyright does not give the program's and xxHash's licences"
gzip -dc "$docs/changelog.gz" | head -1 | grep -q "^mp3-tag-editor ($version) " ||
  fail "$docs/changelog.gz does not start with version $version"

echo "installed tree is complete"
