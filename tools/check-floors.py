#!/usr/bin/env python3
"""Checks that no source includes a header of a floor above its own.

The floors, lowest first (docs/DEVELOPING.md shows the same table):

    include/     headers shared by every deliverable     may include: include/
    platform/    stand-ins for outside libraries         may include: include/, platform/
    engine/      the engine layer and its plug-ins       may include: the floors below
    common/      what the programs and plug-ins share    may include: the floors below
    app/ capture/ dialogs/ dsfilters/                    may include: the floors below and
                 the programs and plug-ins               their own folder, never each other

An include is read as the file it names: beside the including file first, else every file
of the tree whose path ends with the included name (an include folder of a target makes
"kxplugcore/any.h" or "halvexapp/helpers.h" such a name). It breaks a floor when it names
files of the tree and none of them lies where the including file may reach. Forms (.ui)
count with the headers they name for their custom widgets. Headers outside the tree (Qt,
FFmpeg, the standard library) are not looked at.

Usage: tools/check-floors.py [root]   (default: the folder above this script)
Exit code 0 when every include keeps to the floors, 1 otherwise (each one is printed).
"""

import os
import re
import sys

# Folder -> floor number. The top floor's folders are siblings that do not reach each other.
FLOORS = {
    "include": 0,
    "platform": 1,
    "engine": 2,
    "common": 3,
    "app": 4,
    "capture": 4,
    "dialogs": 4,
    "dsfilters": 4,
}
TOP = max(FLOORS.values())
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ui", ".ui.in")
# An include, or the header a form names for one of its custom widgets (uic includes it).
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]|<header[^>]*>\s*([^<\s]+)\s*</header>')


def may_reach(src_folder, dst_folder):
    """True when a file of src_folder may include a header of dst_folder."""
    if src_folder == dst_folder:
        return True
    s, d = FLOORS[src_folder], FLOORS[dst_folder]
    return d < s or (d == s and s != TOP)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    files = []
    for folder in FLOORS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.relpath(os.path.join(dirpath, name), root))
    by_name = {}
    for rel in files:
        by_name.setdefault(os.path.basename(rel), []).append(rel)

    def top_folder(rel):
        return rel.split(os.sep, 1)[0]

    faults = []
    for rel in files:
        src = top_folder(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.search(line)
                if not m:
                    continue
                included = m.group(1) or m.group(2)
                name = os.path.normpath(included)
                beside = os.path.normpath(os.path.join(os.path.dirname(rel), name))
                if os.path.isfile(os.path.join(root, beside)) and not beside.startswith(".."):
                    targets = [beside]
                else:
                    targets = [t for t in by_name.get(os.path.basename(name), [])
                               if t == name or t.endswith(os.sep + name)]
                if not targets:
                    continue
                if any(may_reach(src, top_folder(t)) for t in targets):
                    continue
                faults.append(f"{rel}:{number}: includes {included} ({', '.join(targets)})")

    for fault in faults:
        print(fault)
    if faults:
        print(f"check-floors: {len(faults)} include(s) reach a floor above their own "
              "(see docs/DEVELOPING.md)")
        return 1
    print(f"check-floors: {len(files)} sources keep to their floors")
    return 0


if __name__ == "__main__":
    sys.exit(main())
