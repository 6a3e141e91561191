#!/usr/bin/env python3
"""Checks that the product's includes run one way, down the layers.

  check_layers.py [ROOT]

A file may include headers of its own folder and of the folders on lower
layers, never of a folder on its own layer or above: no folder then
includes one above it, no two folders include each other, and no cycle
can form. Every product include names its folder ("log/log.h"), so the
folder is the first part of the path. Prints one line per wrong include
and a summary; exit 1 if anything is wrong.
"""
import glob
import os
import re
import sys

# Bottom up. The README's layout table says the same in words.
LAYER = {"text": 0, "record": 0, "platform": 0, "log": 1, "ui": 2, "registry": 2, "files": 2, "app": 3}
# A quoted include is always ours and must name a product folder; <string.h>, <sys/types.h> are not ours.
INCLUDE = re.compile(r'\s*#\s*include\s*([<"])((?:([^/>"]*)/)?[^>"]*)[>"]')


def check_tree(root):
    """(files checked, messages) for the product tree under root: tests, bench and build trees are not
    product code."""
    checked, wrong = 0, []
    for top in sorted(folder[:-1] for folder in glob.glob("*/", root_dir=root)):
        # Skipped before they are walked: a build tree holds whole Wine prefixes.
        if top in ("tests", "bench") or top.startswith("build"):
            continue
        sources = [p for p in sorted(glob.glob(top + "/**/*", root_dir=root, recursive=True))
                   if p.endswith((".h", ".cpp", ".c"))]
        if not sources:
            continue
        if top not in LAYER:
            wrong.append(f"{top}/: a folder of code with no layer in check_layers.py")
            continue
        below = [f + "/" for f in LAYER if LAYER[f] < LAYER[top]]
        for rel in sources:
            checked += 1
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for number, m in enumerate(map(INCLUDE.match, f), 1):
                    if m and m[3] not in LAYER and m[1] == '"':
                        wrong.append(f'{rel}:{number}: "{m[2]}" does not name a product folder')
                    elif m and m[3] in LAYER and m[3] != top and LAYER[m[3]] >= LAYER[top]:
                        wrong.append(f"{rel}:{number}: {top}/ may not include {m[3]}/ "
                                     f"({top}/ may include {', '.join(below) or 'nothing else'})")
    return checked, wrong


def main(argv):
    checked, wrong = check_tree(os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(__file__, "../../..")))
    print(*wrong, f"layers: {checked} files checked, {len(wrong)} wrong includes", sep="\n")
    return 1 if wrong or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
