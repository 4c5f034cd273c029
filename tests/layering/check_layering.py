#!/usr/bin/python3
"""Checks that the editor's folders include only downward:

  app/  may include  app/, ui/, tags/, cover/, core/
  ui/                ui/, core/
  tags/              tags/, core/
  cover/             cover/, core/
  core/              core/

and that tags/, cover/ and core/ include no Qt Widgets header (any header
that the QtWidgets include folder holds). A line of the form
    #include "folder/..."   or   #include <QName>
counts wherever it stands, so that an include behind an #if is checked too.

Exit status: 0 when every include is allowed, 1 naming each that is not.
"""

import argparse
import os
import re
import sys

ALLOWED = {
    "app": {"app", "ui", "tags", "cover", "core"},
    "ui": {"ui", "core"},
    "tags": {"tags", "core"},
    "cover": {"cover", "core"},
    "core": {"core"},
}
WITHOUT_WIDGETS = {"tags", "cover", "core"}
SOURCE_ENDINGS = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def widget_headers(include_dirs):
    """The names of the headers in the QtWidgets include folder among `include_dirs`."""
    for folder in include_dirs:
        if os.path.basename(os.path.normpath(folder)) == "QtWidgets" and os.path.isdir(folder):
            return set(os.listdir(folder))
    raise SystemExit(f"no QtWidgets folder among {include_dirs}")


def sources(root, folder):
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(directory, name)


def wrong_includes(root, widgets):
    """(file, line number, included, why) of every include that is not allowed."""
    found = []
    for folder, allowed in ALLOWED.items():
        for path in sources(root, folder):
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, included = match.groups()
                    relative = os.path.relpath(path, root)
                    top = included.split("/", 1)[0]
                    if kind == '"' and top in ALLOWED and top not in allowed:
                        why = f"{folder}/ may not include {top}/"
                        found.append((relative, number, included, why))
                    if kind == "<" and folder in WITHOUT_WIDGETS and included in widgets:
                        found.append((relative, number, included, f"{folder}/ has no widgets"))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the project's top folder")
    parser.add_argument("--widgets-include", nargs="+", required=True,
                        help="Qt Widgets' include folders")
    args = parser.parse_args()
    found = wrong_includes(args.source, widget_headers(args.widgets_include))
    for path, number, included, why in found:
        print(f"{path}:{number}: includes {included}: {why}")
    if not found:
        print("every include runs downward")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
