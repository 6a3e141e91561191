#!/usr/bin/python3
"""Runs TAVOSweeper.exe under Wine on the demo machine and reports what it did.

    tests/wine/demo.py [EXE] [--auto]

EXE defaults to the shipped 32-bit build, which runs as a WOW64 process: start
this inside the Debian root that has 32-bit Wine (scripts/demo.sh does). The
demo machine is a throwaway 64-bit Wine prefix holding a complete leftover
install of the product in both registry views (tests/machines/full.machine). With a
display (DISPLAY set) the real dialogs appear for a person to answer; without
one, or with --auto, a private virtual display is used and every question is
answered with Yes, and the run must then do what the simulated Windows does.
Wine has no IFileOperation deletion, so the prefix has the test build's
stand-in registered for it (tests/wine/standin/, never shipped): folders and
files are really deleted, as registry keys are. The report: the planted files,
then each box shown with its answer (from the relay trace), the log, and what
is left of the planted files. Exit status 0: the exe exited 0 and nothing went
wrong (tests/wine/demo_by_hand.py answers this mode as a person would).
"""
import os
import sys
import types

sys.dont_write_bytecode = True

import machine  # noqa: E402
from common import (EXE_NAME, IDCANCEL, IDNO, IDOK, IDYES, MB_OK, MB_OKCANCEL, MB_YESNOCANCEL,  # noqa: E402
                    REPO_ROOT, winpath_key)
from runner import ScenarioRunner  # noqa: E402
from wineprefix import prepare_session  # noqa: E402
from xsession import XSession  # noqa: E402

BUTTONS = {IDOK: "OK", IDCANCEL: "キャンセル", IDYES: "はい", IDNO: "いいえ"}


def box_summary(text):
    """A box's question and what it names: its first two lines, from the text the trace shows
    (" ..." where the trace cut them)."""
    *ended, tail = text.data.decode("cp932", "replace").split("\n")
    lines = [line.strip() for line in ended if line.strip()]
    if len(lines) >= 2:
        return " ".join(lines[:2])
    return " ".join(lines + [tail.strip()]).strip() + (" ..." if text.cut else "")


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    exe = os.path.abspath(args[0] if args else os.path.join(REPO_ROOT, "build", "windows-x86", EXE_NAME))
    interactive = bool(os.environ.get("DISPLAY")) and "--auto" not in argv
    registry, folders, files, _, _ = machine.plantable(machine.read(["full.machine"]))
    if interactive:
        print("TAVOSweeper is starting on your display: answer its dialogs.", flush=True)
        scenario = {"name": "demo", "registry": registry, "folders": folders, "files": files,
                    "dialogs": [], "timeout_exit": 3600}
    else:
        # Yes to every question; the simulated Windows' run of the same machine says what to expect.
        scenario = {"name": "demo", "machine": ["full.machine"],
                    "answers": {MB_OKCANCEL: ["Return"], MB_YESNOCANCEL: ["y"] * 20, MB_OK: ["Return"]}}
    print("Wine lacks the shell's IFileOperation deletion, so the test build supplies a stand-in "
          "that deletes for real.")
    print("Planted before the run:")
    for path in sorted(files):
        print(f"  {path}")

    session = prepare_session("win64", exe, log=lambda m: print(m, file=sys.stderr))

    def run(xs):
        runner = ScenarioRunner(scenario, exe, session.setup, session.template, xs, session.workdir)
        return runner, runner.run()

    if interactive:
        runner, result = run(types.SimpleNamespace(display=os.environ["DISPLAY"]))
    else:
        with XSession() as xs:
            runner, result = run(xs)

    boxes = result.trace.message_boxes() if result.trace else []
    print(f"Boxes shown and their answers ({len(boxes)}):")
    for i, b in enumerate(boxes, 1):
        print(f"  {i:2d}. [{BUTTONS.get(b.result, b.result)}] {box_summary(b.text) if b.text else 'NULL'}")
    if result.log is None:
        print("The run wrote no log (cancelled at the start?).")
    else:
        print(result.log.decode("cp932", errors="replace").replace("\r\n", "\n"), end="")
    left = runner.tree_after
    if left is not None:
        kept = [p for p in sorted(files) if winpath_key(runner.win(p)) in left]
        print(f"Left after the run ({len(kept)} of {len(files)} planted files):")
        for path in kept:
            print(f"  {path}")
    print(f"exit code {result.exit_code}", flush=True)
    for e in result.errors:
        print(f"demo: {e}", file=sys.stderr)
    return 0 if result.ok and result.exit_code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
