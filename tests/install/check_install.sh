#!/usr/bin/env bash
# Installs the build into a scratch tree, as a package would, and checks what
# a desktop needs to list the program in its menu: the binary, a valid menu
# entry that names that binary and an installed icon, and the icon itself.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail

build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
usr="$stage/usr"
entry="$usr/share/applications/mp3_editor.desktop"
icons="$usr/share/icons/hicolor/scalable/apps"

[ -x "$usr/bin/mp3_editor" ] || fail "no executable bin/mp3_editor"
[ -s "$entry" ] || fail "no menu entry share/applications/mp3_editor.desktop"

command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
# It exits non-zero only for errors; its warnings and hints count too.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = "MP3 Tag Editor" ] || fail "Name is '$(value Name)'"
[ -n "$(value Comment)" ] && [ -n "$(value 'Comment\[ru\]')" ] ||
  fail "the entry needs a Comment and a Comment[ru]"
[[ ";$(value Categories)" == *";AudioVideo;"* && ";$(value Categories)" == *";Audio;"* ]] ||
  fail "Categories is '$(value Categories)'"

# The entry starts and shows what was installed, not a name that drifted.
program=$(value Exec | cut -d' ' -f1)
[ -x "$usr/bin/$program" ] || fail "Exec names '$program', which is not installed in bin"
icon="$icons/$(value Icon).svg"
[ -s "$icon" ] || fail "Icon names '$(value Icon)', which is not installed in $icons"
python3 - "$icon" <<'PY' || fail "the icon is not an SVG document"
import sys
import xml.etree.ElementTree as tree
sys.exit(tree.parse(sys.argv[1]).getroot().tag != "{http://www.w3.org/2000/svg}svg")
PY

echo "installed tree is complete"
