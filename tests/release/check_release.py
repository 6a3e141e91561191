#!/usr/bin/python3
"""Checks on the release folder that scripts/release.sh writes, and on the guide.

    tests/release/check_release.py [RELEASE_DIR] [--guide FILE]

RELEASE_DIR defaults to build/release, the guide to docs/guide-ja.txt. One PASS/FAIL line per check,
then "N passed, M failed"; exit 1 if any failed.

The guide marks what it quotes from the tool: 「text」 for a text of a dialog
or the log, ［button］ for a message-box button, and lines starting with "|"
for log excerpts. Each is looked up in what the tool really shows and writes:
the string literals of its sources, the expected logs of its tests, and the log
the simulated Windows writes for the full machine answered Yes under Wine's own
shell (every deletion failing, as the guide shows it), so a wording change in
the tool breaks the guide's check until the guide follows.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "exe"))
from check_exe import Report, pefile  # noqa: E402  (Debian's python3-pefile, under Debian's python3)
BUILT_EXE = os.path.join(ROOT, "build", "windows-x86", "TAVOSweeper.exe")
GUIDE = os.path.join(ROOT, "docs", "guide-ja.txt")
RELEASE_FILES = ("TAVOSweeper.exe", "README-ja.txt")
GOLDEN = os.path.join(ROOT, "tests", "golden")
# Folders that hold no text of the product: tests, tools, and the simulated
# Windows of the host tests.
NOT_PRODUCT = {"build", "tests", "bench", "docs", "scripts", "cmake", ".git", ".ci", "sim"}

# The buttons Windows shows for each message-box style the tool may use.
BUTTONS = {"MB_YESNOCANCEL": ("はい", "いいえ", "キャンセル"),
           "MB_OKCANCEL": ("OK", "キャンセル"), "MB_OK": ("OK",)}

# String literals, and what must not be mistaken for them (character
# literals, comments).
TOKEN = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*|/\*.*?\*/', re.S)
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'"}
# A log banner: ten asterisks, " title date time ", asterisks. Expected logs
# write it as "@title".
BANNER = re.compile(r"^\*{10} (.+) \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \*+$")


def unbanner(line):
    """A log line, a banner written as the expected logs write it."""
    m = BANNER.match(line)
    return "@" + m.group(1) if m else line


def product_texts():
    """(string literals of the product's sources, its expected logs as lists of lines, message-box styles
    its sources use)."""
    literals, styles = [], set()
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in NOT_PRODUCT]
        for source in (Path(folder, n).read_text("utf-8") for n in files if n.endswith((".cpp", ".h", ".rc"))):
            literals += [re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), t[1:-1])
                         for t in TOKEN.findall(source) if t.startswith('"')]
            styles |= {s for s in BUTTONS if re.search(r"\b%s\b" % s, source)}
    logs = [[line for line in p.read_text("utf-8").splitlines() if not line.startswith("#")]
            for p in sorted(Path(GOLDEN).glob("*.log"))]
    return literals, logs + [wine_shell_log()], styles


def wine_shell_log():
    """The log of the full machine answered Yes where the shell cannot delete, from the simulated
    Windows (the host build's tavo_sim_run)."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
    import oracle
    from common import MB_OK, MB_OKCANCEL, MB_YESNOCANCEL
    answers = {MB_OKCANCEL: ["Return"], MB_YESNOCANCEL: ["y"] * 20, MB_OK: ["Return"]}
    _, run = oracle.scenario_run({"machine": ["full.machine"], "answers": answers, "fileop": "wine"},
                                 "user", r"C:\TAVOTest")
    return [unbanner(line) for line in run.log.decode("cp932").split("\r\n")]


def guide_marks(text):
    """(「」 quotes, ［］ buttons, log excerpts as lists of lines) of the guide."""
    excerpts = [[unbanner(re.match(r"\s*\| ?(.*)", line).group(1)) for line in block.splitlines()]
                for block in re.findall(r"^(?:[ \t]*\|.*\n?)+", text, re.M)]
    return re.findall(r"「([^「」\n]+)」", text), re.findall(r"［([^［］\n]+)］", text), excerpts


def contains_run(lines, block):
    return any(lines[i:i + len(block)] == block for i in range(len(lines) - len(block) + 1))


def check_guide(rep, path):
    quotes, buttons, excerpts = guide_marks(Path(path).read_text("utf-8"))
    literals, logs, styles = product_texts()
    log_lines = [line for log in logs for line in log]
    missing = sorted({q for q in quotes
                      if not any(q in t for t in literals) and not any(q in t for t in log_lines)})
    rep.check("guide quotes", bool(quotes) and not missing,
              ("not in the tool's texts: " + ", ".join("「%s」" % q for q in missing)) if missing
              else "%d quotes, each found in the tool's sources or expected logs" % len(quotes))
    shown = {b for s in styles for b in BUTTONS[s]}
    wrong = sorted(set(buttons) - shown)
    rep.check("guide buttons", bool(buttons) and not wrong,
              ("no such button in the tool's dialogs: " + ", ".join(wrong)) if wrong
              else "%d mentions of %s" % (len(buttons), ", ".join(sorted(set(buttons)))))
    stray = [b for b in excerpts if not any(contains_run(log, b) for log in logs)]
    rep.check("guide log excerpts", bool(excerpts) and not stray,
              ("not a run of lines of any expected log: " + "; ".join(b[0] for b in stray)) if stray
              else "%d excerpts, %d lines, each a run of lines of an expected log"
              % (len(excerpts), sum(map(len, excerpts))))
    steps = [int(m.group(1)) for m in (re.match(r"#(\d+) ", q) for q in quotes) if m]
    first = [n for i, n in enumerate(steps) if n not in steps[:i]]
    rep.check("guide step order", first == sorted(first) and first[:1] == [1] and first[-1:] == [25],
              "steps in the order the guide first names them: %s" % " ".join("#%d" % n for n in first))


def check_sums(rep, folder):
    """sha256sum -c over SHA256SUMS, which names the release files; nothing else is in the folder: not the
    Wine tests' IFileOperation stand-in, nor any DLL."""
    r = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
    said = [line for line in (r.stdout + r.stderr).splitlines() if not line.endswith(": OK")]
    checked = sorted(line.rsplit(": ", 1)[0] for line in r.stdout.splitlines())
    problems = ["sha256sum -c: " + "; ".join(said)] if r.returncode or said else []
    problems += [] if checked == sorted(RELEASE_FILES) else ["it names %s" % (", ".join(checked) or "nothing")]
    problems += ["%s does not belong in a release" % n
                 for n in sorted(set(os.listdir(folder)) - set(RELEASE_FILES) - {"SHA256SUMS"})]
    rep.check("SHA256SUMS", not problems, "; ".join(problems) or "%s, every sum matches" % ", ".join(checked))


def same_but_signature(signed, built):
    """Whether the signed exe is the built one but for its Authenticode signature and PE checksum
    (osslsigncode writes a checksum of its own into every image it outputs; ld's differs)."""
    with tempfile.TemporaryDirectory() as tmp:
        if subprocess.run(["osslsigncode", "remove-signature", "-in", signed, "-out", tmp + "/u.exe"],
                          capture_output=True).returncode:
            return False  # no signature to remove
        images = [bytearray(Path(p).read_bytes()) for p in (tmp + "/u.exe", built)]
    at = pefile.PE(data=bytes(images[1]), fast_load=True).OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
    for image in images:
        image[at:at + 4] = bytes(4)
    return images[0] == images[1]


def check_copies(rep, folder, guide):
    """The release exe is the build, unsigned or signed; the README is the guide with a BOM and CR LF."""
    exe = os.path.join(folder, "TAVOSweeper.exe")
    ok = Path(exe).read_bytes() == Path(BUILT_EXE).read_bytes() or same_but_signature(exe, BUILT_EXE)
    rep.check("release exe", ok, "%s build/windows-x86/TAVOSweeper.exe %s any signature"
              % (("identical to", "but for") if ok else ("differs from", "beyond")))
    want = b"\xef\xbb\xbf" + Path(guide).read_bytes().replace(b"\n", b"\r\n")
    ok = Path(folder, "README-ja.txt").read_bytes() == want
    rep.check("release guide", ok, "README-ja.txt %s the guide in UTF-8 with BOM and CR LF" % ("is" if ok else "is not"))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("folder", nargs="?", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--guide", default=GUIDE)
    args = ap.parse_args(argv[1:])
    rep = Report()
    for name, check, check_args in (("guide", check_guide, (args.guide,)),
                                    ("SHA256SUMS", check_sums, (args.folder,)),
                                    ("release copies", check_copies, (args.folder, args.guide))):
        try:
            check(rep, *check_args)
        except Exception as e:  # a file the check cannot read fails it
            rep.check(name, False, "%s: %s" % (type(e).__name__, e))
    print("%d passed, %d failed" % (rep.passed, rep.failed))
    return 1 if rep.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
