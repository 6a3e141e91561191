#!/usr/bin/env python3
"""Copies C/C++ sources with every non-ASCII character spelled as the octal
escapes of its code page 932 bytes, from glibc's iconv as g++ converts them:
clang has no -fexec-charset=CP932. An octal escape takes no following digit
into it, and it ends in a digit, so no line comment is made to continue onto
the next line. A line where the
escapes would not stand for those bytes (raw or prefixed literals, header
names) is refused.

Usage: cp932_literals.py SRC_ROOT OUT_ROOT RELPATH...
"""

import os
import re
import subprocess
import sys

NON_ASCII = re.compile(r"[^\x00-\x7f]")
# A raw or prefixed literal, or a header name, which g++ does not convert.
UNCONVERTED = re.compile(r"(?<!\w)(?:(?:u8|[uUL])R?|R)[\"']|#\s*include", re.ASCII)


def to_cp932(chars):
    """Each character's code page 932 bytes, from one iconv call; a character
    iconv cannot convert stops the build rather than producing other bytes."""
    done = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], input="\n".join(chars).encode(),
                          capture_output=True, check=False)
    if done.returncode != 0:
        raise ValueError("not convertible to code page 932: " + done.stderr.decode(errors="replace"))
    # No code page 932 trail byte is 0x0A, so the separators split cleanly.
    return dict(zip(chars, done.stdout.split(b"\n")))


def convert(text):
    for line in text.splitlines():
        if NON_ASCII.search(line) and UNCONVERTED.search(line):
            raise ValueError("non-ASCII text g++ would not convert: " + line)
    table = to_cp932(sorted(set(NON_ASCII.findall(text))))
    return NON_ASCII.sub(lambda m: "".join("\\%03o" % b for b in table[m.group()]), text)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    for rel in argv[3:]:
        source, target = os.path.join(argv[1], rel), os.path.join(argv[2], rel)
        with open(source, encoding="utf-8", newline="") as f:
            try:
                text = convert(f.read())
            except ValueError as e:
                sys.stderr.write("%s: %s\n" % (source, e))
                return 1
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="ascii", newline="") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
