#!/usr/bin/python3
"""The demo with DISPLAY set, answered as a person would, and its report checked.

    tests/wine/demo_by_hand.py [EXE] [--pictures DIR]

Starts a virtual display of its own (Xvfb and openbox), runs tests/wine/demo.py
there with DISPLAY set, and answers the real boxes with keys (xdotool) as
PERSON says. The simulated Windows runs the same machine with the same answers;
the demo must then exit 0, report nothing unexpected, and report the boxes
(text and answer), the log and the planted files left as that run has them.
Prints one PASS/FAIL line per check and "N passed, M failed".

With --pictures, a PNG of each box PERSON names is taken just before it is
answered, into DIR (scripts/dialog-pictures.sh: docs/dialogs/).
"""
import argparse
import contextlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

import machine  # noqa: E402
import oracle  # noqa: E402
from common import EXE_NAME, REPO_ROOT, HarnessError, kill_group, run_cmd, winpath_key  # noqa: E402
from demo import BUTTONS  # noqa: E402
from logcheck import compare_log  # noqa: E402
from wineprefix import current_user  # noqa: E402
from xsession import XSession  # noqa: E402

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.py")
# Every box of the run on the demo machine, in order: the key pressed, and the name of the picture
# taken of it. Cancel at the first question and Cancel again in the abort confirmation, which asks
# that question again; the run then goes on to the closing box, over all five question layouts.
PERSON = [
    ("Return", "start"),
    ("Escape", None),          # #4 C:\Program Files\TAVO\ (the run's first question)
    ("Escape", "abort"),       # the abort confirmation, declined: #4 is asked again
    ("n", "folder"),           # #4
    ("y", None),               # #5 InstallShield folder
    ("y", "key"),              # #6 uninstall entry, its four record lines
    ("y", None),               # #8 C:\Program Files (x86)\TAVO\
    ("n", None),               # #9
    ("y", None),               # #10
    ("n", None),               # #12 C:\Program Files\TAVO, kept at #4
    ("y", None),               # #13 management key
    ("n", None),               # #16
    ("y", "provider"),         # #17
    ("n", None),               # #18
    ("y", "archive"),          # #20
    ("n", None),               # #22
    ("y", None),               # #23 Start-menu folder
    ("n", "file"),             # #24 Startup shortcut
    ("Return", "closing"),
]
# Wine may map a box first at its dialog template's size (216 x 168 dialog units), before it sizes it
# to its text: such a picture would cut the buttons.
TEMPLATE_SIZE = (324, 273)
# The demo's report after the run: the boxes and their answers, the log, the planted files left.
REPORT = re.compile(r"^Boxes shown and their answers \(\d+\):\n((?: *\d+\. [^\n]*\n)*)(.*?)"
                    r"^Left after the run [^\n]*\n((?:  [^\n]*\n)*)", re.M | re.S)


def wait_box(xs, demo, i, timeout=120):
    """Box i of the run, once the demo has shown it (it first prepares a Wine prefix)."""
    for _ in range(timeout // 10):
        with contextlib.suppress(HarnessError):
            return xs.next_box(10)
        if demo.poll() is not None:
            raise HarnessError(f"the demo ended (exit {demo.returncode}) before box {i}")
    raise HarnessError(f"box {i} did not appear within {timeout}s")


def take_picture(xs, wid, path):
    """A PNG of box wid with its frame, once its size is final; 8-bit palette, optimised."""
    xs.xdo("windowactivate", "--sync", str(wid), timeout=10, check=True)
    last, deadline = None, time.monotonic() + 10
    while True:
        out = xs.xdo("getwindowgeometry", "--shell", str(wid), check=True).stdout.decode()
        size = tuple(int(re.search(rf"^{k}=(\d+)$", out, re.M).group(1)) for k in ("WIDTH", "HEIGHT"))
        if size == last and size != TEMPLATE_SIZE:
            break
        if time.monotonic() > deadline:
            raise HarnessError(f"{path}: box {wid} kept its template size {size}: take the pictures again")
        last = size
        time.sleep(0.5)
    run_cmd(["import", "-window", str(wid), "-frame", "PNG8:" + path], env=xs.env(), timeout=30)
    run_cmd(["optipng", "-quiet", "-o5", path], timeout=60)


def run_demo(exe, pictures):
    """(exit status, stdout, stderr, what went wrong on the person's side) of the demo answered by PERSON."""
    problem = None
    with XSession() as xs, tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        demo = subprocess.Popen([sys.executable, "-B", DEMO, exe], env=xs.env(), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, start_new_session=True)
        try:
            for i, (key, picture) in enumerate(PERSON, 1):
                wid = wait_box(xs, demo, i)
                if picture and pictures:
                    take_picture(xs, wid, os.path.join(pictures, picture + ".png"))
                xs.answer(wid, key, f"box {i}")
            demo.wait(timeout=120)
        except (HarnessError, subprocess.TimeoutExpired) as e:
            problem = str(e)
            # Interrupted, the demo still removes its prefix and stops its Wine.
            demo.send_signal(signal.SIGINT)
            try:
                demo.wait(timeout=60)
            except subprocess.TimeoutExpired:
                kill_group(demo)
        out.seek(0)
        err.seek(0)
        return demo.returncode, out.read().decode(), err.read().decode(), problem


def report_parts(out):
    """(box lines, log text, files left) of the demo's report."""
    m = REPORT.search(out) or re.match("()()()", "")  # no report: nothing reported
    return re.findall(r"\d+\. (.*)", m[1]), m[2], [p.strip() for p in m[3].splitlines()]


def box_line(result, text):
    """A box as the demo reports it: the button pressed, then the first two lines of its text."""
    lines = [line.strip() for line in text.decode("cp932").splitlines() if line.strip()]
    return f"[{BUTTONS[result]}] " + " ".join(lines[:2])


def first_difference(got, want):
    i = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
    return f"{len(got)} reported, {len(want)} expected; at {i + 1}: {got[i:i + 1]} against {want[i:i + 1]}"


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("exe", nargs="?", default=os.path.join(REPO_ROOT, "build", "windows-x86", EXE_NAME))
    ap.add_argument("--pictures", metavar="DIR")
    args = ap.parse_args(argv)
    if args.pictures:
        os.makedirs(args.pictures, exist_ok=True)
    keys = [key for key, _ in PERSON]
    entries, sim = oracle.scenario_run({"machine": ["full.machine"], "answers": keys}, current_user(), r"C:\TAVOTest")
    files = machine.plantable(entries)[2]

    status, out, err, problem = run_demo(os.path.abspath(args.exe), args.pictures)
    boxes, log, left = report_parts(out)
    want_boxes = [box_line(result, text) for run, text, _, _, result in sim.boxes if run == 1]
    # The trace cuts a long text: the demo then reports the start of its lines and " ...".
    want_boxes = [g if g.endswith(" ...") and w.startswith(g[:-4]) else w
                  for g, w in zip(boxes, want_boxes)] + want_boxes[len(boxes):]
    want_left = [p for p in sorted(files) if winpath_key(p) in sim.after]
    unexpected = [line for line in (out + err).splitlines() if line.startswith("demo: ") or "than expected" in line]
    log_errs = compare_log(sim.log, log.encode("cp932").replace(b"\n", b"\r\n"))
    checks = [
        ("every box answered", problem is None, problem),
        ("demo exit status 0", status == 0, f"exit status {status}"),
        ("nothing reported as unexpected", not unexpected, "; ".join(unexpected[:3])),
        (f"{len(want_boxes)} boxes reported with their answers", boxes == want_boxes,
         first_difference(boxes, want_boxes)),
        ("log as the simulated run's", not log_errs, "; ".join(log_errs)),
        (f"{len(want_left)} planted files left, as the simulated run's", left == want_left,
         first_difference(left, want_left)),
    ]
    for name, ok, detail in checks:
        print(f"PASS {name}" if ok else f"FAIL {name}: {detail}")
    failed = sum(not ok for _, ok, _ in checks)
    if failed:
        print("The demo printed:\n" + out + err, file=sys.stderr)
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
